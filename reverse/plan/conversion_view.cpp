#include "reverse/plan/conversion_view.h"

#include "common/directory_tree.h"
#include "common/field_types.h"
#include "common/output.h"
#include "common/problems.h"
#include "common/structure_model.h"
#include "common/structure_walk.h"
#include "common/sub_directories.h"

namespace flip {
namespace {

// The Compression of TIFF 6.0's first, withdrawn JPEG scheme.
constexpr uint64_t kOldStyleJpeg = 6;

// Tags whose values their maker laid out in the file's byte order with a
// structure of its own, which a conversion of the TIFF structure cannot
// know: converting around them would leave them wrong.
bool LaidOutByItsMaker(uint16_t tag) { return tag == tags::kMakerNote || tag == tags::kImageSourceData; }

// The plan's view: prints the walk's records as ifdflip's lines and records
// the reversals of each count, entry and next position as it comes; stops
// the walk at the first it cannot reverse.
class ConversionView final : public StructureView {
 public:
  ConversionView(const DataLoc* dl, const EntryLayout& layout, FlipFile* file, WalkFindings* findings)
      : dl_(dl), layout_(layout), file_(file), findings_(findings) {}

  bool Stopped() const override { return stopped_; }

  void OnChain(const ChainRecord& chain) override { PrintChainStart(chain, Out()); }

  void OnDirectory(const DirectoryRecord& directory) override {
    PrintDirectoryStart(directory, Out());
    // The count is a value of its own even when it is 0 (which reads the
    // same in both orders): a value reversed over it would change what the
    // converted file's chain says, and the conversion could not be undone.
    if (RevInFile(RunOfWidth(layout_.countBytes), directory.offset, 1, file_) != kStatusOk) {
      Out().Text("can't reverse number of entries\n");
      stopped_ = true;
      return;
    }
    directory_ = directory.offset;
    image_ = file_->full && HoldsImage(directory.kind) && directory.entryCount != 0;
    if (image_) findings_->images.BeginDirectory(layout_, directory.offset);
  }

  void OnEntry(const EntryRecord& record) override {
    const LaidEntry& entry = record.read;
    const uint64_t pos = record.pos;
    const Status status = RevEntry(layout_, pos, entry, file_);
    if (status == kStatusOrderUnknown) {
      findings_->full.Note("can't convert: tag %u in the ifd at %lu has type %u, whose byte order is not known\n",
                           static_cast<unsigned>(entry.tag), static_cast<unsigned long>(directory_),
                           static_cast<unsigned>(entry.type));
    } else if (status != kStatusOk) {
      Out().Text("can't reverse entry\n");
      stopped_ = true;
      return;
    }
    if (entry.tag == tags::kCompression && entry.length == 1 && (entry.type == SHORT || entry.type == LONG) &&
        HostValueAt(entry.field, entry.type == SHORT ? 2 : 4) == kOldStyleJpeg) {
      // Decoders find the parts of old-style JPEG data by guesswork that
      // rests on the tags around it; a converted copy was seen to render
      // otherwise, so neither mode converts it.
      findings_->full.Note("can't convert: the ifd at %lu holds old-style JPEG data (compression 6), which "
                           "decoders piece together by guesswork\n",
                           static_cast<unsigned long>(directory_));
    }
    if (!file_->full) {
      // Without --full only classic files get this far.
      findings_->limits.Examine(dl_, static_cast<uint32_t>(pos), ClassicEntry(entry));
      return;
    }
    if (LaidOutByItsMaker(entry.tag)) {
      findings_->full.Note("can't convert: tag %u in the ifd at %lu holds data laid out in the file's "
                           "byte order by its maker\n",
                           static_cast<unsigned>(entry.tag), static_cast<unsigned long>(directory_));
    }
    if (image_) findings_->images.Examine(pos, entry);
    // The walk follows the entries that give directory positions; one that
    // names a directory in a type that holds none would leave that
    // directory in the old byte order behind it.
    if (DirectoryPointer pointer; !PointerOfEntry(entry, layout_, pos, directory_, record.kind, &pointer) &&
                                  ImageNumbering(record.kind) && IsDirectoryTag(entry.tag) && entry.length != 0) {
      findings_->full.Note("can't convert: tag %u in the ifd at %lu points to a directory, but its type %u "
                           "holds no positions\n",
                           static_cast<unsigned>(entry.tag), static_cast<unsigned long>(directory_),
                           static_cast<unsigned>(entry.type));
    }
  }

  void OnEntriesEnd(const DirectoryRecord& /*directory*/) override {
    if (image_) findings_->images.EndDirectory(dl_, &findings_->full);
  }

  void OnNext(const NextRecord& next) override {
    Output& out = Out();
    out.UnsignedPadded(next.pos, 6);
    out.Text("  next ifd at ");
    out.Unsigned(next.offset);
    out.Text("\n");
    // Its line is the last when it cannot be reversed.
    if (RevInFile(RunOfWidth(layout_.nextBytes), next.pos, 1, file_) != kStatusOk) stopped_ = true;
  }

  void OnChainEnd(const EndRecord& end) override {
    PrintEnd(end);
    // A directory off the chain that is not there leaves its pointer
    // pointing nowhere in the converted file as in this one, but a reader
    // would be sent past the end: the file is not converted.
    if (end.kind == EndKind::kCannotReadCount && end.directoryKind != DirectoryKind::kChain) {
      findings_->full.Note("can't convert: the %s at %lu can't be read\n", KindName(end.directoryKind),
                           static_cast<unsigned long>(end.directory));
    }
  }

  void OnWalkEnd(const EndRecord& end) override {
    if (!end.chainEnd) PrintEnd(end);
  }

  void OnProblem(const Problem& problem) override { PrintProblem(problem, Out()); }

 private:
  // An end's line, and the reason behind it for the user when its line
  // names only what was being read.
  void PrintEnd(const EndRecord& end) {
    char line[kProblemLineBytes];
    Out().Text(std::string_view(line, FormatEnd(end, line)));
    switch (end.kind) {
      case EndKind::kCannotReadEntry:
      case EndKind::kCannotReadNext: file_->Refuse(RefusalReason::kCutDirectory); break;
      case EndKind::kTooManyEntries: file_->Refuse(RefusalReason::kTooManyEntries); break;
      default: break;
    }
  }

  const DataLoc* dl_;
  const EntryLayout& layout_;
  FlipFile* file_;
  WalkFindings* findings_;
  uint64_t directory_ = 0;  // the directory whose entries come
  bool image_ = false;      // its image data is examined (--full)
  bool stopped_ = false;
};

}  // namespace

bool WalkForConversion(const DataLoc* dl, const EntryLayout& layout, FlipFile* file, uint64_t firstIfd,
                       WalkFindings* findings) {
  FlipReader reader(dl, layout, file->full);
  ConversionView view(dl, layout, file, findings);
  // Without --full only the chain from the header is walked, and no budget
  // of entries bounds it; a queued directory read again says why it cannot
  // be.
  StructureWalk<FlipReader> walk(reader, view, TiffStart, WalkRules{file->full, true});
  HeaderRecord header;
  header.firstIfd = firstIfd;
  header.bigTiff = IsBigTiff(layout);
  return walk.Run(header);
}

}  // namespace flip
