#include "reverse/plan/conversion_walk.h"

#include <algorithm>
#include <cstring>

#include "common/directory_tree.h"
#include "common/field_types.h"
#include "common/limits.h"
#include "common/output.h"
#include "common/sub_directories.h"
#include "common/visited_offsets.h"
#include "common/walk_lines.h"

namespace flip {
namespace {

// Tags whose values their maker laid out in the file's byte order with a
// structure of its own, which a conversion of the TIFF structure cannot
// know: converting around them would leave them wrong.
// The Compression of TIFF 6.0's first, withdrawn JPEG scheme.
constexpr uint64_t kOldStyleJpeg = 6;

bool LaidOutByItsMaker(uint16_t tag) { return tag == tags::kMakerNote || tag == tags::kImageSourceData; }

class Walk {
 public:
  Walk(const DataLoc* dl, const EntryLayout& layout, FlipFile* file, WalkFindings* findings)
      : dl_(dl),
        layout_(layout),
        file_(file),
        findings_(findings),
        tree_(EntryBudget(file->reader.Size(), layout)) {}

  bool Run(uint64_t firstIfd) { return tree_.Run(*this, firstIfd); }

 private:
  friend class DirectoryTree<Walk>;

  bool Chain(uint64_t pos, DirectoryKind kind) {
    const bool full = file_->full;
    const bool bigTiff = IsBigTiff(layout_);
    Output& out = Out();
    for (;;) {
      if (pos == 0) {
        out.Text(walk_lines::kIfdAtZero);
        return true;
      }
      if (visited_.Contains(pos)) {
        out.Printf("ifd at %lu visited before. quit.\n", static_cast<unsigned long>(pos));
        return true;
      }
      uint64_t count;
      if (GtNumbers(dl_, pos, 1, layout_.countBytes, &count) != kStatusOk) {
        out.Text(walk_lines::kCannotReadCount);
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
      const uint64_t dirOffset = pos;
      out.Text("\n");
      out.UnsignedPadded(dirOffset, 6);
      out.Text("  Entries = ");
      if (bigTiff) {
        out.Unsigned(count);
      } else {
        out.Signed(static_cast<int16_t>(count));
      }
      out.Text("\n");
      visited_.Insert(dirOffset);
      // The count is a value of its own even when it is 0 (which reads the
      // same in both orders): a value reversed over it would change what the
      // converted file's chain says, and the conversion could not be undone.
      if (RevInFile(RunOfWidth(layout_.countBytes), dirOffset, 1, file_) != kStatusOk) {
        out.Text("can't reverse number of entries\n");
        return false;
      }
      if (count == 0) {
        out.Text(walk_lines::kNoEntries);
        return true;
      }
      if (full && count > tree_.EntriesLeft()) {
        out.Text(walk_lines::kTooManyEntries);
        file_->Refuse(RefusalReason::kTooManyEntries);
        return false;
      }
      tree_.EntriesLeft() -= std::min<uint64_t>(count, tree_.EntriesLeft());
      const bool image = full && HoldsImage(kind);
      if (image) findings_->images.BeginDirectory(layout_, dirOffset);
      bool queued = false;  // for the entries that give directory positions

      pos = After(layout_, pos, layout_.countBytes);
      for (uint64_t index = 0; index < count; ++index) {
        LaidEntry entry;
        if (GtEntry(dl_, layout_, pos, &entry) != kStatusOk) {
          out.Text(walk_lines::kCannotReadEntry);
          file_->Refuse(RefusalReason::kCutDirectory);
          return false;
        }
        const Status status = RevEntry(layout_, pos, entry, file_);
        if (status == kStatusOrderUnknown) {
          findings_->full.Note("can't convert: tag %u in the ifd at %lu has type %u, whose byte order is not known\n",
                               static_cast<unsigned>(entry.tag), static_cast<unsigned long>(dirOffset),
                               static_cast<unsigned>(entry.type));
        } else if (status != kStatusOk) {
          out.Text("can't reverse entry\n");
          return false;
        }
        if (entry.tag == tags::kCompression && entry.length == 1 && (entry.type == SHORT || entry.type == LONG) &&
            HostValueAt(entry.field, entry.type == SHORT ? 2 : 4) == kOldStyleJpeg) {
          // Decoders find the parts of old-style JPEG data by guesswork that
          // rests on the tags around it; a converted copy was seen to render
          // otherwise, so neither mode converts it.
          findings_->full.Note("can't convert: the ifd at %lu holds old-style JPEG data (compression 6), which "
                               "decoders piece together by guesswork\n",
                               static_cast<unsigned long>(dirOffset));
        }
        if (!full) {
          // Without --full only classic files get this far.
          findings_->limits.Examine(dl_, static_cast<uint32_t>(pos), ClassicEntry(entry));
        } else {
          if (LaidOutByItsMaker(entry.tag)) {
            findings_->full.Note("can't convert: tag %u in the ifd at %lu holds data laid out in the file's "
                                 "byte order by its maker\n",
                                 static_cast<unsigned>(entry.tag), static_cast<unsigned long>(dirOffset));
          }
          if (image) findings_->images.Examine(pos, entry);
          if (DirectoryPointer pointer; PointerOfEntry(entry, layout_, pos, dirOffset, kind, &pointer)) {
            if (!queued) tree_.Queue(PointerHolder{dirOffset, kind});
            queued = true;
          } else if (ImageNumbering(kind) && IsDirectoryTag(entry.tag) && entry.length != 0) {
            // Its directory would stay in the old byte order behind it.
            findings_->full.Note("can't convert: tag %u in the ifd at %lu points to a directory, but its type %u "
                                 "holds no positions\n",
                                 static_cast<unsigned>(entry.tag), static_cast<unsigned long>(dirOffset),
                                 static_cast<unsigned>(entry.type));
          }
        }
        pos = After(layout_, pos, layout_.entryBytes);
      }
      if (image) findings_->images.EndDirectory(dl_, &findings_->full);

      uint64_t next;
      if (GtNumbers(dl_, pos, 1, layout_.nextBytes, &next) != kStatusOk) {
        out.Printf("%6lu  can't read location of the next ifd\n", static_cast<unsigned long>(pos));
        file_->Refuse(RefusalReason::kCutDirectory);
        return false;
      }
      out.UnsignedPadded(pos, 6);
      out.Text("  next ifd at ");
      out.Unsigned(next);
      out.Text("\n");
      if (RevInFile(RunOfWidth(layout_.nextBytes), pos, 1, file_) != kStatusOk) return false;  // its line is the last
      pos = next;
    }
  }

  // The pointers of a queued directory, its entries read again as the walk
  // read them (nothing is written before the walk ends).
  template <class Follow>
  bool Expand(const PointerHolder& holder, Follow&& follow) {
    uint64_t count;
    if (GtNumbers(dl_, holder.directory, 1, layout_.countBytes, &count) != kStatusOk) {
      Out().Text(walk_lines::kCannotReadCount);
      return false;
    }
    uint64_t pos = After(layout_, holder.directory, layout_.countBytes);
    for (uint64_t index = 0; index < count; ++index, pos = After(layout_, pos, layout_.entryBytes)) {
      LaidEntry entry;
      if (GtEntry(dl_, layout_, pos, &entry) != kStatusOk) {
        Out().Text(walk_lines::kCannotReadEntry);
        file_->Refuse(RefusalReason::kCutDirectory);
        return false;
      }
      DirectoryPointer pointer;
      if (PointerOfEntry(entry, layout_, pos, holder.directory, holder.kind, &pointer) && !follow(pointer)) return false;
    }
    return true;
  }

  // k positions of a pointer from the done-th on, widened to 64 bits.
  static_assert(limits::kPositionsPerRead <= kMaxNumbers, "a tree reads positions in one read");
  bool ReadPositions(const DirectoryPointer& pointer, uint64_t done, uint32_t k, uint64_t* positions) {
    if (pointer.count == 1) {
      positions[0] = pointer.first;
      return true;
    }
    return GtNumbers(dl_, After(layout_, pointer.valuesAt, pointer.width * done), k, pointer.width, positions) == kStatusOk;
  }

  // The tree's steps between chains, with this program's lines.
  void EnterChain(const DirectoryPointer& pointer, uint64_t position) {
    Out().Printf("\n%s at %llu, from tag %u in the ifd at %llu\n", KindName(pointer.kind),
                 static_cast<unsigned long long>(position), static_cast<unsigned>(pointer.tag),
                 static_cast<unsigned long long>(pointer.holder));
  }
  void PositionsUnread(const DirectoryPointer& pointer) {
    Out().Printf("can't read the positions given by tag %u in the ifd at %llu\n", static_cast<unsigned>(pointer.tag),
                 static_cast<unsigned long long>(pointer.holder));
  }
  void BudgetSpent() {
    Out().Text(walk_lines::kTooManyEntries);
    file_->Refuse(RefusalReason::kTooManyEntries);
  }

  const DataLoc* dl_;
  const EntryLayout& layout_;
  FlipFile* file_;
  WalkFindings* findings_;
  VisitedPositions visited_;  // one set for the whole tree
  DirectoryTree<Walk> tree_;  // one budget, one queue for the whole tree (--full)
};

}  // namespace

bool WalkForConversion(const DataLoc* dl, const EntryLayout& layout, FlipFile* file, uint64_t firstIfd,
                       WalkFindings* findings) {
  return Walk(dl, layout, file, findings).Run(firstIfd);
}

}  // namespace flip
