#pragma once
// While the file is being written, SIGINT, SIGTERM and SIGHUP do not end
// the program at once: they are noted, the writing stops at the next safe
// point and the file is put back, and only then does the signal end the
// program. SIGXFSZ is ignored meanwhile, so that a write beyond the size
// limit fails (and is put back) instead of killing the program half way.

#include <csignal>

namespace flip {

class DeferredInterrupts {
 public:
  DeferredInterrupts();
  // Restores the handlers found; a signal noted and not delivered is dropped.
  ~DeferredInterrupts();
  DeferredInterrupts(const DeferredInterrupts&) = delete;
  DeferredInterrupts& operator=(const DeferredInterrupts&) = delete;

  // True once one of the three signals has come.
  bool Pending() const;

  // Restores the handlers found and raises the signal that came again, so
  // that the program ends the way the signal asked.
  void DeliverPending();

 private:
  static constexpr int kDeferred[] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction previous_[3];
  struct sigaction previousFileSize_;
  bool restored_ = false;
};

}  // namespace flip
