// The loop check of chain walks.

#include "common/visited_offsets.h"

#include <gtest/gtest.h>

namespace {

// Walks a chain given as next[offset] and reports where it first revisits a
// directory, or 0 when it reaches offset 0.
template <class NextOf>
uint32_t FirstRevisit(uint32_t start, NextOf next) {
  VisitedOffsets visited;
  for (uint32_t at = start; at != 0; at = next(at)) {
    if (visited.Contains(at)) return at;
    visited.Insert(at);
  }
  return 0;
}

TEST(VisitedOffsets, FindsLoopsOfEveryShape) {
  // Self-loop.
  EXPECT_EQ(FirstRevisit(8, [](uint32_t) { return 8u; }), 8u);
  // Two-node loop.
  EXPECT_EQ(FirstRevisit(8, [](uint32_t at) { return at == 8 ? 200u : 8u; }), 8u);
  // A loop that starts late: 8 -> 100 -> 200 -> 300 -> 100.
  EXPECT_EQ(FirstRevisit(8, [](uint32_t at) { return at == 300 ? 100u : at == 8 ? 100u : at + 100; }),
            100u);
  // A backward but legal chain ends at 0 without a false alarm.
  EXPECT_EQ(FirstRevisit(900, [](uint32_t at) { return at == 100 ? 0u : at - 100; }), 0u);
}

TEST(VisitedOffsets, GrowsWithoutLosingOffsets) {
  VisitedOffsets visited;
  for (uint32_t i = 1; i <= 100000; ++i) visited.Insert(i * 18);
  visited.Insert(18);  // a repeat is not counted twice
  EXPECT_EQ(visited.size(), 100000u);
  for (uint32_t i = 1; i <= 100000; ++i) ASSERT_TRUE(visited.Contains(i * 18)) << i;
  EXPECT_FALSE(visited.Contains(17));
  EXPECT_FALSE(visited.Contains(0));
  EXPECT_FALSE(visited.Contains(UINT32_MAX));
  visited.Insert(0);
  EXPECT_FALSE(visited.Contains(0));
}

// Positions of a BigTIFF file past 4 GiB are their own: none is taken for
// the position its low 32 bits give, on either side of the boundary.
TEST(VisitedPositions, PositionsPast4GiBKeepTheirHighBits) {
  VisitedPositions visited;
  const uint64_t high = (uint64_t{1} << 32) + 8;
  visited.Insert(high);
  EXPECT_TRUE(visited.Contains(high));
  EXPECT_FALSE(visited.Contains(8));
  EXPECT_FALSE(visited.Contains(high + (uint64_t{1} << 32)));
  visited.Insert(UINT32_MAX);
  EXPECT_TRUE(visited.Contains(UINT32_MAX));
  EXPECT_FALSE(visited.Contains(uint64_t{UINT32_MAX} + 1));
  visited.Insert(8);
  EXPECT_TRUE(visited.Contains(8));
  EXPECT_TRUE(visited.Contains(high));
}

}  // namespace
