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

}  // namespace
