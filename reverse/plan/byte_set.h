#pragma once
// A set of file offsets kept as one bit per offset, in blocks of 4,096
// offsets that exist only where some offset of theirs is in the set: its
// memory follows the bytes it holds (an eighth of a byte per byte, plus a
// block's bookkeeping), however those bytes were added.

#include <array>
#include <bit>
#include <cstdint>
#include <map>

namespace flip {

class ByteSet {
 public:
  // Adds every offset of [start, end).
  void Add(uint64_t start, uint64_t end) {
    while (start < end) {
      const uint64_t blockEnd = ((start >> kBlockShift) + 1) << kBlockShift;
      const uint64_t stop = end < blockEnd ? end : blockEnd;
      Block& block = blocks_[start >> kBlockShift];
      for (uint64_t at = start; at < stop;) {
        const unsigned bit = static_cast<unsigned>(at % 64);
        const uint64_t take = stop - at < 64 - bit ? stop - at : 64 - bit;
        const uint64_t bits = take == 64 ? ~0ull : ((1ull << take) - 1) << bit;
        block[(at % kBlockBits) / 64] |= bits;
        at += take;
      }
      start = stop;
    }
  }

  bool Empty() const { return blocks_.empty(); }

  // Calls visit(start, end) for each run of consecutive offsets in the set,
  // in ascending order, until visit returns false.
  template <class Visit>
  void ForEachRun(Visit&& visit) const {
    bool open = false;
    uint64_t runStart = 0, runEnd = 0;
    for (const auto& [index, block] : blocks_) {
      const uint64_t base = index << kBlockShift;
      for (unsigned word = 0; word < kWords; ++word) {
        uint64_t bits = block[word];
        unsigned from = 0;
        while (bits != 0) {
          // The next run of set bits in this word: [from + zeros, from + zeros + ones).
          const auto zeros = static_cast<unsigned>(std::countr_zero(bits));
          bits >>= zeros;
          const auto ones = static_cast<unsigned>(std::countr_one(bits));
          const uint64_t start = base + 64 * word + from + zeros;
          if (!open || start != runEnd) {
            if (open && !visit(runStart, runEnd)) return;
            open = true;
            runStart = start;
          }
          runEnd = start + ones;
          from += zeros + ones;
          bits = ones == 64 ? 0 : bits >> ones;
        }
      }
    }
    if (open) visit(runStart, runEnd);
  }

 private:
  static constexpr unsigned kBlockShift = 12;
  static constexpr uint64_t kBlockBits = uint64_t{1} << kBlockShift;
  static constexpr unsigned kWords = static_cast<unsigned>(kBlockBits / 64);
  using Block = std::array<uint64_t, kWords>;
  std::map<uint64_t, Block> blocks_;  // by offset / 4,096; new blocks are all 0
};

}  // namespace flip
