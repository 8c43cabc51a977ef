/*
 * Holds SIGINT, SIGTERM and SIGHUP back while an instance lives: the constructor saves each old
 * handler, installs one that records only the first signal, and ignores SIGXFSZ. Pending polls
 * that record, and DeliverPending restores the saved handlers, then raises the signal.
 */
#include "reverse/commit/interrupts.h"

namespace flip {
namespace {

// The one piece of state a signal handler may touch.
volatile std::sig_atomic_t noted = 0;

extern "C" void NoteSignal(int signal) {
  // A second signal is dropped: the first one noted is the one raised.
  if (noted == 0) noted = signal;
}

}  // namespace

DeferredInterrupts::DeferredInterrupts() {
  // The record is shared by every instance, so one left by an earlier instance is cleared here.
  noted = 0;
  struct sigaction note = {};
  note.sa_handler = NoteSignal;
  sigemptyset(&note.sa_mask);
  for (int signal : kDeferred) sigaddset(&note.sa_mask, signal);
  for (int i = 0; i < 3; ++i) {
    sigaction(kDeferred[i], nullptr, &previous_[i]);
    // A signal the caller chose to ignore (nohup) stays ignored.
    if (previous_[i].sa_handler != SIG_IGN) sigaction(kDeferred[i], &note, nullptr);
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previousFileSize_);
}

DeferredInterrupts::~DeferredInterrupts() {
  if (restored_) return;
  for (int i = 0; i < 3; ++i) sigaction(kDeferred[i], &previous_[i], nullptr);
  sigaction(SIGXFSZ, &previousFileSize_, nullptr);
}

bool DeferredInterrupts::Pending() const { return noted != 0; }

void DeferredInterrupts::DeliverPending() {
  const int signal = noted;
  for (int i = 0; i < 3; ++i) sigaction(kDeferred[i], &previous_[i], nullptr);
  sigaction(SIGXFSZ, &previousFileSize_, nullptr);
  restored_ = true;
  noted = 0;
  // Raised only after the handlers are restored, so the caller's own handling of the signal takes
  // effect.
  if (signal != 0) std::raise(signal);
}

}  // namespace flip
