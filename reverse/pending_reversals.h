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
  // 2-bit states of a file byte; 0 is untouched.
  static constexpr unsigned kStartShort = 1;
  static constexpr unsigned kStartLong = 2;
  static constexpr unsigned kContinued = 3;

  // Records the run of `count` values of `width` bytes from `start` on and
  // returns true when every value of it is either untouched or already
  // recorded at the same position with the same width (recorded values stay
  // recorded once). Returns false, recording nothing, when one of its bytes
  // belongs to a recorded value at another position or of another width.
  bool Add(uint64_t start, uint64_t count, unsigned width);

  // Widens [*start, *end) at both ends to whole recorded values, where its
  // first or last byte lies within one.
  void Widen(uint64_t* start, uint64_t* end) const;

  // Number of bytes that belong to recorded values.
  uint64_t RecordedBytes() const { return recordedBytes_; }

  // A region that holds recorded values, as the write at the end sees it.
  struct RegionView {
    uint64_t base;          // file offset of the region's first byte
    const uint8_t* states;  // the region's state bytes
    uint32_t first, end;    // its recorded bytes lie in [base + first, base + end)
    // Its first byte is the later part of a value of the region before.
    bool Continues() const { return (states[0] & 3u) == kContinued; }
  };

  // Calls visit(region) for every region with recorded values, in file
  // order, until visit returns false. Returns false if it was stopped.
  template <class Visit>
  bool ForEachRegion(Visit&& visit) const;

  // Reverses, in `bytes` (the file's bytes from offset bytesAt on), every
  // value that starts in the region; a value may end in the next region.
  // Before that, unless `saved` is null, it copies the bytes of those values
  // to `saved`, in file order, and returns `saved` advanced past them.
  static unsigned char* ReverseValues(const RegionView& region, unsigned char* bytes, uint64_t bytesAt,
                                      unsigned char* saved);

  // Calls put(offset, length) for every stretch of recorded bytes in the
  // region, in file order.
  template <class Put>
  static void ForEachRecordedStretch(const RegionView& region, Put&& put);

 private:
  static constexpr unsigned kRegionShift = 8;  // 256 file bytes per region
  static constexpr uint64_t kQuadsPerRegion = (1u << kRegionShift) / 4;
  // 4 file bytes per state byte; worked on 8 state bytes (32 file bytes) at a time.
  struct alignas(8) Region : std::array<uint8_t, kQuadsPerRegion> {};

  // The states a run starting at `start` gives to the four bytes of any
  // 4-aligned group it covers wholly.
  static uint8_t Pattern(uint64_t start, unsigned width);

  // The part of a run that lies in one region: bytes [begin, end) counted
  // from the region's start, and the run's group pattern in every byte.
  struct Stretch {
    unsigned begin, end;
    uint64_t pattern;
  };
  static bool FitsIn(const Region& region, const Stretch& s);
  // Marks the stretch and returns how many of its bytes were untouched.
  static unsigned MarkIn(Region& region, const Stretch& s);

  static RegionView View(uint64_t regionIndex, const Region& states);
  unsigned StateAt(uint64_t pos) const;
  const Region* Find(uint64_t regionIndex) const;
  Region& Obtain(uint64_t regionIndex);

  std::unordered_map<uint64_t, Region> regions_;
  uint64_t recordedBytes_ = 0;
  // The regions used last, so that the runs of one directory seldom hash.
  mutable uint64_t foundIndex_ = UINT64_MAX;
  mutable const Region* found_ = nullptr;
  uint64_t obtainedIndex_[2] = {UINT64_MAX, UINT64_MAX};
  Region* obtained_[2] = {nullptr, nullptr};
};

template <class Visit>
bool PendingReversals::ForEachRegion(Visit&& visit) const {
  std::vector<uint64_t> order;
  order.reserve(regions_.size());
  for (const auto& region : regions_) order.push_back(region.first);
  std::sort(order.begin(), order.end());
  for (const uint64_t index : order) {
    const RegionView view = View(index, regions_.find(index)->second);
    if (!visit(view)) return false;
  }
  return true;
}

template <class Put>
void PendingReversals::ForEachRecordedStretch(const RegionView& region, Put&& put) {
  uint32_t from = region.first;
  for (uint32_t at = region.first; at <= region.end; ++at) {
    const bool recorded = at < region.end && ((region.states[at / 4] >> (2 * (at % 4))) & 3u) != 0;
    if (recorded) continue;
    if (at > from) put(region.base + from, at - from);
    from = at + 1;
  }
}

}  // namespace flip
