#include "dump/directory_walk.h"

#include <algorithm>
#include <cstring>

#include "common/directory_tree.h"
#include "common/entry_layout.h"
#include "common/field_types.h"
#include "common/limits.h"
#include "common/output.h"
#include "common/sub_directories.h"
#include "common/visited_offsets.h"
#include "common/walk_lines.h"
#include "dump/dump_entry.h"
#include "dump/tag_table.h"

namespace {

// A directory position, or several, that an entry gives: followed once the
// chains before it are walked.
struct Pointer {
  uint16_t tag;
  DirectoryKind kind;  // of the directories it leads to
  uint16_t width;      // bytes of one position: 4 (LONG, IFD) or 8 (LONG8, IFD8)
  uint64_t holder;     // the directory that holds the entry
  uint64_t count;      // positions it gives
  uint64_t first;      // the position when there is one, held in the field
  uint64_t valuesAt;   // where they lie when there are more
};

// The first value of a field that holds positions of `width` bytes.
uint64_t FirstPosition(const LaidEntry& entry, uint16_t width) {
  if (width == 4) {
    uint32_t position;
    std::memcpy(&position, entry.field, sizeof position);
    return position;
  }
  uint64_t position;
  std::memcpy(&position, entry.field, sizeof position);
  return position;
}

// The numbering of a kind of directory's tags.
TagSpace SpaceOf(DirectoryKind kind) {
  switch (kind) {
    case DirectoryKind::kGps: return TagSpace::kGps;
    case DirectoryKind::kInteroperability: return TagSpace::kInterop;
    case DirectoryKind::kKodak:
    case DirectoryKind::kPrivate: return TagSpace::kPrivate;
    default: return TagSpace::kImage;
  }
}

class Walk {
 public:
  Walk(DataLoc* dl, uint16_t order)
      : dl_(dl), order_(order), layout_(LayoutOf(dl)), tree_(EntryBudget(dl->dlFile->Size(), layout_)) {}

  bool Run(uint64_t firstIfd) { return tree_.Run(*this, firstIfd); }

 private:
  friend class DirectoryTree<Walk, Pointer>;

  // Walks one chain of directories. Returns true for its normal ends.
  bool Chain(uint64_t pos, DirectoryKind kind) {
    Output& out = Out();
    for (;;) {
      if (pos == 0) {
        out.Text(walk_lines::kIfdAtZero);
        return true;
      }
      if (Visited(pos)) {
        out.Printf("ifd at %llu visited before. quit.\n", static_cast<unsigned long long>(pos));
        return true;
      }
      const uint64_t dirOffset = pos;
      uint64_t entryCount;
      if (!ReadNumber(dirOffset, layout_.countBytes, &entryCount)) {
        out.Text(walk_lines::kCannotReadCount);
        // The chain ends here only when the file does; a read the system
        // failed says nothing about where the chain ends.
        return !dl_->dlFile->ReadFailed();
      }
      out.Text("\n");
      out.UnsignedPadded(dirOffset, 6);
      out.Text("  Entries = ");
      // A classic count shows as a signed 16-bit number, as it always has.
      if (layout_.countBytes == 2) {
        out.Signed(static_cast<int16_t>(entryCount));
      } else {
        out.Unsigned(entryCount);
      }
      out.Char('\n');
      if (dl_->dlBigTiff) {
        wideVisited_.Insert(dirOffset);
      } else {
        visited_.Insert(static_cast<uint32_t>(dirOffset));
      }
      if (entryCount == 0) {
        out.Text(walk_lines::kNoEntries);
        return true;
      }
      if (entryCount > tree_.EntriesLeft()) {
        out.Text(walk_lines::kTooManyEntries);
        return false;
      }
      tree_.EntriesLeft() -= entryCount;

      pos = Formed(layout_.FirstEntry64(dirOffset));
      for (uint64_t index = 0; index < entryCount; ++index) {
        LaidEntry entry;
        if (GtLaidEntry(dl_, order_, pos, &entry) != 0) {
          out.Text(walk_lines::kCannotReadEntry);
          return false;
        }
        if (dumpentry(dl_, order_, pos, &entry, SpaceOf(kind)) != 0) {
          out.Text(walk_lines::kDumpentryError);
          return false;
        }
        if (DirectoryKind target;
            dl_->dlAllTypes && PointsTo(entry.tag, entry.type, entry.length, dl_->dlBigTiff, kind, &target)) {
          // Every pointer entry is followed: the entry budget bounds them.
          const auto width = static_cast<uint16_t>(PositionWidth(entry.type));
          const bool inField = entry.length <= layout_.fieldBytes / width;
          tree_.Queue({entry.tag, target, width, dirOffset, entry.length, FirstPosition(entry, width),
                               inField ? layout_.FieldPos64(pos) : entry.offset});
        }
        pos = Formed(pos + layout_.entryBytes);
      }

      uint64_t nextIfd;
      if (!ReadNumber(pos, layout_.nextBytes, &nextIfd)) {
        out.Printf("%6llu  can't read location of the next ifd\n", static_cast<unsigned long long>(pos));
        return false;
      }
      out.UnsignedPadded(pos, 6);
      out.Text("  next ifd at ");
      out.Unsigned(nextIfd);
      out.Char('\n');
      pos = nextIfd;
    }
  }

  // A position as the reads form it: in 32 bits in a classic file.
  uint64_t Formed(uint64_t pos) const { return dl_->dlBigTiff ? pos : static_cast<uint32_t>(pos); }

  bool Visited(uint64_t pos) const {
    return dl_->dlBigTiff ? wideVisited_.Contains(pos) : visited_.Contains(static_cast<uint32_t>(pos));
  }

  // A number of `bytes` bytes (2, 4 or 8: a directory's count of entries,
  // the next directory's position) at `at`, widened to 64 bits.
  bool ReadNumber(uint64_t at, uint32_t bytes, uint64_t* value) {
    if (bytes == 8) return GtData(dl_, order_, at, 1, LONG8, value) == 0;
    if (bytes == 4) {
      uint32_t narrow;
      if (GtData(dl_, order_, at, 1, LONG, &narrow) != 0) return false;
      *value = narrow;
      return true;
    }
    uint16_t narrow;
    if (GtData(dl_, order_, at, 1, SHORT, &narrow) != 0) return false;
    *value = narrow;
    return true;
  }

  // k positions of a pointer's array from the done-th on, widened to 64 bits.
  bool ReadPositions(const Pointer& pointer, uint64_t done, uint32_t k, uint64_t* positions) {
    if (pointer.count == 1) {
      positions[0] = pointer.first;
      return true;
    }
    uint64_t at = pointer.valuesAt + pointer.width * done;
    if (!dl_->dlBigTiff) at = static_cast<uint32_t>(at);  // classic positions are 32-bit sums
    if (pointer.width == 8) return GtData(dl_, order_, at, static_cast<uint16_t>(k), LONG8, positions) == 0;
    uint32_t narrow[limits::kPositionsPerRead];
    if (GtData(dl_, order_, at, static_cast<uint16_t>(k), LONG, narrow) != 0) return false;
    std::copy(narrow, narrow + k, positions);
    return true;
  }

  DataLoc* dl_;
  uint16_t order_;
  const EntryLayout& layout_;
  // One set for the whole tree, of 32-bit positions in a classic file, of
  // 64-bit ones in a BigTIFF file.
  VisitedOffsets visited_;
  WideVisitedOffsets wideVisited_;
  DirectoryTree<Walk, Pointer> tree_;  // one budget, one queue for the whole tree
};

}  // namespace

bool DumpDirectories(DataLoc* dl, uint16_t order, uint64_t firstIfd) { return Walk(dl, order).Run(firstIfd); }
