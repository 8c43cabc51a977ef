#include "dump/directory_walk.h"

#include <algorithm>
#include <deque>

#include "common/entry_layout.h"
#include "common/field_types.h"
#include "common/limits.h"
#include "common/output.h"
#include "common/sub_directories.h"
#include "common/visited_offsets.h"
#include "dump/dump_entry.h"
#include "dump/tag_table.h"

namespace {

// A directory position, or several, that an entry gives: followed once the
// chains before it are walked.
struct Pointer {
  uint16_t tag;
  DirectoryKind kind;  // of the directories it leads to
  uint32_t holder;     // the directory that holds the entry
  uint32_t count;      // positions it gives
  uint32_t first;      // the position when there is one, held in the field
  uint32_t valuesAt;   // where they lie when there are more
};

// The numbering of a kind of directory's tags.
TagSpace SpaceOf(DirectoryKind kind) {
  switch (kind) {
    case DirectoryKind::kGps: return TagSpace::kGps;
    case DirectoryKind::kInteroperability: return TagSpace::kInterop;
    default: return TagSpace::kImage;
  }
}

// How many entries the walk may print in all: as many as the file can hold
// side by side, and a directory's worth more (see limits.h).
uint64_t EntryBudget(const PageCache& file) {
  const uint64_t afterHeader = file.Size() > TiffStart ? file.Size() - TiffStart : 0;
  return afterHeader / kClassicLayout.entryBytes + limits::kEntriesBeyondTheFile;
}

class Walk {
 public:
  Walk(DataLoc* dl, uint16_t order) : dl_(dl), order_(order), entriesLeft_(EntryBudget(*dl->dlFile)) {}

  bool Run(uint32_t firstIfd) {
    if (!Chain(firstIfd, DirectoryKind::kChain)) return false;
    // Directories hanging off the chain, in the order they were found; those
    // found in them join the queue.
    for (; !pointers_.empty(); pointers_.pop_front()) {
      if (!Follow(pointers_.front())) return false;
    }
    return true;
  }

 private:
  // Walks one chain of directories. Returns true for its normal ends.
  bool Chain(uint32_t pos, DirectoryKind kind) {
    Output& out = Out();
    for (;;) {
      if (pos == 0) {
        out.Text("ifd at 0. quit.\n");
        return true;
      }
      if (visited_.Contains(pos)) {
        out.Printf("ifd at %lu visited before. quit.\n", static_cast<unsigned long>(pos));
        return true;
      }
      const uint32_t dirOffset = pos;
      uint16_t entryCount;
      if (GtData(dl_, order_, dirOffset, 1, SHORT, &entryCount) != 0) {
        out.Text("can't read # of entries\n");
        // The chain ends here only when the file does; a read the system
        // failed says nothing about where the chain ends.
        return !dl_->dlFile->ReadFailed();
      }
      out.Text("\n");
      out.UnsignedPadded(dirOffset, 6);
      out.Text("  Entries = ");
      out.Signed(static_cast<int16_t>(entryCount));
      out.Char('\n');
      visited_.Insert(dirOffset);
      if (entryCount == 0) {
        out.Text("number of entries is 0. quit.\n");
        return true;
      }
      if (entryCount > entriesLeft_) {
        out.Text("more entries than the file can hold. quit.\n");
        return false;
      }
      entriesLeft_ -= entryCount;

      pos = kClassicLayout.FirstEntry(pos);
      for (uint16_t index = 0; index < entryCount; ++index) {
        TiffEntry entry;
        if (GtTiffEntry(dl_, order_, pos, &entry) != 0) {
          out.Text("can't read entry\n");
          return false;
        }
        if (dumpentry(dl_, order_, pos, &entry, SpaceOf(kind)) != 0) {
          out.Text("dumpentry error\n");
          return false;
        }
        if (DirectoryKind target; dl_->dlAllTypes && PointsTo(entry, kind, &target)) {
          // Every pointer entry is followed: the entry budget bounds them.
          pointers_.push_back({entry.tag, target, dirOffset, entry.length, entry.val, entry.val});
        }
        pos += kClassicLayout.entryBytes;
      }

      uint32_t nextIfd;
      if (GtData(dl_, order_, pos, 1, LONG, &nextIfd) != 0) {
        out.Printf("%6lu  can't read location of the next ifd\n", static_cast<unsigned long>(pos));
        return false;
      }
      out.UnsignedPadded(pos, 6);
      out.Text("  next ifd at ");
      out.Unsigned(nextIfd);
      out.Char('\n');
      pos = nextIfd;
    }
  }

  // Walks the chain behind each position a pointer entry gives.
  bool Follow(const Pointer& pointer) {
    constexpr uint32_t kChunk = limits::kPositionsPerRead;
    uint32_t positions[kChunk];
    for (uint32_t done = 0; done < pointer.count;) {
      const uint32_t k = std::min(pointer.count - done, kChunk);
      if (pointer.count == 1) {
        positions[0] = pointer.first;
      } else if (GtData(dl_, order_, pointer.valuesAt + 4 * done, static_cast<uint16_t>(k), LONG, positions) != 0) {
        Out().Printf("can't read the positions given by tag %u in the ifd at %lu\n",
                     static_cast<unsigned>(pointer.tag), static_cast<unsigned long>(pointer.holder));
        return false;
      }
      for (uint32_t i = 0; i < k; ++i) {
        // Each position followed counts against the budget, or many entries
        // naming one long array of positions could print without end.
        if (entriesLeft_ == 0) {
          Out().Text("more entries than the file can hold. quit.\n");
          return false;
        }
        --entriesLeft_;
        Out().Printf("\n%s at %lu, from tag %u in the ifd at %lu\n", KindName(pointer.kind),
                     static_cast<unsigned long>(positions[i]), static_cast<unsigned>(pointer.tag),
                     static_cast<unsigned long>(pointer.holder));
        if (!Chain(positions[i], pointer.kind)) return false;
      }
      done += k;
    }
    return true;
  }

  DataLoc* dl_;
  uint16_t order_;
  VisitedOffsets visited_;  // one set for the whole tree
  uint64_t entriesLeft_;    // one budget for the whole tree
  std::deque<Pointer> pointers_;
};

}  // namespace

bool DumpDirectories(DataLoc* dl, uint16_t order, uint32_t firstIfd) { return Walk(dl, order).Run(firstIfd); }
