// The packed record of values to reverse against a plain model of values by
// position and width, over runs of every alignment that cross the 256-byte
// regions of the record.

#include "reverse/pending_reversals.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

namespace {

// Values by first byte; a byte is taken when some value covers it.
struct Model {
  std::map<uint64_t, unsigned> values;
  std::map<uint64_t, uint64_t> owner;  // byte -> first byte of its value

  bool Fits(uint64_t start, uint64_t count, unsigned width) const {
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t pos = start + i * width;
      const auto same = values.find(pos);
      if (same != values.end() && same->second == width) continue;
      for (uint64_t b = pos; b < pos + width; ++b) {
        if (owner.count(b) != 0) return false;
      }
    }
    return true;
  }
  void Record(uint64_t start, uint64_t count, unsigned width) {
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t pos = start + i * width;
      values[pos] = width;
      for (uint64_t b = pos; b < pos + width; ++b) owner[b] = pos;
    }
  }
};

TEST(PendingReversals, AgreesWithPlainModel) {
  std::mt19937 random(12345);
  for (int round = 0; round < 40; ++round) {
    flip::PendingReversals pending;
    Model model;
    for (int run = 0; run < 300; ++run) {
      const uint64_t start = 200 + random() % 700;
      const unsigned width = random() % 2 ? 4 : 2;
      const uint64_t count = 1 + random() % 12;
      const bool fits = model.Fits(start, count, width);
      ASSERT_EQ(pending.Fits(start, count, width), fits) << "run " << start << " x" << count << " w" << width;
      if (fits) {
        pending.Record(start, count, width);
        model.Record(start, count, width);
      }
    }
    std::vector<std::pair<uint64_t, unsigned>> seen;
    pending.ForEachValue([&](uint64_t pos, unsigned width) {
      seen.emplace_back(pos, width);
      return true;
    });
    const std::vector<std::pair<uint64_t, unsigned>> expected(model.values.begin(), model.values.end());
    ASSERT_EQ(seen, expected);
    ASSERT_EQ(pending.RecordedBytes(), model.owner.size());
  }
}

TEST(PendingReversals, FarOffsetsAndEarlyStop) {
  flip::PendingReversals pending;
  const uint64_t far = (uint64_t{1} << 32) + 6;  // beyond 32 bits: header near 4 GiB
  pending.Record(far, 2, 4);
  pending.Record(2, 1, 2);
  EXPECT_FALSE(pending.Fits(far + 2, 1, 4));
  EXPECT_TRUE(pending.Fits(far + 4, 1, 4));
  std::vector<uint64_t> seen;
  EXPECT_FALSE(pending.ForEachValue([&](uint64_t pos, unsigned) {
    seen.push_back(pos);
    return seen.size() < 2;
  }));
  EXPECT_EQ(seen, (std::vector<uint64_t>{2, far}));
}

}  // namespace
