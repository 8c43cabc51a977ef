#pragma once
// The order in which the --full walks of both programs visit a file's
// directories: the chain from the header first, then the chain behind each
// position that a pointing entry gives (SubIFDs, Exif, GPS,
// Interoperability), in the order the entries were found; pointing entries
// found on the way join the queue. One budget of entries for the whole
// tree.
//
// A program's walk provides, for its own read layer and lines:
//   bool Chain(uint64_t pos, DirectoryKind kind)
//     walks one chain of directories; true at its normal ends;
//   bool ReadPositions(const Pointer& pointer, uint64_t done, uint32_t k, uint64_t* positions)
//     the k positions of the pointer from its done-th on (k at most
//     limits::kPositionsPerRead); false, after the lines of a failed read.
// Its Pointer holds at least tag, kind, holder (the directory that holds
// the entry) and count (the positions it gives).
//
// A walk may queue something smaller than a Pointer (Queued), such as the
// directory that holds pointing entries, so that a file of millions of
// them does not keep millions of pointers; it then provides
//   template <class Follow> bool Expand(const Queued& queued, Follow&& follow)
//     calls follow(pointer) for each pointer the queued item stands for, in
//     the order found, until one returns false; false then, or after the
//     lines of a failed read.
//
// A walk that hands what it finds to views (structure_walk.h) also
// provides EnterChain(pointer, position), PositionsUnread(pointer) and
// BudgetSpent(), told instead of the lines printed here; ifdflip's walk
// still prints them.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <type_traits>

#include "common/entry_layout.h"
#include "common/limits.h"
#include "common/output.h"
#include "common/sub_directories.h"
#include "common/tiff_records.h"
#include "common/walk_lines.h"

// How many entries a walk may take in all: as many as the file can hold
// side by side after the header, and a directory's worth more.
inline uint64_t EntryBudget(uint64_t fileSize, const EntryLayout& layout) {
  const uint64_t afterHeader = fileSize > TiffStart ? fileSize - TiffStart : 0;
  return afterHeader / layout.entryBytes + limits::kEntriesBeyondTheFile;
}

template <class Walk, class Pointer, class Queued = Pointer>
class DirectoryTree {
 public:
  explicit DirectoryTree(uint64_t entryBudget) : entriesLeft_(entryBudget) {}

  // Walks the chain from firstIfd, then every chain queued on the way.
  bool Run(Walk& walk, uint64_t firstIfd) {
    if (!walk.Chain(firstIfd, DirectoryKind::kChain)) return false;
    for (; !pointers_.empty(); pointers_.pop_front()) {
      if constexpr (std::is_same_v<Queued, Pointer>) {
        if (!Follow(walk, pointers_.front())) return false;
      } else {
        if (!walk.Expand(pointers_.front(), [&](const Pointer& pointer) { return Follow(walk, pointer); })) {
          return false;
        }
      }
    }
    return true;
  }

  void Queue(const Queued& pointer) { pointers_.push_back(pointer); }

  // The entries the walk may still take; a chain takes a directory's count.
  uint64_t& EntriesLeft() { return entriesLeft_; }

 private:
  // Walks the chain behind each position a pointing entry gives.
  bool Follow(Walk& walk, const Pointer& pointer) {
    constexpr uint32_t kChunk = limits::kPositionsPerRead;
    uint64_t positions[kChunk];
    for (uint64_t done = 0; done < pointer.count;) {
      const auto k = static_cast<uint32_t>(std::min<uint64_t>(pointer.count - done, kChunk));
      if (!walk.ReadPositions(pointer, done, k, positions)) {
        if constexpr (requires { walk.PositionsUnread(pointer); }) {
          walk.PositionsUnread(pointer);
        } else {
          Out().Printf("can't read the positions given by tag %u in the ifd at %llu\n",
                       static_cast<unsigned>(pointer.tag), static_cast<unsigned long long>(pointer.holder));
        }
        return false;
      }
      for (uint32_t i = 0; i < k; ++i) {
        // Each position followed counts against the budget, or many entries
        // naming one long array of positions could go on without end.
        if (entriesLeft_ == 0) {
          if constexpr (requires { walk.BudgetSpent(); }) {
            walk.BudgetSpent();
          } else {
            Out().Text(walk_lines::kTooManyEntries);
          }
          return false;
        }
        --entriesLeft_;
        if constexpr (requires { walk.EnterChain(pointer, positions[i]); }) {
          walk.EnterChain(pointer, positions[i]);
        } else {
          Out().Printf("\n%s at %llu, from tag %u in the ifd at %llu\n", KindName(pointer.kind),
                       static_cast<unsigned long long>(positions[i]), static_cast<unsigned>(pointer.tag),
                       static_cast<unsigned long long>(pointer.holder));
        }
        if (!walk.Chain(positions[i], pointer.kind)) return false;
      }
      done += k;
    }
    return true;
  }

  uint64_t entriesLeft_;
  std::deque<Queued> pointers_;
};
