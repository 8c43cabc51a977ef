#pragma once
// The model of a file's structure: what the walk (structure_walk.h) finds,
// as records, handed to views (StructureView) in the order the walk meets
// them. A view renders the records (ifdprobe's text, its JSON report) or
// keeps what it needs of them (StructureRecorder keeps all).
//
// The walk hands a directory over in pieces, its start, each entry and its
// end, and keeps nothing of it afterwards: a BigTIFF directory may claim
// millions of entries and a chain may hold millions of directories, and a
// run must stay within a fixed amount of memory plus two bytes per byte of
// the file. A view that wants whole directories puts them together itself.
//
// Positions are counted from the first byte of the TIFF header, as every
// position the programs print is; regions (Region) are in file offsets,
// counted from the file's first byte, so that the bytes before the header
// have a place too.

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "common/limits.h"
#include "common/problems.h"
#include "common/sub_directories.h"
#include "common/tiff_records.h"

// The header search and the header.
struct HeaderRecord {
  uint64_t fileSize = 0;    // bytes of the file (of what a pipe held)
  uint32_t tiffStart = 0;   // bytes before the header
  uint16_t searchWord = 0;  // the last word the search read: the mark when found
  uint16_t byteOrder = 0;   // INTELTIFF or MOTOROLATIFF, once the header is read
  int16_t version = 0;
  bool bigTiff = false;      // read as BigTIFF (--full, version 43)
  uint16_t offsetSize = 0;   // BigTIFF only
  uint64_t firstIfd = 0;
};

// How a chain of directories was reached: from the header (kind kChain), or
// from an entry of another directory that points to it.
struct ChainRecord {
  DirectoryKind kind = DirectoryKind::kChain;
  uint64_t at = 0;      // the position the entry gives
  uint16_t tag = 0;     // the pointing entry's tag
  uint64_t holder = 0;  // the directory that holds that entry
  DirectoryKind holderKind = DirectoryKind::kChain;
};

// A directory's start: where it is, how it was reached, how many entries it
// claims. Its entries, its next position and its end come as records of
// their own.
struct DirectoryRecord {
  uint64_t offset;
  uint64_t entryCount;
  DirectoryKind kind;  // of the chain it is in: its tags' numbering follows from it
  bool bigTiff;        // laid out as BigTIFF: 8-byte counts, 20-byte entries
};

// What an entry shows below its line.
enum class ShownValues : uint8_t {
  kValues,       // its first values (at most limits::kValueBytesShown bytes of them)
  kNoForm,       // a type with a size but no printed form (type 6, FLOAT)
  kUnknownType,  // a type not known (--full)
  kOutside,      // values that do not all lie in the file (--full)
  kUnread,       // nothing: the reading of its values failed, and problems follow
};

// One entry: its raw fields, where its values are, and the first of them
// decoded into host order.
struct EntryRecord {
  uint64_t pos;
  uint16_t tag;
  uint16_t type;
  uint64_t count;
  unsigned char field[8];  // the value field as it lies in the file
  uint8_t fieldBytes;      // 4, or 8 in a BigTIFF file
  bool full;               // every TIFF 6.0 type is known (--full)
  DirectoryKind kind;      // the directory's, for the tag's numbering
  uint16_t valueSize;      // bytes of one value; 0 for a type not known
  bool valuesInField;
  uint64_t valuesAt;       // where the values lie: the field's position when in it
  ShownValues shown;
  uint16_t shownCount;     // values decoded into `values`
  unsigned char values[limits::kValueBytesShown];
  LaidEntry read;          // the entry as the reader read it: the field's values in host order
};

// Where a directory's next position was read, and the position.
struct NextRecord {
  uint64_t pos;
  uint64_t offset;
};

// How a chain, or the walk outside any chain, ended. Each kind prints one
// line (EndLine); `normal` ends let the check of the first directory run.
enum class EndKind : uint8_t {
  // The ends of a chain.
  kIfdAtZero,         // normal
  kVisitedBefore,     // normal; number: the position reached again
  kCannotReadCount,   // normal unless the system failed a read
  kNoEntries,         // normal
  kTooManyEntries,    // the entry budget is spent (also between chains)
  kCannotReadEntry,
  kDumpentryError,
  kCannotReadNext,    // number: where the next position lies
  // The ends outside any chain.
  kNoMark,
  kNoHeader,
  kNotBigTiff,        // numbers: the offset size and the reserved word
  kPositionsUnread,   // numbers: the pointing entry's tag and its directory
};

struct EndRecord {
  EndKind kind;
  uint64_t numbers[2];
  bool normal;
  bool chainEnd;  // the end of a chain, told by OnChainEnd before OnWalkEnd
  // kCannotReadCount: the directory whose count could not be read, and the
  // kind of its chain (a directory off the chain that is not there).
  uint64_t directory = kNowhere;
  DirectoryKind directoryKind = DirectoryKind::kChain;
};

// The line an end prints, with its line end, in line (at least
// kProblemLineBytes); returns its length.
size_t FormatEnd(const EndRecord& end, char* line);

// The lines both programs print where a chain behind a pointing entry
// begins (the chain from the header has none) and where a directory
// starts: a classic count shows as a signed 16-bit number, as it always has.
void PrintChainStart(const ChainRecord& chain, Output& out);
void PrintDirectoryStart(const DirectoryRecord& directory, Output& out);

// Kinds of regions of the file.
enum class RegionKind : uint8_t {
  kPrefix,     // bytes before the header
  kHeader,
  kDirectory,  // a directory's table: count, entries, next position; only
               // the count's bytes where the count could not be read
  kValues,     // an entry's values that do not fit its value field
  kImage,      // a strip or tile of image data
};

// A range of bytes of the file that the structure claims, in file offsets.
struct Region {
  RegionKind kind;
  uint64_t start;
  uint64_t length;
  uint64_t directory;  // the directory it belongs to; kNowhere for prefix and header
  uint16_t tag;        // the entry it belongs to (values, image data); 0 otherwise
  bool inFile;         // lies wholly inside the file
};

// The text of a kind of region, as the glossary names it.
std::string_view RegionKindName(RegionKind kind);

// A view of the model: what it is handed, in the walk's order. Every
// member does nothing unless a view overrides it.
class StructureView {
 public:
  virtual ~StructureView() = default;

  // A view that wants the strips and tiles of every image says so: finding
  // them reads the whole of their offset and byte-count arrays.
  virtual bool WantsImageData() const { return false; }

  // A view that wants more of an entry's values than the record shows says
  // how many, from the first on (0 for none). The walk then hands them to
  // OnValues in pieces, in order, the record's shown values first, right
  // after the entry and its problems; values outside the file, of a type
  // not known, or past the walk's bound on values read are not handed.
  virtual uint64_t ValuesWanted(const EntryRecord& /*entry*/) const { return 0; }
  // `count` values of the entry from the first-th on, in host order.
  virtual void OnValues(const EntryRecord& /*entry*/, uint64_t /*first*/, const unsigned char* /*values*/,
                        uint32_t /*count*/) {}

  // The file opened (name as given) or not, with the reason's line.
  virtual void OnFile(std::string_view /*name*/) {}
  virtual void OnOpenFailure(std::string_view /*line*/) {}
  // The search ended: where the header starts and what word stopped it.
  virtual void OnSearch(const HeaderRecord& /*header*/) {}
  // The header's mark and version were read.
  virtual void OnHeader(const HeaderRecord& /*header*/) {}
  // The first directory's position was read: the walk begins.
  virtual void OnFirstIfd(const HeaderRecord& /*header*/) {}
  virtual void OnChain(const ChainRecord& /*chain*/) {}
  virtual void OnDirectory(const DirectoryRecord& /*directory*/) {}
  virtual void OnEntry(const EntryRecord& /*entry*/) {}
  // The directory's entries are all handed over; its next position is read
  // after this.
  virtual void OnEntriesEnd(const DirectoryRecord& /*directory*/) {}
  virtual void OnNext(const NextRecord& /*next*/) {}
  // A chain ended (in a chain), or the walk did (outside any).
  virtual void OnChainEnd(const EndRecord& /*end*/) {}
  virtual void OnWalkEnd(const EndRecord& /*end*/) {}
  virtual void OnRegion(const Region& /*region*/) {}
  virtual void OnProblem(const Problem& /*problem*/) {}
  // A view may stop the walk once it has been handed a directory's start,
  // an entry or a next position (a plan that cannot go on, with its own
  // line): the walk then ends at once, with no end record and no OnWalkEnd.
  virtual bool Stopped() const { return false; }
  // The check of the first directory starts, and ends with its status.
  virtual void OnCheckStart() {}
  virtual void OnCheckEnd(int16_t /*status*/) {}
  // The file's run is over, with its exit status.
  virtual void OnFinish(int /*exitStatus*/) {}
};

// Hands every record to each of a few views, in order.
class StructureViews final : public StructureView {
 public:
  static constexpr int kMaxViews = 4;
  void Add(StructureView* view) { views_[count_++] = view; }

  bool WantsImageData() const override {
    for (int i = 0; i < count_; ++i) {
      if (views_[i]->WantsImageData()) return true;
    }
    return false;
  }
  uint64_t ValuesWanted(const EntryRecord& entry) const override {
    uint64_t most = 0;
    for (int i = 0; i < count_; ++i) most = std::max(most, views_[i]->ValuesWanted(entry));
    return most;
  }
  void OnValues(const EntryRecord& entry, uint64_t first, const unsigned char* values, uint32_t count) override {
    for (int i = 0; i < count_; ++i) views_[i]->OnValues(entry, first, values, count);
  }
  void OnFile(std::string_view name) override { Each<&StructureView::OnFile>(name); }
  void OnOpenFailure(std::string_view line) override { Each<&StructureView::OnOpenFailure>(line); }
  void OnSearch(const HeaderRecord& h) override { Each<&StructureView::OnSearch>(h); }
  void OnHeader(const HeaderRecord& h) override { Each<&StructureView::OnHeader>(h); }
  void OnFirstIfd(const HeaderRecord& h) override { Each<&StructureView::OnFirstIfd>(h); }
  void OnChain(const ChainRecord& c) override { Each<&StructureView::OnChain>(c); }
  void OnDirectory(const DirectoryRecord& d) override { Each<&StructureView::OnDirectory>(d); }
  void OnEntry(const EntryRecord& e) override { Each<&StructureView::OnEntry>(e); }
  void OnEntriesEnd(const DirectoryRecord& d) override { Each<&StructureView::OnEntriesEnd>(d); }
  void OnNext(const NextRecord& n) override { Each<&StructureView::OnNext>(n); }
  void OnChainEnd(const EndRecord& e) override { Each<&StructureView::OnChainEnd>(e); }
  void OnWalkEnd(const EndRecord& e) override { Each<&StructureView::OnWalkEnd>(e); }
  void OnRegion(const Region& r) override { Each<&StructureView::OnRegion>(r); }
  void OnProblem(const Problem& p) override { Each<&StructureView::OnProblem>(p); }
  bool Stopped() const override {
    for (int i = 0; i < count_; ++i) {
      if (views_[i]->Stopped()) return true;
    }
    return false;
  }
  void OnCheckStart() override {
    for (int i = 0; i < count_; ++i) views_[i]->OnCheckStart();
  }
  void OnCheckEnd(int16_t status) override { Each<&StructureView::OnCheckEnd>(status); }
  void OnFinish(int exitStatus) override { Each<&StructureView::OnFinish>(exitStatus); }

 private:
  // The member is a constant of the call, so that each is an ordinary
  // virtual call: a problem can be handed over a hundred thousand times.
  template <auto on, class Record>
  void Each(const Record& record) {
    for (int i = 0; i < count_; ++i) (views_[i]->*on)(record);
  }

  StructureView* views_[kMaxViews] = {};
  int count_ = 0;
};
