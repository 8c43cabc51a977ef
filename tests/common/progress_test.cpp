// The progress line: its text, when a run shows it, and what a meter draws
// as a clock the test sets moves on. No test waits: the clock is the test's.

#include <gtest/gtest.h>

#include <string>

#include "common/output.h"
#include "common/progress.h"

namespace {

TEST(Progress, TextOfBytesRateAndTimeLeft) {
  constexpr uint64_t kMiB = 1 << 20;
  struct {
    uint64_t done, total;
    double elapsed;
    std::string text;
  } cases[] = {
      {0, 1000, 0, "0 B of 1000 B"},
      {0, 1000, 1.5, "0 B of 1000 B"},
      {100, 1000, 0, "100 B of 1000 B"},
      {250, 1000, 1, "250 B of 1000 B, 250 B/s, 3 s left"},
      {512 * kMiB, 1024 * kMiB, 2, "512.0 MiB of 1.0 GiB, 256.0 MiB/s, 2 s left"},
      {1536, 1536 * kMiB, 1, "1.5 KiB of 1.5 GiB, 1.5 KiB/s, 1048575 s left"},
      {1000, 1000, 4, "1000 B of 1000 B, 250 B/s"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgressText(c.done, c.total, c.elapsed), c.text);
}

TEST(Progress, ShownOnlyOnATerminalAndNotWithQuiet) {
  EXPECT_TRUE(ProgressWanted(true, false));
  EXPECT_FALSE(ProgressWanted(true, true));
  EXPECT_FALSE(ProgressWanted(false, false));
  EXPECT_FALSE(ProgressWanted(false, true));
}

class SetClock final : public ProgressClock {
 public:
  double Seconds() const override { return now; }
  double now = 100;
};

// Nothing in the first second; then at most four drawings a second, each
// over the one before; the meter's end wipes the line. Positions come from ProgressReached, the furthest counts.
TEST(Progress, MeterDrawsAfterASecondAndWipesItsLine) {
  SetClock clock;
  ErrorCapture errors;
  OutputCapture output;
  std::string drawn;
  {
    ProgressMeter meter("ifdprobe: big.tif", 1000, clock);
    const auto step = [&](double at, uint64_t position) {
      clock.now = 100 + at;
      const size_t before = errors.Text().size();
      ProgressReached(position);
      return errors.Text().substr(before);
    };
    EXPECT_EQ(step(0.5, 100), "");
    EXPECT_EQ(step(0.99, 200), "");
    EXPECT_EQ(step(1.5, 300), "\rifdprobe: big.tif: 300 B of 1000 B, 200 B/s, 4 s left");
    EXPECT_EQ(step(1.6, 400), "") << "drawn again too soon";
    EXPECT_EQ(step(2.0, 350), "") << "a position before the furthest";
    EXPECT_EQ(step(2.0, 500), "\rifdprobe: big.tif: 500 B of 1000 B, 250 B/s, 2 s left");
    EXPECT_EQ(step(2.5, 5000), "\rifdprobe: big.tif: 1000 B of 1000 B, 400 B/s" + std::string(9, ' '))
        << "a shorter line blanks the rest of the longer one";
    EXPECT_TRUE(meter.Drawn());
    drawn = errors.Text();
  }
  EXPECT_EQ(errors.Text(), drawn + "\r" + std::string(44, ' ') + "\r");
  // With no meter, positions go nowhere.
  ProgressReached(10);
  EXPECT_EQ(errors.Text(), drawn + "\r" + std::string(44, ' ') + "\r");
  EXPECT_EQ(output.Text(), "");
}

}  // namespace
