#pragma once
// Makes one call of ifdflip's file-access layer go wrong: the n-th of the
// calls that change or sync what is on disk (writes, syncs, the journal's
// creation and removal, the folder's sync, the mark), counted from 1
// across a run. While a FaultPlan lives, it counts every such call.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>

#include "reverse/commit/file_access.h"

namespace testing_tiff {

enum class Fault {
  kEio,
  kEnospc,
  kEfbig,
  kEintr,       // the call is interrupted once: the layer must try again
  kShortWrite,  // a write stores less than it was given, as the system cuts
                // a write short: at the edge of a page, here of a sector
                // (no write of one sector or less is cut)
  kFreeze,      // nothing more reaches the disk from this call on: a kill,
                // as far as the file and its journal can tell
  kSigkill,     // the process is killed here (in a child: see RunKilled)
};

inline const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kEio: return "EIO";
    case Fault::kEnospc: return "ENOSPC";
    case Fault::kEfbig: return "EFBIG";
    case Fault::kEintr: return "EINTR";
    case Fault::kShortWrite: return "short write";
    case Fault::kFreeze: return "frozen";
    case Fault::kSigkill: return "SIGKILL";
  }
  return "?";
}

class FaultPlan {
 public:
  // at 0: no fault, only counting.
  FaultPlan(uint64_t at, Fault fault) {
    at_ = at;
    fault_ = fault;
    calls_ = 0;
    flip::SetFaultHook(&Hook);
  }
  ~FaultPlan() { flip::SetFaultHook(nullptr); }
  FaultPlan(const FaultPlan&) = delete;
  FaultPlan& operator=(const FaultPlan&) = delete;

  // The calls counted so far.
  static uint64_t Calls() { return calls_; }

 private:
  static int Hook(flip::DiskCall call, size_t* length) {
    if (call == flip::DiskCall::kRead) return 0;
    const uint64_t number = ++calls_;
    if (fault_ == Fault::kFreeze && at_ != 0 && number >= at_) return EIO;
    if (number != at_) return 0;
    switch (fault_) {
      case Fault::kEio: return EIO;
      case Fault::kEnospc: return ENOSPC;
      case Fault::kEfbig: return EFBIG;
      case Fault::kEintr: return EINTR;
      case Fault::kShortWrite:
        if (call == flip::DiskCall::kWrite && *length / 2 >= 512) *length = *length / 2 / 512 * 512;
        return 0;
      case Fault::kFreeze: return EIO;
      case Fault::kSigkill: std::raise(SIGKILL); return EIO;
    }
    return 0;
  }

  static inline uint64_t at_ = 0;
  static inline Fault fault_ = Fault::kEio;
  static inline uint64_t calls_ = 0;
};

// Runs `run` in a child process that is killed at the at-th call; returns
// true when it was killed there, false when it ended before.
template <class Run>
bool RunKilled(uint64_t at, Run&& run) {
  const pid_t child = fork();
  if (child == 0) {
    FaultPlan plan(at, Fault::kSigkill);
    run();
    _exit(0);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace testing_tiff
