#pragma once
// Progress of a long run, on standard error: how many bytes of the file are
// done, at what rate, and how long is left. Only a terminal is shown it,
// never before a run has taken a second, and never with --quiet, so that
// scripts and logs see nothing of it.
//
// The file's readers and writers report how far they have come through
// ProgressReached; it costs a test of one pointer when no meter is on.

#include <cstdint>
#include <string>

// Seconds since some fixed moment: the steady clock, or a test's own.
class ProgressClock {
 public:
  virtual ~ProgressClock() = default;
  virtual double Seconds() const = 0;
};

// The steady clock of the machine.
const ProgressClock& SteadyProgressClock();

// Whether a run shows progress: only when standard error is a terminal,
// and not with --quiet.
bool ProgressWanted(bool errorIsTerminal, bool quiet);

// What the command line decided, for the whole run: files opened while it
// is set get a meter (ProgressMeterFor).
void SetProgressShown(bool shown);
bool ProgressShown();

// The text of one progress line, without the line's start or end:
// "412 MiB of 1.0 GiB, 205 MiB/s, 3 s left". Nothing is said of the rate
// or the time left before any time has passed or any byte is done.
std::string ProgressText(uint64_t done, uint64_t total, double elapsed);

// The meter of one file. While it lives, ProgressReached tells it how far
// the run has come; it draws "PROGRAM: FILE: TEXT" at the start of the
// line, once the run has taken a second, at most four times a second, and
// wipes the line when it goes.
class ProgressMeter {
 public:
  ProgressMeter(std::string label, uint64_t total, const ProgressClock& clock);
  ~ProgressMeter();
  ProgressMeter(const ProgressMeter&) = delete;
  ProgressMeter& operator=(const ProgressMeter&) = delete;

  void Reached(uint64_t position);
  bool Drawn() const { return width_ > 0; }
  void Wipe();

 private:
  std::string label_;
  uint64_t total_;
  const ProgressClock& clock_;
  double start_;
  double lastDrawn_ = -1;
  uint64_t done_ = 0;
  size_t width_ = 0;  // of the line drawn last
  ProgressMeter* previous_;
};

// Wipes the line the meter on now has drawn, if any, so that what comes
// next starts at the line's start (Output calls it before each write).
void WipeProgressLine();

// How far into the file a read or a write has come: the meter on now, if
// any, takes the furthest position.
void ProgressReached(uint64_t position);
