// The packed record of values to reverse against a plain model of values by
// position and width, over runs of every alignment that cross the 256-byte
// regions of the record.

#include "reverse/pending_reversals.h"

#include <gtest/gtest.h>

#include <algorithm>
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
      ASSERT_EQ(pending.Add(start, count, width), fits) << "run " << start << " x" << count << " w" << width;
      if (fits) model.Record(start, count, width);
    }
    // Reversing a buffer of the same file bytes both ways must agree, and
    // the regions must come in file order.
    std::vector<unsigned char> expected(1024), got(1024);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = got[i] = static_cast<unsigned char>(i * 7 + i / 256);
    for (const auto& [pos, width] : model.values) std::reverse(&expected[pos], &expected[pos] + width);
    // The bytes saved before reversing are the recorded bytes, in file order.
    std::vector<unsigned char> recorded, saved(pending.RecordedBytes());
    for (const auto& [byte, value] : model.owner) recorded.push_back(got[byte]);
    // Like a write, the buffer starts at the first recorded byte.
    const uint64_t bytesAt = model.owner.empty() ? 0 : model.owner.begin()->first;
    unsigned char* next = saved.data();
    uint64_t previousEnd = 0;
    pending.ForEachRegion([&](const flip::PendingReversals::RegionView& region) {
      EXPECT_GE(region.base + region.first, previousEnd);
      previousEnd = region.base + region.end;
      next = flip::PendingReversals::ReverseValues(region, got.data() + bytesAt, bytesAt, next);
      return true;
    });
    ASSERT_EQ(got, expected);
    ASSERT_EQ(saved, recorded);
  }
}

TEST(PendingReversals, RegionRangesAndFarOffsets) {
  flip::PendingReversals pending;
  const uint64_t far = (uint64_t{1} << 32) + 254;  // beyond 32 bits, a value across two regions
  EXPECT_TRUE(pending.Add(far, 2, 4));
  EXPECT_TRUE(pending.Add(3, 1, 2));
  EXPECT_FALSE(pending.Add(far + 2, 1, 4));
  EXPECT_TRUE(pending.Add(far + 4, 1, 4));  // recorded already
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  EXPECT_FALSE(pending.ForEachRegion([&](const flip::PendingReversals::RegionView& region) {
    ranges.emplace_back(region.base + region.first, region.base + region.end);
    return ranges.size() < 2;
  }));
  EXPECT_EQ(ranges, (std::vector<std::pair<uint64_t, uint64_t>>{{3, 5}, {far, far + 2}}));
  EXPECT_EQ(pending.RecordedBytes(), 2u + 8u);
}

}  // namespace
