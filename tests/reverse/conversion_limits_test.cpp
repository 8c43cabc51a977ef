// The parts of the refusal of damaging conversions that work a word at a
// time, against plain models: the test for a sample above 8, and the set of
// file bytes that BYTE samples cover.

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>
#include <vector>

#include "common/tiff_types.h"
#include "reverse/plan/byte_set.h"
#include "reverse/plan/conversion_limits.h"

namespace {

bool PlainAnyAbove8(const std::vector<unsigned char>& bytes, unsigned width, uint16_t order) {
  for (size_t i = 0; i + width <= bytes.size(); i += width) {
    uint32_t value = 0;
    for (unsigned k = 0; k < width; ++k) {
      value = value << 8 | bytes[i + (order == MOTOROLATIFF ? k : width - 1 - k)];
    }
    if (value > 8) return true;
  }
  return false;
}

// Buffers of samples up to 8 with at most one byte changed: to 9, to a
// byte above 127, or to 1 in a more significant place; and a lone byte
// left over past the last whole value.
TEST(ConversionLimits, SampleAbove8AgreesWithPlainDecoding) {
  std::mt19937 random(7);
  int above = 0, checked = 0;
  for (const uint16_t order : {INTELTIFF, MOTOROLATIFF}) {
    for (const unsigned width : {1u, 2u, 4u}) {
      for (int round = 0; round < 400; ++round) {
        const size_t values = random() % 40;
        std::vector<unsigned char> bytes(values * width + random() % 2, 0);
        for (size_t i = 0; i < values; ++i) {
          bytes[i * width + (order == MOTOROLATIFF ? width - 1 : 0)] = static_cast<unsigned char>(random() % 9);
        }
        if (!bytes.empty() && random() % 3 != 0) {
          const unsigned char changes[] = {9, 0x80, 0xFF, 1};
          bytes[random() % bytes.size()] = changes[random() % 4];
        }
        const bool expected = PlainAnyAbove8(bytes, width, order);
        ASSERT_EQ(flip::AnyAbove8(bytes.data(), bytes.size(), width, order), expected)
            << "width " << width << ", " << bytes.size() << " bytes";
        above += expected;
        ++checked;
      }
    }
  }
  EXPECT_GT(above, checked / 4);  // both answers were met often
  EXPECT_LT(above, checked * 3 / 4);
}

TEST(ByteSet, RunsAgreeWithPlainSet) {
  std::mt19937 random(11);
  for (int round = 0; round < 30; ++round) {
    flip::ByteSet set;
    std::set<uint64_t> model;
    for (int n = 0; n < 60; ++n) {
      // Around the 4 KiB blocks of the set, and once in a while far away.
      const uint64_t start = (n % 20 == 0 ? uint64_t{1} << 32 : 0) + 4096 * (random() % 3) + random() % 200 - 100 + 100;
      const uint64_t end = start + random() % (n % 7 == 0 ? 9000 : 70);
      set.Add(start, end);
      for (uint64_t b = start; b < end; ++b) model.insert(b);
    }
    std::vector<std::pair<uint64_t, uint64_t>> expected;
    for (const uint64_t b : model) {
      if (!expected.empty() && expected.back().second == b) {
        ++expected.back().second;
      } else {
        expected.emplace_back(b, b + 1);
      }
    }
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    set.ForEachRun([&](uint64_t start, uint64_t end) {
      runs.emplace_back(start, end);
      return true;
    });
    ASSERT_EQ(runs, expected);
    ASSERT_EQ(set.Empty(), model.empty());
  }
}

}  // namespace
