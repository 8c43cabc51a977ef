#pragma once
// The values a conversion will reverse, recorded during the walk and written
// only at its end. A value is known by its absolute file position and its
// width (2 or 4 bytes).
//
// Each file byte has a 2-bit state: untouched, first byte of a 2-byte value,
// first byte of a 4-byte value, or a later byte of a value. The states of
// 256 file bytes form one 64-byte region, and only regions that hold some
// recorded value exist, so memory follows the bytes reversed (about a
// quarter of a byte per byte in a dense directory), not the file's size.

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace flip {

class PendingReversals {
 public:
  // True when every value of the run (count values of `width` bytes from
  // `start` on) is either untouched or already recorded at the same position
  // with the same width; false when one of its bytes belongs to a recorded
  // value at another position or of another width.
  bool Fits(uint64_t start, uint64_t count, unsigned width) const;

  // Records every value of the run. Values recorded before stay recorded
  // once; the run must fit.
  void Record(uint64_t start, uint64_t count, unsigned width);

  // Number of bytes that belong to recorded values.
  uint64_t RecordedBytes() const { return recordedBytes_; }

  // Calls visit(position, width) for every recorded value in file order
  // until visit returns false. Returns false if it was stopped.
  template <class Visit>
  bool ForEachValue(Visit&& visit) const;

 private:
  static constexpr unsigned kRegionShift = 8;  // 256 file bytes per region
  static constexpr uint64_t kQuadsPerRegion = (1u << kRegionShift) / 4;
  using Region = std::array<uint8_t, kQuadsPerRegion>;  // 4 file bytes per state byte

  // 2-bit states.
  static constexpr unsigned kStartShort = 1;
  static constexpr unsigned kStartLong = 2;
  static constexpr unsigned kContinued = 3;

  // The states a run starting at `start` gives to the four bytes of any
  // 4-aligned group it covers wholly.
  static uint8_t Pattern(uint64_t start, unsigned width);
  // The 2-bit lanes of a group that lie within [start, end).
  static uint8_t LaneMask(uint64_t quad, uint64_t start, uint64_t end);

  const Region* Find(uint64_t regionIndex) const;
  Region& Obtain(uint64_t regionIndex);

  std::unordered_map<uint64_t, Region> regions_;
  // The regions used last, so that the runs of one directory seldom hash.
  mutable uint64_t foundIndex_ = UINT64_MAX;
  mutable const Region* found_ = nullptr;
  uint64_t obtainedIndex_ = UINT64_MAX;
  Region* obtained_ = nullptr;
  uint64_t recordedBytes_ = 0;
};

template <class Visit>
bool PendingReversals::ForEachValue(Visit&& visit) const {
  std::vector<uint64_t> order;
  order.reserve(regions_.size());
  for (const auto& region : regions_) order.push_back(region.first);
  std::sort(order.begin(), order.end());
  for (const uint64_t index : order) {
    const Region& region = regions_.find(index)->second;
    for (uint64_t q = 0; q < kQuadsPerRegion; ++q) {
      const uint8_t states = region[q];
      if (states == 0) continue;
      const uint64_t base = ((index * kQuadsPerRegion) + q) * 4;
      for (unsigned lane = 0; lane < 4; ++lane) {
        const unsigned state = (states >> (2 * lane)) & 3u;
        if (state == kStartShort && !visit(base + lane, 2u)) return false;
        if (state == kStartLong && !visit(base + lane, 4u)) return false;
      }
    }
  }
  return true;
}

}  // namespace flip
