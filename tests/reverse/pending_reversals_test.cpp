// The packed record of values to reverse against a plain model of values by
// position and width, over runs of every alignment that cross the 256-byte
// regions of the record.

#include "reverse/plan/pending_reversals.h"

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

// Short runs packed into a few regions; long runs across the 64 KiB chunks
// of the record, sliding by a value's width and repeated, as directories
// that name the same or overlapping arrays give them.
struct Layout {
  const char* what;
  uint64_t from, spread, longest;
  int repeatEvery;  // every so many runs, one added before comes again
  bool eightBytes;  // 8-byte values too, as DOUBLE and 64-bit offsets are
};

TEST(PendingReversals, AgreesWithPlainModel) {
  const Layout layouts[] = {{"short runs in few regions", 200, 700, 12, 0, false},
                            {"long runs across chunks, some repeated", 65536 - 3000, 6000, 900, 3, false},
                            {"all three widths, crowded", 200, 300, 6, 4, true},
                            {"all three widths across chunks", 65536 - 3000, 6000, 500, 3, true}};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.what);
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
      flip::PendingReversals pending;
      Model model;
      struct Run {
        uint64_t start, count;
        unsigned width;
      };
      std::vector<Run> runs;
      for (int n = 0; n < 300; ++n) {
        const unsigned width = 2u << (random() % (layout.eightBytes ? 3 : 2));
        Run run{layout.from + random() % layout.spread, 1 + random() % layout.longest, width};
        if (layout.repeatEvery != 0 && n % layout.repeatEvery == 0 && !runs.empty()) {
          run = runs[random() % runs.size()];
          if (random() % 2) run.start += run.width;  // or slid by one value
        }
        runs.push_back(run);
        const bool fits = model.Fits(run.start, run.count, run.width);
        ASSERT_EQ(pending.Add(run.start, run.count, run.width), fits)
            << "run " << run.start << " x" << run.count << " w" << run.width;
        if (fits) model.Record(run.start, run.count, run.width);
      }
      // The states of the whole stretch, reversed a sector at a time as a
      // commit reverses them, with each value across a sector's edge found
      // apart (ValueAcross) and reversed whole, must give what the model
      // gives; and the stretches of recorded bytes come in file order,
      // covering exactly the model's bytes.
      const uint64_t fileEnd = layout.from + layout.spread + 8 * layout.longest + 16;
      std::vector<unsigned char> expected(fileEnd), got(fileEnd);
      for (size_t i = 0; i < expected.size(); ++i) expected[i] = got[i] = static_cast<unsigned char>(i * 7 + i / 256);
      for (const auto& [pos, width] : model.values) std::reverse(&expected[pos], &expected[pos] + width);
      constexpr uint64_t kSector = 512;
      std::vector<uint8_t> states(kSector / 4);
      for (uint64_t sector = 0; sector < fileEnd; sector += kSector) {
        const uint64_t n = std::min(kSector, fileEnd - sector);
        pending.CopyStates(sector, n, states.data());
        flip::ReverseByStates(states.data(), got.data() + sector, n);
      }
      for (uint64_t edge = kSector; edge < fileEnd; edge += kSector) {
        uint64_t start;
        unsigned width;
        const auto owner = model.owner.find(edge);
        const bool across = owner != model.owner.end() && owner->second < edge;
        ASSERT_EQ(pending.ValueAcross(edge, &start, &width), across) << edge;
        if (!across) continue;
        ASSERT_EQ(start, owner->second);
        ASSERT_EQ(width, model.values.at(start));
        // What the sector-wise reversal left there, set whole.
        for (unsigned i = 0; i < width; ++i) got[start + i] = expected[start + i];
      }
      ASSERT_EQ(got, expected);
      std::vector<uint64_t> recorded, stretched;
      for (const auto& [byte, value] : model.owner) recorded.push_back(byte);
      uint64_t from = 0, start, end, previousEnd = 0;
      while (pending.NextRecorded(from, &start, &end)) {
        EXPECT_GE(start, previousEnd);
        for (uint64_t b = start; b < end; ++b) {
          if (model.owner.count(b) != 0) stretched.push_back(b);
        }
        previousEnd = from = end;
      }
      ASSERT_EQ(stretched, recorded);
      ASSERT_EQ(pending.RecordedBytes(), recorded.size());
    }
  }
}

// Eight 4-byte values fill a word of states; the last is the first half of
// an 8-byte value when the next word goes on with it.
TEST(PendingReversals, EightByteValueAfterSevenFourByteOnes) {
  flip::PendingReversals pending;
  ASSERT_TRUE(pending.Add(32, 7, 4));
  ASSERT_TRUE(pending.Add(60, 1, 8));
  std::vector<unsigned char> bytes(96), expected(96);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = expected[i] = static_cast<unsigned char>(i);
  for (uint64_t at = 32; at < 60; at += 4) std::reverse(&expected[at], &expected[at] + 4);
  std::reverse(&expected[60], &expected[68]);
  std::vector<uint8_t> states(24);
  pending.CopyStates(0, 96, states.data());
  flip::ReverseByStates(states.data(), bytes.data(), 96);
  EXPECT_EQ(bytes, expected);
}

// 4- and 8-byte values share their first byte's state: what that could hide.
TEST(PendingReversals, FourAndEightByteValuesAtOnePlace) {
  struct Case {
    const char* what;
    unsigned firstWidth;
    uint64_t firstCount;
    unsigned secondWidth;
    uint64_t secondStart, secondCount;
    bool fits;
  } cases[] = {
      {"8 over the 4 recorded at its start", 4, 1, 8, 100, 1, false},
      {"4 over the first half of an 8", 8, 1, 4, 100, 1, false},
      {"two 4s over one 8", 8, 1, 4, 100, 2, false},
      {"8 over two 4s", 4, 2, 8, 100, 1, false},
      {"4 over the second half of an 8", 8, 1, 4, 104, 1, false},
      {"the same 8 again", 8, 2, 8, 108, 1, true},
      {"an 8 right after an 8", 8, 1, 8, 108, 1, true},
      {"a 4 right after an 8", 8, 1, 4, 108, 1, true},
      {"an 8 right after a 4", 4, 1, 8, 104, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    flip::PendingReversals pending;
    ASSERT_TRUE(pending.Add(100, c.firstCount, c.firstWidth));
    EXPECT_EQ(pending.Add(c.secondStart, c.secondCount, c.secondWidth), c.fits);
  }
}

TEST(PendingReversals, StretchesAndFarOffsets) {
  flip::PendingReversals pending;
  const uint64_t far = (uint64_t{1} << 32) + 254;  // beyond 32 bits, a value across two regions
  EXPECT_TRUE(pending.Add(far, 2, 4));
  EXPECT_TRUE(pending.Add(3, 1, 2));
  EXPECT_FALSE(pending.Add(far + 2, 1, 4));
  EXPECT_TRUE(pending.Add(far + 4, 1, 4));  // recorded already
  std::vector<std::pair<uint64_t, uint64_t>> stretches;
  uint64_t from = 0, start, end;
  while (pending.NextRecorded(from, &start, &end)) {
    stretches.emplace_back(start, end);
    from = end;
  }
  EXPECT_EQ(stretches, (std::vector<std::pair<uint64_t, uint64_t>>{{3, 5}, {far, far + 2}, {far + 2, far + 8}}));
  EXPECT_TRUE(pending.NextRecorded(far + 1, &start, &end));
  EXPECT_EQ(start, far + 1);
  EXPECT_EQ(pending.RecordedBytes(), 2u + 8u);
  unsigned width;
  EXPECT_TRUE(pending.ValueAcross(far + 2, &start, &width));
  EXPECT_EQ(start, far);
  EXPECT_EQ(width, 4u);
  EXPECT_FALSE(pending.ValueAcross(far + 4, &start, &width));
}

}  // namespace
