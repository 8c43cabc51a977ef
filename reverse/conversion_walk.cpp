#include "reverse/conversion_walk.h"

#include <algorithm>
#include <deque>

#include "common/entry_layout.h"
#include "common/limits.h"
#include "common/output.h"
#include "common/sub_directories.h"
#include "common/visited_offsets.h"

namespace flip {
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

// Tags whose values their maker laid out in the file's byte order with a
// structure of its own, which a conversion of the TIFF structure cannot
// know: converting around them would leave them wrong.
bool LaidOutByItsMaker(uint16_t tag) { return tag == tags::kMakerNote || tag == tags::kImageSourceData; }

class Walk {
 public:
  Walk(const DataLoc* dl, FlipFile* file, WalkFindings* findings)
      : dl_(dl),
        file_(file),
        findings_(findings),
        entriesLeft_((file->reader.Size() > TiffStart ? file->reader.Size() - TiffStart : 0) /
                         kClassicLayout.entryBytes +
                     limits::kEntriesBeyondTheFile) {}

  bool Run(uint32_t firstIfd) {
    if (!Chain(firstIfd, DirectoryKind::kChain)) return false;
    for (; !pointers_.empty(); pointers_.pop_front()) {
      if (!Follow(pointers_.front())) return false;
    }
    return true;
  }

 private:
  bool Chain(uint32_t pos, DirectoryKind kind) {
    const bool full = file_->full;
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
      uint16_t count;
      if (GtData(dl_, pos, 1, SHORT, &count) != 0) {
        out.Text("can't read # of entries\n");
        // Only the end of the file ends the chain; a read the system failed
        // leaves the rest of it unknown. A directory off the chain that is
        // not there leaves its pointer pointing nowhere in the converted
        // file as in this one, but a reader would be sent past the end: the
        // file is not converted.
        if (kind != DirectoryKind::kChain) {
          findings_->full.Note("can't convert: the %s at %lu can't be read\n", KindName(kind),
                               static_cast<unsigned long>(pos));
        }
        return !dl_->dlFile->ReadFailed();
      }
      const uint32_t dirOffset = pos;
      out.Text("\n");
      out.UnsignedPadded(dirOffset, 6);
      out.Text("  Entries = ");
      out.Signed(static_cast<int16_t>(count));
      out.Text("\n");
      visited_.Insert(dirOffset);
      // The count is a 2-byte value even when it is 0 (which reads the same
      // in both orders): a value reversed over it would change what the
      // converted file's chain says, and the conversion could not be undone.
      if (RevInFile(kRunShorts, dirOffset, 1, file_) != 0) {
        out.Text("can't reverse number of entries\n");
        return false;
      }
      if (count == 0) {
        out.Text("number of entries is 0. quit.\n");
        return true;
      }
      if (full && count > entriesLeft_) {
        out.Text("more entries than the file can hold. quit.\n");
        return false;
      }
      entriesLeft_ -= std::min<uint64_t>(count, entriesLeft_);
      const bool image = full && HoldsImage(kind);
      if (image) findings_->images.BeginDirectory(dirOffset);

      pos = kClassicLayout.FirstEntry(pos);
      for (uint16_t index = 0; index < count; ++index) {
        TiffEntry entry;
        if (GtTiffEntry(dl_, pos, &entry) != 0) {
          out.Text("can't read entry\n");
          return false;
        }
        const int16_t status = RevEntry(pos, &entry, file_);
        if (status == kRevUnknownType) {
          findings_->full.Note("can't convert: tag %u in the ifd at %lu has type %u, whose byte order is not known\n",
                               static_cast<unsigned>(entry.tag), static_cast<unsigned long>(dirOffset),
                               static_cast<unsigned>(entry.type));
        } else if (status != 0) {
          out.Text("can't reverse entry\n");
          return false;
        }
        if (!full) {
          findings_->limits.Examine(dl_, pos, entry);
        } else {
          if (LaidOutByItsMaker(entry.tag)) {
            findings_->full.Note("can't convert: tag %u in the ifd at %lu holds data laid out in the file's "
                                 "byte order by its maker\n",
                                 static_cast<unsigned>(entry.tag), static_cast<unsigned long>(dirOffset));
          }
          if (image) findings_->images.Examine(pos, entry);
          if (DirectoryKind target; PointsTo(entry, kind, &target)) {
            pointers_.push_back({entry.tag, target, dirOffset, entry.length, entry.val, entry.val});
          }
        }
        pos += kClassicLayout.entryBytes;
      }
      if (image) findings_->images.EndDirectory(dl_, &findings_->full);

      uint32_t next;
      if (GtData(dl_, pos, 1, LONG, &next) != 0) {
        out.Printf("%6lu  can't read location of the next ifd\n", static_cast<unsigned long>(pos));
        return false;
      }
      out.UnsignedPadded(pos, 6);
      out.Text("  next ifd at ");
      out.Unsigned(next);
      out.Text("\n");
      if (RevInFile(kRunLongs, pos, 1, file_) != 0) return false;  // its line is the last
      pos = next;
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
      } else if (GtData(dl_, pointer.valuesAt + 4 * done, static_cast<uint16_t>(k), LONG, positions) != 0) {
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

  const DataLoc* dl_;
  FlipFile* file_;
  WalkFindings* findings_;
  VisitedOffsets visited_;  // one set for the whole tree
  uint64_t entriesLeft_;    // one budget for the whole tree (--full)
  std::deque<Pointer> pointers_;
};

}  // namespace

bool WalkForConversion(const DataLoc* dl, FlipFile* file, uint32_t firstIfd, WalkFindings* findings) {
  return Walk(dl, file, findings).Run(firstIfd);
}

}  // namespace flip
