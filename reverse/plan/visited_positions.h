#pragma once
// The directories a conversion walk has visited, by their 64-bit position.
// Positions below 4 GiB, every classic file's, go to the compact set of
// 32-bit offsets; the few past it, which only BigTIFF files have, to a set
// of their own. Position 0 is never recorded: it ends every walk first.

#include <cstdint>
#include <unordered_set>

#include "common/visited_offsets.h"

namespace flip {

class VisitedPositions {
 public:
  bool Contains(uint64_t pos) const {
    return pos <= UINT32_MAX ? low_.Contains(static_cast<uint32_t>(pos)) : high_.count(pos) != 0;
  }
  void Insert(uint64_t pos) {
    if (pos <= UINT32_MAX) {
      low_.Insert(static_cast<uint32_t>(pos));
    } else {
      high_.insert(pos);
    }
  }

 private:
  VisitedOffsets low_;
  std::unordered_set<uint64_t> high_;
};

}  // namespace flip
