/*
 * Turns the events of a TIFF walk into findings for --validate. The walker calls ValidateView's
 * On* methods in file order: the search and header first, then per chain its directories, their
 * entries, their value bytes and their regions. ValidateView keeps one open Directory in dir_ and
 * one open Entry inside it, and FinishEntry and FinishDirectory close them; each directory's image
 * checks run when it is closed. Every finding passes through Add, which counts it by severity and
 * caps how many of one rule are shown. Byte regions are recorded as claims so that overlaps can be
 * found, and Finish reports the rest and sets the verdict.
 */
#include "dump/validate_view.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <new>

#include "common/entry_layout.h"
#include "common/field_types.h"
#include "common/limits.h"
#include "common/output.h"
#include "common/sub_directories.h"
#include "common/tiff_tags.h"
#include "common/tiff_types.h"
#include "dump/tag_names.h"
#include "dump/tag_table.h"
#include "dump/validate_directory.h"
#include "dump/validate_image.h"

namespace {

// Per-sample values kept of one field: more than a SHORT SamplesPerPixel
// can ask for are not needed.
constexpr uint64_t kMaxSampleValues = 65536;

// Tags seen in the directory being walked, to find a tag given twice.
std::bitset<65536>& SeenTags() {
  // Shared by every ValidateView. Only a tag's first occurrence sets its bit, and FinishDirectory
  // clears exactly those bits from seenTags, so the set is empty again when the next directory
  // starts.
  static std::bitset<65536> seen;
  return seen;
}

// Chain directories read "ifd 8". Other kinds are shown by their kind name and offset.
std::string DirectoryName(DirectoryKind kind, uint64_t offset) {
  if (kind == DirectoryKind::kChain) return Cat("ifd ", offset);
  return Cat(KindName(kind), " ", offset);
}

// A tag with its name where the table has one: "tag 273 StripOffsets".
std::string TagText(uint16_t tag, DirectoryKind kind) {
  const char* name = EntryName(tag, kind, true);
  // The table's placeholder for an unknown tag is matched by its text, and then only the number is
  // shown, as "tag 65000".
  if (std::strcmp(name, "(no string avail)") == 0) return Cat("tag ", tag);
  return Cat("tag ", tag, " ", name);
}

// The type names of a field's shape: "SHORT or LONG".
std::string TypesText(uint32_t types, bool bigTiff) {
  std::string text;
  // Bit n of types stands for field type n. For example, (1 << SHORT) | (1 << LONG) gives "SHORT
  // or LONG".
  for (uint16_t type = 1; type <= IFD8; ++type) {
    if ((types & (1u << type)) == 0) continue;
    // The 8-byte types are named only for BigTIFF, so a classic file is never told to use them.
    if (!bigTiff && (type == LONG8 || type == SLONG8 || type == IFD8)) continue;
    if (!text.empty()) text += " or ";
    text += TypeName(type);
  }
  return text;
}

bool IsPointerTag(uint16_t tag) {
  // These fields name other directories, so OnEntry checks their type with PositionType instead of
  // the tag table's shape.
  return tag == tags::kSubIfds || tag == tags::kExifIfd || tag == tags::kGpsIfd || tag == tags::kInteroperabilityIfd;
}

bool IsUnsignedType(uint16_t type, bool bigTiff) {
  // LONG8 counts as unsigned only in BigTIFF.
  return type == BYTE || type == SHORT || type == LONG || (bigTiff && type == LONG8);
}

// "YYYY:MM:DD HH:MM:SS" with each number in its range; a date and time
// unknown in whole or in part may be written with blanks for its digits,
// or as zeros, as Exif allows and cameras do.
bool IsDateTime(const unsigned char* text) {
  // A 'd' marks a digit position, and every other character must match exactly.
  static constexpr char kForm[] = "dddd:dd:dd dd:dd:dd";
  bool blanks = false;
  // The caller passes only values whose count is 20, so 19 characters and a NUL are read.
  for (int i = 0; i < 19; ++i) {
    const unsigned char c = text[i];
    if (kForm[i] != 'd') {
      if (c != static_cast<unsigned char>(kForm[i])) return false;
    } else if (c == ' ') {
      blanks = true;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  if (text[19] != 0) return false;
  // Any blank skips the range checks. For example, "2020:  :   00:00:00" passes as it is.
  if (blanks) return true;  // blanks stand for unknown parts, as Exif allows
  const auto number = [text](int at, int width) {
    int n = 0;
    for (int i = 0; i < width; ++i) n = 10 * n + (text[at + i] - '0');
    return n;
  };
  const int month = number(5, 2), day = number(8, 2), hour = number(11, 2), minute = number(14, 2),
            second = number(17, 2);
  // An all-zero date such as "0000:00:00 12:30:00" is taken as unknown, but its time is still
  // checked.
  if (month == 0 && day == 0 && number(0, 4) == 0) return hour <= 23 && minute <= 59 && second <= 60;
  // The day is checked only as 1 to 31, whatever the month, and a second of up to 60 is accepted.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 60;
}

// An ASCII value shown in a finding: quoted, with bytes outside printable
// ASCII as \xNN.
std::string Quoted(const unsigned char* bytes, size_t n) {
  std::string text = "\"";
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = bytes[i];
    // Quote marks and backslashes are escaped as well, so the text stays unambiguous. For example,
    // a quote mark becomes \x22 and byte 0xE9 becomes \xe9.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      text += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text + "\"";
}

}  // namespace

// Reads value number index, with its width taken from type. memcpy avoids unaligned reads. It
// returns false for signed, rational, ASCII and other types, which the callers treat as not
// usable.
bool UnsignedValue(uint16_t type, const unsigned char* values, uint64_t index, uint64_t* value) {
  switch (type) {
    case BYTE: *value = values[index]; return true;
    case SHORT: {
      uint16_t v;
      std::memcpy(&v, values + 2 * index, 2);
      *value = v;
      return true;
    }
    case LONG:
    case IFD: {
      uint32_t v;
      std::memcpy(&v, values + 4 * index, 4);
      *value = v;
      return true;
    }
    case LONG8:
    case IFD8: std::memcpy(value, values + 8 * index, 8); return true;
    default: return false;
  }
}

std::string TypeName(uint16_t type) {
  static constexpr const char* kNames[] = {nullptr,  "BYTE",   "ASCII",  "SHORT",     "LONG",   "RATIONAL", "SBYTE",
                                           "UNDEFINED", "SSHORT", "SLONG", "SRATIONAL", "FLOAT", "DOUBLE",   "IFD",
                                           nullptr,  nullptr,  "LONG8",  "SLONG8",    "IFD8"};
  // The table is indexed by type number, and 14 and 15 are gaps. Unknown types read "type 14".
  if (type < std::size(kNames) && kNames[type] != nullptr) return kNames[type];
  return Cat("type ", type);
}

ImageField* ValidateView::Directory::FieldOf(uint16_t tag) {
  // Maps the tags the image checks use to their ImageField slots. Any other tag gives nullptr and
  // is not kept.
  switch (tag) {
    case tags::kImageWidth: return &width;
    case tags::kImageLength: return &length;
    case tags::kBitsPerSample: return &bits;
    case tags::kCompression: return &compression;
    case tags::kPhotometricInterpretation: return &photometric;
    case tags::kFillOrder: return &fillOrder;
    case tags::kStripOffsets: return &stripOffsets;
    case tags::kSamplesPerPixel: return &samples;
    case tags::kRowsPerStrip: return &rowsPerStrip;
    case tags::kStripByteCounts: return &stripByteCounts;
    case tags::kXResolution: return &xResolution;
    case tags::kYResolution: return &yResolution;
    case tags::kPlanarConfiguration: return &planar;
    case tags::kPredictor: return &predictor;
    case tags::kColorMap: return &colorMap;
    case tags::kTileWidth: return &tileWidth;
    case tags::kTileLength: return &tileLength;
    case tags::kTileOffsets: return &tileOffsets;
    case tags::kTileByteCounts: return &tileByteCounts;
    case tags::kInkSet: return &inkSet;
    case tags::kNumberOfInks: return &numberOfInks;
    case tags::kExtraSamples: return &extraSamples;
    case tags::kSampleFormat: return &sampleFormat;
    case tags::kYCbCrSubSampling: return &subsampling;
    case tags::kReferenceBlackWhite: return &reference;
    default: return nullptr;
  }
}

std::string_view VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kValid: return "valid";
    case Verdict::kNotValid: return "well-formed, not valid";
    case Verdict::kNotWellFormed: return "not well-formed";
  }
  return "";
}

// The place is built in order: the directory (or header, or file), then the tag, then the byte.
// For example: "ifd 8, tag 273 StripOffsets, byte 130".
std::string FindingPlace(const Finding& finding) {
  std::string where;
  const RuleRow& row = RuleOf(finding.rule);
  // Rules up to kIfdNone in the Rule order count as header rules when no directory is given.
  if (finding.directory != kNowhere) {
    where = DirectoryName(finding.kind, finding.directory);
  } else if (finding.inHeader || row.rule <= Rule::kIfdNone) {
    where = "header";
  } else if (finding.pos == kNowhere) {
    where = "file";
  }
  if (finding.tag >= 0) where += Cat(", ", TagText(static_cast<uint16_t>(finding.tag), finding.kind));
  // When nothing comes before it, the comma is left out, giving just "byte 10".
  if (finding.pos != kNowhere) where += Cat(where.empty() ? "" : ", ", "byte ", finding.pos);
  return where;
}

// Prints one line per shown finding, in the order they were added, then one verdict line for the
// file.
void PrintValidation(std::string_view fileName, const Validation& validation) {
  Output& out = Out();
  for (const Finding& finding : validation.findings) {
    const RuleRow& row = RuleOf(finding.rule);
    out.Text(fileName);
    out.Text(": ");
    out.Text(SeverityName(row.severity));
    out.Char(' ');
    out.Text(row.id);
    out.Text(" at ");
    out.Text(FindingPlace(finding));
    out.Text(": ");
    out.Text(finding.text);
    out.Text(" (");
    out.Text(row.source);
    out.Text(")\n");
  }
  out.Text(fileName);
  out.Text(": ");
  out.Text(VerdictText(validation));
  out.Char('\n');
}

std::string VerdictText(const Validation& validation) {
  std::string text(VerdictName(validation.verdict));
  if (validation.verdict != Verdict::kValid) {
    // The counts appear only for a file that is not valid, as in "not well-formed (1 error, 2
    // warnings)". Infos are not shown.
    const auto plural = [](uint64_t n, const char* word) { return Cat(n, " ", word, n == 1 ? "" : "s"); };
    text += Cat(" (", plural(validation.errors, "error"), ", ", plural(validation.warnings, "warning"), ")");
  }
  return text;
}

// shown_ and cut_ hold one counter per rule, indexed by the Rule value. claims_ is sized again in
// OnSearch, once the file size is known.
ValidateView::ValidateView()
    : shown_(Rules().size(), 0), cut_(Rules().size(), 0), claims_(limits::kClaimsBeyondTheFile) {}

ValidateView::~ValidateView() = default;

Finding ValidateView::At(Rule rule, int32_t tag, uint64_t pos, uint64_t length) const {
  Finding finding;
  finding.rule = rule;
  // With no open directory, the finding keeps its default place.
  if (dir_ != nullptr) {
    finding.directory = dir_->offset;
    finding.kind = dir_->kind;
  }
  finding.tag = tag;
  finding.pos = pos;
  finding.length = length;
  return finding;
}

// Every finding is counted, even one that is not shown. Any structure-class error makes the
// verdict "not well-formed".
void ValidateView::Add(Finding finding) {
  const RuleRow& row = RuleOf(finding.rule);
  switch (row.severity) {
    case Severity::kError:
      ++result_.errors;
      if (row.ruleClass == RuleClass::kStructure) structureError_ = true;
      break;
    case Severity::kWarning: ++result_.warnings; break;
    case Severity::kInfo: ++result_.infos; break;
  }
  // This index works only while Rule values are positions in Rules().
  const auto index = static_cast<size_t>(finding.rule);
  // Past kFindingsShownPerRule, findings are only counted in cut_, and Finish reports how many
  // were dropped.
  if (shown_[index] >= limits::kFindingsShownPerRule) {
    ++cut_[index];
    return;
  }
  ++shown_[index];
  result_.findings.push_back(std::move(finding));
}

void ValidateView::OnFile(std::string_view) {}

void ValidateView::OnSearch(const HeaderRecord& header) {
  fileSize_ = header.fileSize;
  tiffStart_ = header.tiffStart;
  // The claim table's capacity grows with the file size. OnSearch must come before any region,
  // since Claim clips regions to fileSize_.
  claims_ = ByteClaims(fileSize_ / limits::kFileBytesPerClaim + limits::kClaimsBeyondTheFile);
}

void ValidateView::OnHeader(const HeaderRecord& header) {
  if (header.tiffStart > 0) {
    Add(At(Rule::kHeaderPrefix, -1, 0, 0));
    result_.findings.back().text = Cat("the header starts at byte ", header.tiffStart, " of the file, not at its first");
  }
  // The version word lies at bytes 2 to 3 of the header.
  if (header.version != 42 && header.version != kBigTiffVersion) {
    Finding f = At(Rule::kHeaderVersion, -1, 2, 2);
    f.text = Cat("the version is ", header.version, ", neither 42 (TIFF) nor 43 (BigTIFF)");
    Add(std::move(f));
  }
}

void ValidateView::OnFirstIfd(const HeaderRecord& header) {
  // Set here, before any entry: OnEntry uses it for the entry size and the highest reachable
  // position.
  bigTiff_ = header.bigTiff;
  if (header.firstIfd == 0) {
    // The first directory's position lies at byte 4 (4 bytes) in classic TIFF, or at byte 8 (8
    // bytes) in BigTIFF.
    Finding f = At(Rule::kIfdNone, -1, header.bigTiff ? 8 : 4, header.bigTiff ? 8 : 4);
    f.text = "the header gives no first directory: its position is 0";
    Add(std::move(f));
  }
}

void ValidateView::OnChain(const ChainRecord& chain) {
  chain_ = chain;
  chainStarted_ = false;
  nextFieldPos_ = kNowhere;
  // The visited set is reset only when the holder or tag changes, so all chains named by one
  // pointer entry share it. OnChainEnd uses it to tell a loop from two chains that meet.
  if (chain.kind != DirectoryKind::kChain && (chain.holder != groupHolder_ || chain.tag != groupTag_)) {
    groupHolder_ = chain.holder;
    groupTag_ = chain.tag;
    groupVisited_ = WideVisitedOffsets();
  }
  if (chain.kind != DirectoryKind::kChain && chain.at == 0) {
    // The finding is placed at the entry in the holding directory, since no directory was reached.
    Finding f = At(Rule::kPointerZero, chain.tag);
    f.directory = chain.holder;
    f.kind = chain.holderKind;
    f.text = "the directory position it gives is 0";
    Add(std::move(f));
  }
}

void ValidateView::OnDirectory(const DirectoryRecord& directory) {
  // Closes the previous directory of the chain, which runs its image checks.
  FinishDirectory(true);
  dir_ = std::make_unique<Directory>();
  Directory& d = *dir_;
  d.offset = directory.offset;
  d.kind = directory.kind;
  d.space = SpaceOf(directory.kind);
  d.image = HoldsImage(directory.kind);
  chainStarted_ = true;
  // The shared set is bounded at kClaimsBeyondTheFile offsets.
  if (chain_.kind != DirectoryKind::kChain && groupVisited_.size() < limits::kClaimsBeyondTheFile) {
    groupVisited_.Insert(directory.offset);
  }
  if (directory.offset % 2 != 0) {
    Finding f = At(Rule::kIfdAlign);
    f.text = Cat("the directory starts at the odd position ", directory.offset);
    Add(std::move(f));
  }
}

// ASCII values are wanted in full so FinishEntry can check every byte. Per-sample fields are
// wanted up to kMaxSampleValues, and only when OnEntry has pointed samples at a vector for this
// same entry.
uint64_t ValidateView::ValuesWanted(const EntryRecord& entry) const {
  if (entry.type == ASCII) return entry.count;
  if (dir_ != nullptr && dir_->entry.samples != nullptr && dir_->entry.pos == entry.pos) {
    return std::min(entry.count, kMaxSampleValues);
  }
  return 0;
}

void ValidateView::OnEntry(const EntryRecord& e) {
  // Runs the previous entry's ASCII checks before its state is overwritten.
  FinishEntry();
  if (dir_ == nullptr) return;
  Directory& d = *dir_;
  Directory::Entry& en = d.entry;
  en = Directory::Entry{};
  en.active = true;
  en.pos = e.pos;
  en.tag = e.tag;
  en.type = e.type;
  en.count = e.count;
  en.valuesAt = e.valuesAt;
  // An entry read partly past the end of the file is its directory's
  // finding (IFD-OUTSIDE), not one of its own.
  const uint64_t entryBytes = bigTiff_ ? kBigTiffLayout.entryBytes : kClassicLayout.entryBytes;
  // The position is checked first, so the subtraction cannot wrap. For example, with tiffStart 0,
  // fileSize 100, pos 90 and 12-byte classic entries: 12 <= 10 fails, so the entry is not in the
  // file.
  en.inFile = tiffStart_ + e.pos <= fileSize_ && entryBytes <= fileSize_ - tiffStart_ - e.pos;
  if (!en.inFile) return;

  // Order, and a tag given twice.
  std::bitset<65536>& seen = SeenTags();
  // A repeat is not added to seenTags again and is not checked for order. lastTag still moves to
  // it.
  if (seen[e.tag]) {
    Finding f = At(Rule::kTagDuplicate, e.tag, e.pos);
    f.text = Cat("tag ", e.tag, " is given a second time in the directory");
    Add(std::move(f));
  } else {
    if (e.tag < d.lastTag) {
      Finding f = At(Rule::kTagOrder, e.tag, e.pos);
      f.text = Cat("tag ", e.tag, " follows tag ", d.lastTag, ": entries must be sorted by tag, ascending");
      Add(std::move(f));
    }
    seen.set(e.tag);
    d.seenTags.push_back(e.tag);
  }
  d.lastTag = e.tag;

  // A valueSize of 0 marks an unknown type. Nothing further about the entry can be placed, so it
  // stops here.
  if (e.valueSize == 0) {
    Finding f = At(Rule::kTypeUnknown, e.tag, e.pos);
    f.text = Cat("type ", e.type, " is not a field type of ", bigTiff_ ? "BigTIFF" : "TIFF 6.0",
                 ": the size of its values, and so where they are, is not known");
    Add(std::move(f));
    return;
  }

  // Where the values lie, and whether a position can reach their end.
  const uint64_t size = e.valueSize;
  const uint64_t reach = bigTiff_ ? UINT64_MAX : uint64_t{UINT32_MAX};
  // The division test keeps count*size from overflowing before the last byte is compared. For
  // example, in classic TIFF 2 LONGs at 0xFFFFFFFC end at 7 bytes past it, while only 3 are
  // reachable, so it overflows.
  if (!e.valuesInField && (e.count > reach / size || e.count * size - 1 > reach - e.valuesAt)) {
    en.overflow = true;
    Finding f = At(Rule::kValueOverflow, e.tag, e.pos);
    f.text = Cat(e.count, " values of ", size, " bytes from position ", e.valuesAt, " end past the last position a ",
                 bigTiff_ ? "BigTIFF" : "TIFF", " file can have");
    Add(std::move(f));
  } else if (!e.valuesInField && e.count > 0 && e.valuesAt % 2 != 0) {
    Finding f = At(Rule::kValueAlign, e.tag, e.valuesAt, e.count * size);
    f.text = Cat("the values start at the odd position ", e.valuesAt);
    Add(std::move(f));
  }

  const TagRow* row = FindTagRow(e.tag, d.space);
  const FieldShape shape = row != nullptr ? row->shape : FieldShape{};
  bool typeFits = true;
  if (d.space == TagSpace::kImage && IsPointerTag(e.tag)) {
    if (!PositionType(e.type, bigTiff_)) {
      typeFits = false;
      Finding f = At(Rule::kPointerType, e.tag, e.pos);
      f.text = Cat("a directory pointer of type ", TypeName(e.type), ", not LONG or IFD",
                   bigTiff_ ? " (or LONG8 or IFD8)" : "", ": the directory it names cannot be followed");
      Add(std::move(f));
    }
  } else if (shape.types != 0 && (shape.types & (1u << e.type)) == 0) {
    typeFits = false;
    // Readers take BYTE, SHORT or LONG for any unsigned integer field.
    const bool unsignedField = (shape.types & ((1u << SHORT) | (1u << LONG))) != 0;
    const bool lenient = unsignedField && IsUnsignedType(e.type, bigTiff_);
    Finding f = At(lenient ? Rule::kTypeWidth : Rule::kTypeWrong, e.tag, e.pos);
    f.text = Cat("type ", TypeName(e.type), " where the field takes ", TypesText(shape.types, bigTiff_));
    Add(std::move(f));
    // A mismatch that is only a width still gives a usable value. Any other wrong type keeps the
    // field from being used.
    typeFits = lenient;
  }

  if (e.count == 0) {
    // Fields with a fixed count rule treat 0 as a wrong count. The others report it as a zero
    // count.
    const bool fixed = shape.count != CountRule::kUnchecked && shape.count != CountRule::kAny;
    Finding f = At(fixed ? Rule::kCountWrong : Rule::kCountZero, e.tag, e.pos);
    f.text = "a count of 0: the entry holds no value";
    Add(std::move(f));
    return;
  }
  bool countFits = true;
  switch (shape.count) {
    case CountRule::kExactly: countFits = e.count == shape.n; break;
    case CountRule::kRange: countFits = e.count >= shape.n && e.count <= shape.max; break;
    // With n = 3, counts 3 and 6 fit and 4 does not.
    case CountRule::kMultipleOf: countFits = e.count >= shape.n && e.count % shape.n == 0; break;
    case CountRule::kPerSample:
      // Counts are kept for comparison with SamplesPerPixel in the image checks. BitsPerSample and
      // SampleFormat are left out here, since their values are collected through samples.
      if (d.image && e.tag != tags::kBitsPerSample && e.tag != tags::kSampleFormat) {
        d.perSample.push_back({e.tag, e.count, e.pos});
      }
      break;
    default: break;
  }
  if (!countFits) {
    // The wanted text is "3", "1 to 3" or "a multiple of 3", depending on the rule.
    std::string wanted = shape.count == CountRule::kExactly ? Cat(shape.n)
                         : shape.count == CountRule::kRange ? Cat(shape.n, " to ", shape.max)
                                                            : Cat("a multiple of ", shape.n);
    Finding f = At(Rule::kCountWrong, e.tag, e.pos);
    f.text = Cat("a count of ", e.count, " where the field takes ", wanted);
    Add(std::move(f));
  }

  if (e.type == ASCII) en.ascii = true;
  if (d.space == TagSpace::kImage && e.type == ASCII &&
      (e.tag == tags::kDateTime || e.tag == tags::kDateTimeOriginal || e.tag == tags::kDateTimeDigitized) && e.shownCount > 0) {
    if (e.count != 20 || !IsDateTime(e.values)) {
      Finding f = At(Rule::kDateTime, e.tag, e.valuesAt, e.count);
      // At most 24 bytes are quoted, which is enough to show a 20-byte value.
      f.text = Cat(Quoted(e.values, std::min<size_t>(e.shownCount, 24)), " is not a date and time of the form ",
                   "\"YYYY:MM:DD HH:MM:SS\" and its NUL (20 bytes)");
      Add(std::move(f));
    }
  }
  if (d.space == TagSpace::kImage && e.type == RATIONAL && e.shownCount > 0 &&
      (e.tag == tags::kXResolution || e.tag == tags::kYResolution || e.tag == tags::kFocalPlaneXResolution ||
       e.tag == tags::kFocalPlaneYResolution)) {
    // A RATIONAL is two LONGs, numerator first. Only the denominator is checked.
    uint32_t numerator, denominator;
    std::memcpy(&numerator, e.values, 4);
    std::memcpy(&denominator, e.values + 4, 4);
    if (denominator == 0) {
      Finding f = At(Rule::kRationalZero, e.tag, e.valuesAt, 8);
      f.text = Cat("the resolution ", numerator, "/0 has a denominator of 0");
      Add(std::move(f));
    }
  }

  // Only directories that hold an image fill the fields that CheckImage reads.
  if (!d.image) return;
  ImageField* field = d.FieldOf(e.tag);
  // The first occurrence is kept, and a repeat was already reported as a duplicate.
  if (field == nullptr || field->present) return;  // a second one is a finding of its own
  field->present = true;
  field->count = e.count;
  field->pos = e.pos;
  field->type = e.type;
  // The value is usable only when the type fits, a value was shown, and the type is unsigned. It
  // holds the first value.
  field->usable = typeFits && e.shownCount > 0 && UnsignedValue(e.type, e.values, 0, &field->value);
  if (e.tag == tags::kYCbCrSubSampling && field->usable && e.shownCount >= 2) {
    // Both of the first two values are kept, since the image checks need a pair.
    UnsignedValue(e.type, e.values, 0, &d.subsamplingValues[0]);
    UnsignedValue(e.type, e.values, 1, &d.subsamplingValues[1]);
  }
  if (field->usable) {
    // Points the entry at the directory's vector, so OnValues appends the values there and
    // ValuesWanted asks for them.
    if (e.tag == tags::kBitsPerSample) en.samples = &d.bitsValues;
    if (e.tag == tags::kSampleFormat) en.samples = &d.formatValues;
    if (e.tag == tags::kExtraSamples) en.samples = &d.extraValues;
  }
}

void ValidateView::OnValues(const EntryRecord& e, uint64_t, const unsigned char* values, uint32_t count) {
  // Values may come in several chunks, and they are matched to the open entry by its position.
  if (dir_ == nullptr || !dir_->entry.active || dir_->entry.pos != e.pos) return;
  Directory::Entry& en = dir_->entry;
  if (en.ascii) {
    for (uint32_t i = 0; i < count; ++i) {
      const unsigned char c = values[i];
      if (c == 0) {
        // A NUL that ends nothing: the value's first byte, or one after a NUL.
        if (en.received == 0 || en.nulRun > 0) ++en.extraNuls;
        if (en.nulRun == 0 && en.received > 0) ++en.strings;
        ++en.nulRun;
      } else {
        en.nulRun = 0;
        // The index of the first byte at or above 0x80 is recorded for the finding.
        if (c >= 0x80 && en.firstHigh == UINT64_MAX) en.firstHigh = en.received;
      }
      en.last = c;
      ++en.received;
    }
    return;
  }
  if (en.samples != nullptr) {
    // Stops at kMaxSampleValues, and any value is clamped to 65535.
    for (uint32_t i = 0; i < count && en.samples->size() < kMaxSampleValues; ++i) {
      uint64_t value;
      // A type that cannot be read as unsigned ends the copy.
      if (!UnsignedValue(e.type, values, i, &value)) return;
      en.samples->push_back(static_cast<uint16_t>(std::min<uint64_t>(value, UINT16_MAX)));
    }
  }
}

void ValidateView::FinishEntry() {
  if (dir_ == nullptr || !dir_->entry.active) return;
  Directory::Entry& en = dir_->entry;
  en.active = false;
  // Only ASCII values are checked here. Values outside the file, or past what a position can
  // reach, were already reported.
  if (!en.ascii || !en.inFile || en.outside || en.overflow) return;
  if (en.received < en.count) {
    // Fewer bytes arrived than the count says. The walker bounded the read, and Finish reports
    // valuesCut_ as a check limit.
    valuesCut_ = true;  // the walk's bound on values read: not checked
    return;
  }
  const int32_t tag = en.tag;
  if (en.last != 0) {
    Finding f = At(Rule::kAsciiNul, tag, en.valuesAt, en.count);
    f.text = "the ASCII value does not end with a NUL byte";
    Add(std::move(f));
  }
  if (en.count > 1 && en.extraNuls > 0) {
    Finding f = At(Rule::kAsciiNuls, tag, en.valuesAt, en.count);
    f.text = Cat("the ASCII value holds ", en.extraNuls,
                 en.extraNuls == 1 ? " NUL that ends no string" : " NULs that end no string",
                 " (an empty string, or padding counted in the count)");
    Add(std::move(f));
  }
  if (en.firstHigh != UINT64_MAX) {
    Finding f = At(Rule::kAscii8Bit, tag, en.valuesAt, en.count);
    f.text = Cat("the ASCII value holds bytes outside 7-bit ASCII, the first its byte ", en.firstHigh);
    Add(std::move(f));
  }
  // A last string without its NUL still counts: "a\0b" holds 2 strings.
  const uint64_t strings = en.strings + (en.last != 0 ? 1 : 0);
  // These two tags hold several strings by design of their fields.
  if (strings > 1 && tag != tags::kInkNames && tag != tags::kGeoAsciiParams) {
    Finding f = At(Rule::kAsciiStrings, tag, en.valuesAt, en.count);
    f.text = Cat("the ASCII value holds ", strings, " strings; many readers show only the first");
    Add(std::move(f));
  }
}

void ValidateView::OnRegion(const Region& region) {
  switch (region.kind) {
    case RegionKind::kPrefix: return;
    case RegionKind::kHeader: Claim(region, ClaimKind::kHeader); return;
    case RegionKind::kDirectory:
      if (dir_ == nullptr) return;
      // tableInFile gates CheckImage when the directory is closed.
      dir_->tableInFile = region.inFile;
      if (!region.inFile) {
        Finding f = At(Rule::kIfdOutside);
        f.text = Cat("the directory's table (", region.length, " bytes at ", dir_->offset,
                     ") runs past the end of the file");
        Add(std::move(f));
      }
      Claim(region, ClaimKind::kDirectory);
      return;
    case RegionKind::kValues:
      if (dir_ != nullptr && dir_->entry.active && !region.inFile && dir_->entry.inFile) {
        Directory::Entry& en = dir_->entry;
        en.outside = true;
        // arrayOutside[0] marks the strip arrays and arrayOutside[1] the tile arrays, for the
        // image checks.
        if (en.tag == tags::kStripOffsets || en.tag == tags::kStripByteCounts) dir_->arrayOutside[0] = true;
        if (en.tag == tags::kTileOffsets || en.tag == tags::kTileByteCounts) dir_->arrayOutside[1] = true;
        // An overflowing entry was already reported in OnEntry.
        if (!en.overflow) {
          Finding f = At(Rule::kValueOutside, en.tag, en.valuesAt, region.length);
          // The size of one value is length over count. The max with 1 keeps the division safe
          // when count is 0.
          f.text = Cat("the values (", en.count, " of ", region.length / std::max<uint64_t>(en.count, 1),
                       " bytes at ", en.valuesAt, ") run past the end of the file (", fileSize_, " bytes)");
          Add(std::move(f));
        }
      }
      if (dir_ != nullptr && dir_->entry.active && !dir_->entry.overflow) Claim(region, ClaimKind::kValues);
      return;
    case RegionKind::kImage:
      // Closes the last entry's ASCII checks before the segments are checked.
      FinishEntry();
      if (dir_ == nullptr) return;
      CheckSegment(region);
      return;
  }
}

void ValidateView::OnNext(const NextRecord& next) {
  // Closes the directory, then records where its next pointer lies and what it names, for
  // OnChainEnd.
  FinishDirectory(true);
  nextFieldPos_ = next.pos;
  nextTarget_ = next.offset;
}

void ValidateView::FinishDirectory(bool entriesComplete) {
  if (dir_ == nullptr) return;
  FinishEntry();
  // With entriesComplete false, the image checks are skipped, since the entries may be cut short.
  if (entriesComplete && dir_->tableInFile && dir_->image) CheckImage();
  std::bitset<65536>& seen = SeenTags();
  // Clearing only the recorded tags is cheaper than clearing all 65536 bits.
  for (const uint16_t tag : dir_->seenTags) seen.reset(tag);
  // The closed directory is remembered so that chain-end findings can be placed at it.
  chainDirectory_ = dir_->offset;
  chainDirectoryKind_ = dir_->kind;
  dir_.reset();
}

void ValidateView::OnChainEnd(const EndRecord& end) {
  // Read before FinishDirectory resets dir_.
  const bool tableOutside = dir_ != nullptr && !dir_->tableInFile;
  // A directory is whole only when the walk stopped at its next pointer.
  const bool entriesComplete = end.kind == EndKind::kCannotReadNext;
  FinishDirectory(entriesComplete);
  // Where the chain went on from: the last directory's next position, or
  // the entry that pointed to the chain.
  Finding from = At(Rule::kIfdLoop);
  // The finding is placed at the last next pointer, else at the entry that named the chain, else
  // at the header's first position.
  if (chainStarted_ && nextFieldPos_ != kNowhere) {
    from.directory = chainDirectory_;
    from.kind = chainDirectoryKind_;
    from.pos = nextFieldPos_;
  } else if (chain_.kind != DirectoryKind::kChain) {
    from.directory = chain_.holder;
    from.kind = chain_.holderKind;
    from.tag = chain_.tag;
  } else {
    from.pos = bigTiff_ ? 8 : 4;  // the header's first position
    from.inHeader = true;
  }
  const uint64_t target = chainStarted_ && nextFieldPos_ != kNowhere ? nextTarget_ : chain_.at;
  switch (end.kind) {
    case EndKind::kIfdAtZero: break;
    case EndKind::kVisitedBefore:
      // A chain whose very first directory was already visited within the same pointer's group is
      // not reported as a loop.
      if (!chainStarted_ && chain_.kind != DirectoryKind::kChain && groupVisited_.Contains(end.numbers[0])) break;
      from.text = Cat("the directory at ", end.numbers[0],
                      " is reached a second time: the directories form a loop, or share a directory");
      Add(std::move(from));
      break;
    case EndKind::kCannotReadCount:
      if (!end.normal) {  // the system failed the read: nothing is known of where the directory lies
        from.rule = Rule::kWalkStopped;
        WalkStopped(end, std::move(from));
        break;
      }
      from.rule = Rule::kIfdOutside;
      from.text = Cat("the directory at ", target, " lies past the end of the file (", fileSize_, " bytes)");
      Add(std::move(from));
      break;
    case EndKind::kNoEntries:
      // A table that runs past the end was already reported as outside the file.
      if (!tableOutside) {
        Finding f = At(Rule::kIfdEmpty);
        f.directory = chainDirectory_;
        f.kind = chainDirectoryKind_;
        f.text = "the directory has no entries";
        Add(std::move(f));
      }
      break;
    case EndKind::kTooManyEntries: WalkLimit(); break;
    default:
      if (!tableOutside) WalkStopped(end, At(Rule::kWalkStopped));
      break;
  }
}

void ValidateView::OnWalkEnd(const EndRecord& end) {
  walkNormal_ = end.normal;
  // Ends that close a chain were handled in OnChainEnd.
  if (end.chainEnd) return;
  Finding f = At(Rule::kHeader);
  switch (end.kind) {
    case EndKind::kNoMark:
      f.text = "no TIFF header: the file holds no byte-order mark II or MM at an even offset";
      Add(std::move(f));
      break;
    case EndKind::kNoHeader:
      f.text = "the header is cut short by the end of the file";
      Add(std::move(f));
      break;
    case EndKind::kNotBigTiff:
      f.rule = Rule::kHeaderBigTiff;
      f.pos = 4;
      f.text = Cat("offset size ", end.numbers[0], " and reserved word ", end.numbers[1],
                   ", where a BigTIFF header has 8 and 0");
      Add(std::move(f));
      break;
    case EndKind::kTooManyEntries: WalkLimit(); break;
    default:
      // A structural error already found would explain the stop, so it is not reported again.
      if (!structureError_) WalkStopped(end, At(Rule::kWalkStopped));
      break;
  }
}

void ValidateView::WalkLimit() {
  Finding f = At(Rule::kWalkLimit);
  f.text = "the directories claim more entries than the file can hold side by side";
  Add(std::move(f));
}

// FormatEnd's line has its last byte dropped. With no place given, the finding goes to the last
// directory.
void ValidateView::WalkStopped(const EndRecord& end, Finding f) {
  char line[kProblemLineBytes];
  const size_t length = FormatEnd(end, line);
  if (f.directory == kNowhere && f.pos == kNowhere) {
    f.directory = chainDirectory_;
    f.kind = chainDirectoryKind_;
  }
  f.text = Cat("the walk stops: ", std::string(line, length > 0 ? length - 1 : 0));
  Add(std::move(f));
}

// The number of the directory being walked in the table of claims' owners,
// given when it first owns a claim; UINT32_MAX when the table is full.
uint32_t ValidateView::DirectoryNumber() {
  // A directory is numbered only when it first owns a stored claim. directories_ and
  // directoryKinds_ stay the same length: if the second push fails, the first is undone, and
  // claimsFull_ stops any further claims.
  if (dir_->number == UINT32_MAX && directories_.size() < UINT32_MAX - 1) {
    try {
      directories_.push_back(dir_->offset);
      directoryKinds_.push_back(dir_->kind);
      dir_->number = static_cast<uint32_t>(directoryKinds_.size() - 1);
    } catch (const std::bad_alloc&) {
      if (directories_.size() > directoryKinds_.size()) directories_.pop_back();
      claimsFull_ = true;  // no memory for more: the rest are not checked
    }
  }
  return dir_->number;
}

void ValidateView::Claim(const Region& region, ClaimKind kind) {
  // Regions that start at or past the end of the file, or that are empty, are not claimed.
  if (claimsFull_ || region.start >= fileSize_ || region.length == 0) return;
  if (kind != ClaimKind::kHeader && dir_ == nullptr) return;
  ::Claim claim{};
  claim.start = region.start;
  // The end is clipped to the file. With fileSize_ 1000, start 990 and length 50, end becomes
  // 1000.
  claim.end = region.length > fileSize_ - region.start ? fileSize_ : region.start + region.length;
  claim.directory = kind == ClaimKind::kImage ? DirectoryNumber() : UINT32_MAX;
  claim.tag = region.tag;
  claim.kind = kind;
  claim.count = 1;
  if (kind == ClaimKind::kImage) {
    // CheckSegment has already advanced segments, so subtracting 1 gives this segment's index.
    claim.first = static_cast<uint32_t>(std::min<uint64_t>(dir_->segments[region.tag == tags::kTileOffsets] - 1, UINT32_MAX));
  }
  // Runs of tables or of strips and tiles are one claim: most claims of a
  // large file end here.
  if (claims_.Extends(claim)) return;
  // Non-image claims get their directory number only once they are stored as new.
  if (kind != ClaimKind::kHeader) claim.directory = DirectoryNumber();
  if (claim.directory == UINT32_MAX && kind != ClaimKind::kHeader) return;
  ::Claim last;
  // An overlap with the last claim is reported now. Any others are found by Sweep in Finish.
  switch (claims_.Add(claim, &last)) {
    case ByteClaims::Added::kSameAsLast: ReportOverlap(claim, last); break;
    case ByteClaims::Added::kFull: claimsFull_ = true; break;
    default: break;
  }
}

// Describes a claim as, for example, "strips 0 to 9 of ifd 8 (…)" or "the table of ifd 8 (…)".
std::string ValidateView::DescribeClaim(const ::Claim& claim) const {
  const std::string bytes = Cat(" (", claim.end - claim.start, " bytes at ", Position(claim.start), ")");
  if (claim.kind == ClaimKind::kHeader) return "the header" + bytes;
  const uint64_t offset = directories_[claim.directory];
  const DirectoryKind kind = directoryKinds_[claim.directory];
  const std::string directory = DirectoryName(kind, offset);
  switch (claim.kind) {
    case ClaimKind::kDirectory:
      if (claim.count > 1) return Cat("the tables of ", directory, " and the ", claim.count - 1, " after it", bytes);
      return Cat("the table of ", directory, bytes);
    case ClaimKind::kValues: return Cat("the values of ", TagText(claim.tag, kind), " of ", directory, bytes);
    default: {
      const char* what = claim.tag == tags::kTileOffsets ? "tile" : "strip";
      if (claim.count == 1) return Cat(what, " ", claim.first, " of ", directory, bytes);
      return Cat(what, "s ", claim.first, " to ", uint64_t{claim.first} + claim.count - 1, " of ", directory, bytes);
    }
  }
}

void ValidateView::ReportOverlap(const ::Claim& later, const ::Claim& earlier) {
  const bool laterImage = later.kind == ClaimKind::kImage, earlierImage = earlier.kind == ClaimKind::kImage;
  const bool same = later.start == earlier.start && later.end == earlier.end;
  // Same bytes for two image claims, or for two value claims, count as shared. Any other overlap
  // that involves image data is a data overlap, and the rest are structural overlaps.
  Rule rule = Rule::kStructOverlap;
  if (same && laterImage && earlierImage) {
    rule = Rule::kSharedData;
  } else if (same && later.kind == ClaimKind::kValues && earlier.kind == ClaimKind::kValues) {
    rule = Rule::kSharedValues;
  } else if (laterImage || earlierImage) {
    rule = Rule::kDataOverlap;
  }
  Finding f;
  f.rule = rule;
  // The finding is placed at the later claim, which is the one met second.
  if (later.directory != UINT32_MAX) {
    f.directory = directories_[later.directory];
    f.kind = directoryKinds_[later.directory];
  }
  if (later.kind == ClaimKind::kValues || later.kind == ClaimKind::kImage) f.tag = later.tag;
  f.pos = Position(later.start);
  f.length = later.end - later.start;
  f.text = Cat(DescribeClaim(later), " and ", DescribeClaim(earlier),
               same ? " lie at the same bytes" : " overlap");
  Add(std::move(f));
}

void ValidateView::CheckSegment(const Region& region) {
  Directory& d = *dir_;
  // The geometry is worked out once, at the directory's first segment, when all its entries have
  // been read.
  if (!d.geometryDone) {
    d.geometry = WorkOutGeometry(d);
    d.geometryDone = true;
  }
  const bool tile = region.tag == tags::kTileOffsets;
  // Strips and tiles are counted separately, in arrival order.
  const uint64_t k = d.segments[tile]++;
  const char* what = tile ? "tile" : "strip";
  const uint64_t pos = Position(region.start);
  // An absent Compression counts as uncompressed. A present but unusable one counts as compressed.
  const bool compressed = d.compression.present && (!d.compression.usable || d.compression.value != 1);
  // A segment at offset 0 is reported and not claimed, so it does not also show up as overlapping
  // the header.
  if (pos == 0) {
    Finding f = At(Rule::kDataZero, region.tag, 0, region.length);
    f.text = Cat(what, " ", k, " is at offset 0, where the header is");
    Add(std::move(f));
  } else {
    Claim(region, ClaimKind::kImage);
  }
  if (region.length == 0 && compressed) {
    Finding f = At(Rule::kDataEmpty, region.tag, pos, 0);
    f.text = Cat(what, " ", k, " holds no bytes");
    Add(std::move(f));
  }
  if (!region.inFile) {
    Finding f = At(Rule::kDataOutside, region.tag, pos, region.length);
    f.text = Cat(what, " ", k, " (", region.length, " bytes at ", pos, ") runs past the end of the file (", fileSize_,
                 " bytes)");
    Add(std::move(f));
  }
  const ImageGeometry& g = d.geometry;
  // Size is compared only for an uncompressed segment of the layout's own kind, whose index the
  // geometry covers.
  if (compressed || !g.sizesKnown || g.tiled != tile || k >= g.perPlane * g.planes) return;
  const uint64_t expected = SegmentBytes(g, k);
  if (region.length == expected) return;
  const bool shorter = region.length < expected;
  Finding f = At(shorter ? Rule::kDataShort : Rule::kDataLong, region.tag, pos, region.length);
  f.text = Cat(what, " ", k, " holds ", region.length, " bytes; uncompressed, its rows take ", shorter ? "" : "only ",
               expected);
  Add(std::move(f));
}

const Validation& ValidateView::Finish(bool readFailed) {
  // The last directory may be cut short, so its image checks are skipped.
  FinishDirectory(false);
  if (readFailed) {
    Finding f = At(Rule::kReadFailed);
    f.text = "the system failed a read of the file: what could not be read was not checked";
    Add(std::move(f));
  }
  // Finds the overlaps that Claim did not see at the time.
  claims_.Sweep([this](const ::Claim& later, const ::Claim& earlier) { ReportOverlap(later, earlier); });
  if (claimsFull_ || valuesCut_) {
    Finding f = At(Rule::kCheckLimit);
    f.text = Cat("the file claims more ", claimsFull_ ? "regions" : "bytes of values",
                 " than the checks hold for a file of its size: the rest is not checked");
    Add(std::move(f));
  }
  // These notes are pushed directly, so they are neither counted nor capped.
  for (size_t i = 0; i < cut_.size(); ++i) {
    if (cut_[i] == 0) continue;
    Finding f;
    f.rule = Rule::kFindingsCut;
    f.text = Cat(cut_[i], " more findings of ", Rules()[i].id, " are counted but not shown");
    result_.findings.push_back(std::move(f));
  }
  // A structural error outranks any other error.
  result_.verdict = structureError_ ? Verdict::kNotWellFormed
                    : result_.errors > 0 ? Verdict::kNotValid
                                         : Verdict::kValid;
  return result_;
}
