#include "common/progress.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/output.h"

namespace {

ProgressMeter* current = nullptr;

// Seconds before a run shows progress, and between two drawings.
constexpr double kQuietSeconds = 1.0;
constexpr double kRedrawSeconds = 0.25;

class SteadyClock final : public ProgressClock {
 public:
  double Seconds() const override {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
};

// "812 B", "12.5 KiB", "1.0 GiB".
std::string Bytes(double bytes) {
  static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  size_t unit = 0;
  while (bytes >= 1024 && unit + 1 < sizeof units / sizeof units[0]) {
    bytes /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return text;
}

// A clock that moves on by a fixed step each time it is read: how a test
// of the whole program on a terminal sees progress without waiting a second
// or depending on the machine's speed.
class SteppingClock final : public ProgressClock {
 public:
  explicit SteppingClock(double step) : step_(step) {}
  double Seconds() const override { return static_cast<double>(++reads_) * step_; }

 private:
  double step_;
  mutable uint64_t reads_ = 0;
};

}  // namespace

const ProgressClock& SteadyProgressClock() {
  static const SteadyClock clock;
  // The test hook: IFD_PROGRESS_TEST_STEP=SECONDS puts the stepping clock
  // in the steady clock's place. Nothing else reads it.
  static const double step = [] {
    const char* text = std::getenv("IFD_PROGRESS_TEST_STEP");
    return text == nullptr ? 0.0 : std::strtod(text, nullptr);
  }();
  static const SteppingClock stepping(step);
  if (step > 0) return stepping;
  return clock;
}

bool ProgressWanted(bool errorIsTerminal, bool quiet) { return errorIsTerminal && !quiet; }

namespace {
bool shown = false;
}  // namespace

void SetProgressShown(bool on) { shown = on; }
bool ProgressShown() { return shown; }

std::string ProgressText(uint64_t done, uint64_t total, double elapsed) {
  std::string text = Bytes(static_cast<double>(done)) + " of " + Bytes(static_cast<double>(total));
  if (elapsed <= 0 || done == 0) return text;
  const double rate = static_cast<double>(done) / elapsed;
  text += ", " + Bytes(rate) + "/s";
  if (done < total) {
    const double left = static_cast<double>(total - done) / rate;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, ", %.0f s left", left);
    text += seconds;
  }
  return text;
}

ProgressMeter::ProgressMeter(std::string label, uint64_t total, const ProgressClock& clock)
    : label_(std::move(label)), total_(total), clock_(clock), start_(clock.Seconds()), previous_(current) {
  current = this;
}

ProgressMeter::~ProgressMeter() {
  current = previous_;
  Wipe();
}

void ProgressMeter::Wipe() {
  if (width_ == 0) return;
  WriteStandardError("\r" + std::string(width_, ' ') + "\r");
  width_ = 0;
}

void ProgressMeter::Reached(uint64_t position) {
  if (position > total_) position = total_;
  if (position <= done_) return;
  done_ = position;
  const double now = clock_.Seconds();
  if (now - start_ < kQuietSeconds || (lastDrawn_ >= 0 && now - lastDrawn_ < kRedrawSeconds)) return;
  lastDrawn_ = now;
  Out().Flush();  // the report's lines come first (and wipe the line drawn last)
  std::string line = label_ + ": " + ProgressText(done_, total_, now - start_);
  const size_t width = line.size();
  // Blanks wipe what a longer line before left.
  if (width < width_) line.append(width_ - width, ' ');
  width_ = width;
  WriteStandardError("\r" + line);
}

void WipeProgressLine() {
  if (current != nullptr) current->Wipe();
}

void ProgressReached(uint64_t position) {
  if (current != nullptr) current->Reached(position);
}
