#pragma once
// The set of directory offsets a chain walk has already visited, so that a
// chain leading back to an earlier directory ends instead of running forever.
//
// Open addressing over 32-bit offsets: about 8 bytes per directory at most,
// so even a chain of a million directories stays within a few megabytes.
// Offset 0 ends every walk before it is looked up, so it marks a free slot.
// A BigTIFF file's offsets take 64 bits, and twice the memory.

#include <cstddef>
#include <cstdint>
#include <memory>

template <typename Offset>
class BasicVisitedOffsets {
 public:
  // True if the offset was recorded before. Offset 0 is never recorded.
  bool Contains(Offset offset) const {
    if (offset == 0 || count_ == 0) return false;
    for (size_t i = Slot(offset);; i = (i + 1) & mask_) {
      if (slots_[i] == offset) return true;
      if (slots_[i] == 0) return false;
    }
  }

  // Records the offset; recording one twice, or recording 0, changes nothing.
  void Insert(Offset offset) {
    if (offset == 0) return;
    // Keep the table at most half full so probes stay short.
    if ((count_ + 1) * 2 > capacity_) Grow();
    if (Place(slots_.get(), mask_, offset)) ++count_;
  }

  size_t size() const { return count_; }

 private:
  static size_t Hash(Offset offset) {
    // Fibonacci hashing spreads the regular spacing of directory offsets.
    return static_cast<size_t>((static_cast<uint64_t>(offset) * 0x9E3779B97F4A7C15ull) >> 32);
  }
  size_t Slot(Offset offset) const { return Hash(offset) & mask_; }

  static bool Place(Offset* slots, size_t mask, Offset offset) {
    for (size_t i = Hash(offset) & mask;; i = (i + 1) & mask) {
      if (slots[i] == offset) return false;
      if (slots[i] == 0) {
        slots[i] = offset;
        return true;
      }
    }
  }

  void Grow() {
    const size_t newCapacity = capacity_ == 0 ? 64 : capacity_ * 2;
    auto newSlots = std::make_unique<Offset[]>(newCapacity);  // zeroed
    for (size_t i = 0; i < capacity_; ++i) {
      if (slots_[i] != 0) Place(newSlots.get(), newCapacity - 1, slots_[i]);
    }
    slots_ = std::move(newSlots);
    capacity_ = newCapacity;
    mask_ = newCapacity - 1;
  }

  std::unique_ptr<Offset[]> slots_;
  size_t capacity_ = 0;
  size_t mask_ = 0;
  size_t count_ = 0;
};

using VisitedOffsets = BasicVisitedOffsets<uint32_t>;
using WideVisitedOffsets = BasicVisitedOffsets<uint64_t>;

// The directories a walk of either layout has visited, by their 64-bit
// position: those below 4 GiB, every classic file's and nearly every
// BigTIFF file's, in the compact set of 32-bit offsets, the rest in a set
// of 64-bit ones.
class VisitedPositions {
 public:
  bool Contains(uint64_t pos) const {
    return pos <= UINT32_MAX ? low_.Contains(static_cast<uint32_t>(pos)) : high_.Contains(pos);
  }
  void Insert(uint64_t pos) {
    if (pos <= UINT32_MAX) {
      low_.Insert(static_cast<uint32_t>(pos));
    } else {
      high_.Insert(pos);
    }
  }

 private:
  VisitedOffsets low_;
  WideVisitedOffsets high_;
};
