#pragma once
// Problems met while a file is read: a failed read, a type not known, a
// warning, a requirement the check finds unmet. Each is a record of its kind
// and its numbers, raised where it happens and handed to whoever listens
// (the walk, which notes where it was and passes it to the views). Its text
// is made in one place, FormatProblem, from the kind: the text view prints
// it, the JSON view writes it as a string, and nothing reads it back.
//
// Until a listener is set, each problem is printed as its line on Out() at
// once, so a routine used on its own (a test of the reads, ifdflip's reads
// of the header) prints what it always printed.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/output.h"

enum class ProblemKind : uint8_t {
  // The located reads.
  kVReadBadWhere,       // "VRead: bad dlWhere"
  kVReadSeek,           // "VRead: fseek error"
  kVReadRead,           // "VRead: fread error"
  kReadDetail,          // " err=%u pos=%lu BytesToRead=%u": status, position, bytes
  kGtDataBadType,       // "GtData: bad dtype"
  kGtDataVRead,         // "GtData: VRead"
  kGtDataBadOrder,      // "GtData: bad byte order: %u": the mark
  kGtDataShort,         // "GtData: fread error": ifdflip's read that found fewer bytes than asked
  kGtHugeDataBadType,   // "GtHugeData: bad dtype"
  kGtHugeDataGtData,    // "GtHugeData: GtData"
  kGtTiffHdrMark,       // "GtTiffHdr: A"
  kGtTiffHdrVersion,    // "GtTiffHdr: AA"
  kGtTiffHdrFirst,      // "GtTiffHdr: B"
  kGtTiffEntryTagType,  // "GtTiffEntry: A"
  kGtTiffEntryField,    // "GtTiffEntry: B"
  kGtTiffEntrySize,     // "GtTiffEntry: GtTiffSizeof"
  kGtBigTiffHdrWords,   // "GtBigTiffHdr: A"
  kGtBigTiffHdrFirst,   // "GtBigTiffHdr: B"
  kSizeRefused,         // "GtTiffSizeof: n=%d": the type, shown as a signed 16-bit number
  kWarning,             // "warning #%u: %s": the status code, with its text when it has one
  // The dump of one entry.
  kDumpVRead,           // "dumpentry: VRead error"
  kDumpSize,            // "dumpentry: GtTiffSizeof error"
  kDumpGtData,          // "dumpentry: GtData error"
  // The second phase: field records, memory blocks, conversions.
  kFillNoBlock,         // "FillTField: h"
  kFillUnread,          // "FillTField: GtHugeData"
  kFillUnknownType,     // "FillTField: unknown type"
  kBlockRefused,        // "GetItLockIt: MMAlloc fail"
  kConvertBadSource,    // "TypeConvert: bad dtype src"
  kConvertSizeInline,   // "TypeConvert: size error A"
  kConvertSizeBlock,    // "TypeConvert: size error B"
  kConvertNoHandle,     // "TypeConvert: null handle"
  kConvertBadTarget,    // "TypeConvert: bad dtype dst"
  kConvertNoBlock,      // "TypeConvert: hDst"
  kConvertNoRule,       // "TypeConvert: type problem. fromtype=%d totype=%d": both types
  // The second phase: the first directory read again.
  kInfoHeader,          // "GtTiffInfo(): can't read header."
  kInfoVersion,         // "GtTiffInfo: wrong version"
  kInfoCount,           // "GtTiffInfo: can't read # of dir entries"
  kInfoEntry,           // "GtTiffInfo: can't read entry."
  kInfoFill,            // "GtTiffInfo: FillTField"
  kInfoFile,            // "GtTiffInfo: NicefyTField"
  kInfoNextOffset,      // "GtTiffInfo: can't read next-IFD-offset"
  kInfoNext,            // "GtTiffInfo: can't read next IFD"
  // The check's unmet requirements: its last line.
  kCheckNoWidth,        // "CheckTiff: no width"
  kCheckNoLength,       // "CheckTiff: no length"
  kCheckZeroWidth,      // "CheckTiff: 0 width"
  kCheckZeroLength,     // "CheckTiff: 0 length"
  kCheckNoOffsets,      // "CheckTiff: no offsets"
  kCheckBits,           // "CheckTiff: bad bitspersample"
  kCheckSamples,        // "CheckTiff: bad spp"
  kCheckPlanar,         // "CheckTiff: bad planar"
  kCheckPhotometric,    // "CheckTiff: unsupported photometricinterp = %u": the value
  kCheckPredictorBits,  // "CheckTiff: horiz diff but bits=%u": the bits per sample
  kCheckPredictor,      // "CheckTiff: unknown predictor"
  kCheckRowsPerStrip,   // "CheckTiff: rps = 0"
  kCheckOffsetCount,    // "CheckTiff: bad num offsets"
  kCheckCountCount,     // "CheckTiff: bad num counts"
};

// Where a problem was met, as the walk knew it: the directory it was in and
// the entry it was reading (kNowhere where there was none).
inline constexpr uint64_t kNowhere = UINT64_MAX;
struct ProblemPlace {
  uint64_t directory = kNowhere;
  uint64_t entry = kNowhere;
};

struct Problem {
  ProblemKind kind;
  uint64_t numbers[3];  // as the kind says; unused ones are 0
  ProblemPlace place;
};

// Whoever listens to the problems of a run. It may fill in the problem's
// place before handing it on.
class ProblemListener {
 public:
  virtual ~ProblemListener() = default;
  virtual void Take(Problem& problem) = 0;
};

// Raises a problem: hands it to the listener, or prints its line.
void Raise(ProblemKind kind, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0);

// Sends every problem raised to *listener while it lives, then to the one
// before it.
class ProblemScope {
 public:
  explicit ProblemScope(ProblemListener* listener);
  ~ProblemScope();
  ProblemScope(const ProblemScope&) = delete;
  ProblemScope& operator=(const ProblemScope&) = delete;

 private:
  ProblemListener* previous_;
};

// The longest line a problem makes, its line end included.
inline constexpr size_t kProblemLineBytes = 160;

// Writes a line made from format: the text as it is but for conversions,
// which take `numbers` in order: %u and %lu (with a width, as in %6llu) as
// unsigned numbers, %d as a signed 16-bit one; %s is `text`. Returns its
// length; line holds at least kProblemLineBytes.
size_t FormatLine(const char* format, const uint64_t* numbers, char* line, std::string_view text = {});

// Writes the problem's line, with its line end, into line (at least
// kProblemLineBytes) and returns its length.
size_t FormatProblem(const Problem& problem, char* line);

// Prints the problem's line on out.
void PrintProblem(const Problem& problem, Output& out);

// True for the lines of an unmet requirement of the check ("CheckTiff: ...").
bool IsUnmetRequirement(ProblemKind kind);
