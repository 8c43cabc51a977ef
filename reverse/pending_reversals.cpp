#include "reverse/pending_reversals.h"

#include <algorithm>
#include <bit>

namespace flip {
namespace {

// One bit per 2-bit lane that is not zero.
uint8_t Occupied(unsigned lanes) { return static_cast<uint8_t>((lanes | lanes >> 1) & 0x55u); }

}  // namespace

uint8_t PendingReversals::Pattern(uint64_t start, unsigned width) {
  const unsigned first = width == 2 ? kStartShort : kStartLong;
  uint8_t pattern = 0;
  for (unsigned lane = 0; lane < 4; ++lane) {
    // How far this byte lies into its value, for a value grid that starts at `start`.
    const unsigned phase = (lane + 4u - static_cast<unsigned>(start & 3u)) & (width - 1u);
    pattern = static_cast<uint8_t>(pattern | (phase == 0 ? first : kContinued) << (2 * lane));
  }
  return pattern;
}

uint8_t PendingReversals::LaneMask(uint64_t quad, uint64_t start, uint64_t end) {
  const uint64_t base = quad * 4;
  const unsigned low = start > base ? static_cast<unsigned>(start - base) : 0u;
  const unsigned high = end < base + 4 ? static_cast<unsigned>(end - base) : 4u;
  return static_cast<uint8_t>(((1u << (2 * high)) - 1u) & ~((1u << (2 * low)) - 1u));
}

const PendingReversals::Region* PendingReversals::Find(uint64_t regionIndex) const {
  if (regionIndex == foundIndex_) return found_;
  const auto found = regions_.find(regionIndex);
  if (found == regions_.end()) return nullptr;
  foundIndex_ = regionIndex;
  found_ = &found->second;
  return found_;
}

PendingReversals::Region& PendingReversals::Obtain(uint64_t regionIndex) {
  if (regionIndex == obtainedIndex_) return *obtained_;
  // A new region starts all untouched. Elements of the map keep their
  // addresses when it grows, so the cached pointers stay valid.
  obtained_ = &regions_[regionIndex];
  obtainedIndex_ = regionIndex;
  return *obtained_;
}

bool PendingReversals::Fits(uint64_t start, uint64_t count, unsigned width) const {
  if (count == 0) return true;
  const uint64_t end = start + count * width;
  const uint8_t pattern = Pattern(start, width);
  const uint64_t lastQuad = (end - 1) / 4;
  for (uint64_t quad = start / 4; quad <= lastQuad;) {
    const uint64_t regionIndex = quad / kQuadsPerRegion;
    const uint64_t stop = std::min(lastQuad + 1, (regionIndex + 1) * kQuadsPerRegion);
    if (const Region* region = Find(regionIndex)) {
      for (; quad < stop; ++quad) {
        const uint8_t mask = LaneMask(quad, start, end);
        const unsigned present = (*region)[quad % kQuadsPerRegion] & mask;
        // A byte may be untouched or hold exactly the state this run gives
        // it; a byte in any other state belongs to a conflicting value.
        if ((Occupied(present) & Occupied(present ^ (pattern & mask))) != 0) return false;
      }
    }
    quad = stop;
  }
  return true;
}

void PendingReversals::Record(uint64_t start, uint64_t count, unsigned width) {
  if (count == 0) return;
  const uint64_t end = start + count * width;
  const uint8_t pattern = Pattern(start, width);
  const uint64_t lastQuad = (end - 1) / 4;
  for (uint64_t quad = start / 4; quad <= lastQuad;) {
    const uint64_t regionIndex = quad / kQuadsPerRegion;
    const uint64_t stop = std::min(lastQuad + 1, (regionIndex + 1) * kQuadsPerRegion);
    Region& region = Obtain(regionIndex);
    for (; quad < stop; ++quad) {
      const uint8_t mask = LaneMask(quad, start, end);
      uint8_t& states = region[quad % kQuadsPerRegion];
      const int newlyRecorded = std::popcount(static_cast<unsigned>(mask & 0x55u)) -
                                std::popcount(static_cast<unsigned>(Occupied(states & mask)));
      recordedBytes_ += static_cast<uint64_t>(newlyRecorded);
      states = static_cast<uint8_t>((states & ~mask) | (pattern & mask));
    }
  }
}

}  // namespace flip
