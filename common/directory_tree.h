#pragma once
// The order in which the --full walk (common/structure_walk.h) visits a file's
// directories: the chain from the header first, then the chain behind each
// position that a pointing entry gives (SubIFDs, Exif, GPS,
// Interoperability), in the order the entries were found; pointing entries
// found on the way join the queue. One budget of entries for the whole
// tree.
//
// The walk provides, for its reader and views:
//   bool Chain(uint64_t pos, DirectoryKind kind)
//     walks one chain of directories; true at its normal ends;
//   template <class Follow> bool Expand(const PointerHolder& holder, Follow&& follow)
//     calls follow(pointer) for each pointer of the queued directory, in the
//     order of its entries, until one returns false; false then, or after
//     a failed read;
//   bool ReadPositions(const DirectoryPointer& pointer, uint64_t done, uint32_t k, uint64_t* positions)
//     the k positions of the pointer from its done-th on (k at most
//     limits::kPositionsPerRead); false after a failed read, its problems raised;
//   void EnterChain(const DirectoryPointer& pointer, uint64_t position)
//     a chain behind a pointer begins;
//   void PositionsUnread(const DirectoryPointer& pointer)
//     the pointer's positions could not be read: the walk ends;
//   void BudgetSpent()
//     the entry budget is spent between chains: the walk ends.
// The queue holds the directories that hold pointing entries, not the
// pointers themselves, so that a file of millions of them does not keep
// millions of pointers.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>

#include "common/entry_layout.h"
#include "common/limits.h"
#include "common/sub_directories.h"
#include "common/tiff_records.h"

// A directory position, or several, that an entry gives: followed once the
// chains before it are walked.
struct DirectoryPointer {
  uint16_t tag;
  DirectoryKind kind;        // of the directories it leads to
  DirectoryKind holderKind;  // of the directory that holds the entry
  uint16_t width;            // bytes of one position: 4 (LONG, IFD) or 8 (LONG8, IFD8)
  uint64_t holder;           // the directory that holds the entry
  uint64_t count;            // positions it gives
  uint64_t first;      // the position when there is one, held in the field
  uint64_t valuesAt;   // where they lie when there are more
};

// A directory that holds pointing entries, queued once: its entries are
// read again when its turn comes, so that a file of millions of pointing
// entries keeps one of these a directory, not a pointer an entry.
struct PointerHolder {
  uint64_t directory;
  DirectoryKind kind;
};

// The pointer the entry at `pos` of the directory at `holder` (of `kind`)
// makes, if it gives directory positions; the entry as both programs read
// it, its field's values in host order.
inline bool PointerOfEntry(const LaidEntry& entry, const EntryLayout& layout, uint64_t pos, uint64_t holder,
                           DirectoryKind kind, DirectoryPointer* pointer) {
  DirectoryKind target;
  if (!PointsTo(entry.tag, entry.type, entry.length, IsBigTiff(layout), kind, &target)) return false;
  const auto width = static_cast<uint16_t>(PositionWidth(entry.type));
  const bool inField = entry.length <= layout.fieldBytes / width;
  // The first position, which is all a pointer of one position needs.
  uint64_t first = 0;
  if (width == 4) {
    uint32_t position;
    std::memcpy(&position, entry.field, sizeof position);
    first = position;
  } else {
    std::memcpy(&first, entry.field, sizeof first);
  }
  *pointer = {entry.tag, target, kind, width, holder, entry.length, first,
              inField ? layout.FieldPos64(pos) : entry.offset};
  return true;
}

// How many entries a walk may take in all: as many as the file can hold
// side by side after the header, and a directory's worth more.
inline uint64_t EntryBudget(uint64_t fileSize, const EntryLayout& layout) {
  const uint64_t afterHeader = fileSize > TiffStart ? fileSize - TiffStart : 0;
  return afterHeader / layout.entryBytes + limits::kEntriesBeyondTheFile;
}

template <class Walk>
class DirectoryTree {
 public:
  explicit DirectoryTree(uint64_t entryBudget) : entriesLeft_(entryBudget) {}

  // Walks the chain from firstIfd, then every chain queued on the way.
  bool Run(Walk& walk, uint64_t firstIfd) {
    if (!walk.Chain(firstIfd, DirectoryKind::kChain)) return false;
    for (; !pointers_.empty(); pointers_.pop_front()) {
      if (!walk.Expand(pointers_.front(), [&](const DirectoryPointer& pointer) { return Follow(walk, pointer); })) {
        return false;
      }
    }
    return true;
  }

  void Queue(const PointerHolder& holder) { pointers_.push_back(holder); }

  // The entries the walk may still take; a chain takes a directory's count.
  uint64_t& EntriesLeft() { return entriesLeft_; }

 private:
  // Walks the chain behind each position a pointing entry gives.
  bool Follow(Walk& walk, const DirectoryPointer& pointer) {
    constexpr uint32_t kChunk = limits::kPositionsPerRead;
    uint64_t positions[kChunk];
    for (uint64_t done = 0; done < pointer.count;) {
      const auto k = static_cast<uint32_t>(std::min<uint64_t>(pointer.count - done, kChunk));
      if (!walk.ReadPositions(pointer, done, k, positions)) {
        walk.PositionsUnread(pointer);
        return false;
      }
      for (uint32_t i = 0; i < k; ++i) {
        // Each position followed counts against the budget, or many entries
        // naming one long array of positions could go on without end.
        if (entriesLeft_ == 0) {
          walk.BudgetSpent();
          return false;
        }
        --entriesLeft_;
        walk.EnterChain(pointer, positions[i]);
        if (!walk.Chain(positions[i], pointer.kind)) return false;
      }
      done += k;
    }
    return true;
  }

  uint64_t entriesLeft_;
  std::deque<PointerHolder> pointers_;
};
