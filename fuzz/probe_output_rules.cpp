#include "fuzz/probe_output_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>

namespace probe_rules {
namespace {

// The rules, as the failure message names them.
constexpr char kRuleLines[] = "every line is one the manual page describes, where it describes it";
constexpr char kRuleHeader[] = "the header is the first byte-order mark at an even offset";
constexpr char kRulePositions[] =
    "a read at a position inside the file succeeds; a read outside it fails with the lines of a failed read";
constexpr char kRulePhases[] = "the check follows a walk that ended normally, and nothing follows one that failed";
constexpr char kRuleStatus[] =
    "exit status 0 exactly when the walk ended normally and the check printed no line that fails it";
constexpr char kRuleValues[] = "a value line shows the entry's first values, at most 100 bytes of them";
constexpr char kRuleLoops[] = "each directory is shown once; reaching it again ends its chain";
constexpr char kRulePointers[] = "--full follows every directory pointer of the tree, in the order found";
constexpr char kRuleBudget[] = "the walk stops for too many entries only when the file cannot hold them";
constexpr char kRuleFull[] =
    "on a walk of types 2 to 5, no list cut short and no directory pointers, --full prints what the default "
    "mode prints but for tag names the default mode lacks";

// At most this many bytes of an entry's values are shown.
constexpr uint32_t kValueBytesShown = 100;
constexpr size_t kNameColumn = 20;
constexpr std::string_view kUnnamed = "(no string avail)   ";
constexpr std::string_view kBudgetLine = "more entries than the file can hold. quit.";

// Bytes of one value of each type the default mode reads (6 as a 16-bit
// value, 0x8000 as a float); 0 for a type it does not know.
uint32_t DefaultTypeSize(uint32_t type) {
  switch (type) {
    case 1: case 2: return 1;
    case 3: case 6: return 2;
    case 4: case 0x8000: return 4;
    case 5: return 8;
    default: return 0;
  }
}

// The same for --full, which knows the TIFF 6.0 types 1 to 13, and in a
// BigTIFF file LONG8, SLONG8 and IFD8 (16 to 18).
uint32_t FullTypeSize(uint32_t type, bool bigTiff) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    case 16: case 17: case 18: return bigTiff ? 8 : 0;
    default: return 0;
  }
}

// Where things lie in a directory: a classic file's layout, and BigTIFF's.
struct Layout {
  uint32_t countBytes;  // the count of entries
  uint32_t entryBytes;
  uint32_t fieldAt;     // the value field, from the entry's start
  uint32_t fieldBytes;  // and the width of the field, of counts and positions
};
constexpr Layout kClassic{2, 12, 8, 4};
constexpr Layout kBig{8, 20, 12, 8};

// Tags that point to directories where the image numbering holds.
bool IsPointerTag(uint32_t tag) {
  return tag == 330 || tag == 400 || tag == 33424 || tag == 34665 || tag == 34853 || tag == 40965;
}

// The name of the directories an entry points to: by its tag in the image
// numbering, else "private ifd" for an entry of type IFD (or IFD8).
const char* KindOf(uint32_t tag, bool imageTags) {
  if (!imageTags || !IsPointerTag(tag)) return "private ifd";
  switch (tag) {
    case 400: return "GlobalParameters ifd";
    case 33424: return "Kodak ifd";
    case 34665: return "Exif ifd";
    case 34853: return "GPS ifd";
    case 40965: return "Interoperability ifd";
    default: return "SubIFD";
  }
}

// Directories whose entries follow the image numbering.
bool ImageNumbered(const std::string& kind) {
  return kind == "SubIFD" || kind == "Exif ifd" || kind == "GlobalParameters ifd";
}

// Lines that the routines involved in a failed read, or in an unknown
// type, print before the line of the walk that ends the trail.
constexpr std::string_view kTrailLines[] = {"VRead: ",      " err=",         "GtData: ",
                                            "GtHugeData: ", "GtTiffEntry: ", "GtTiffHdr: ",
                                            "GtTiffSizeof: n=", "dumpentry: ", "warning #20: ",
                                            "GtBigTiffHdr: "};
// Lines the check prints.
constexpr std::string_view kCheckLines[] = {
    "warning #",        "CheckTiff: ",   "GtTiffInfo",    "VRead: ",      " err=",
    "GtData: ",         "GtHugeData: ",  "GtTiffEntry: ", "GtTiffHdr: ",  "GtTiffSizeof: n=",
    "FillTField: ",     "GetItLockIt: ", "TypeConvert: ", "GtBigTiffHdr: "};

template <size_t N>
bool StartsWithAny(std::string_view line, const std::string_view (&prefixes)[N]) {
  // Most lines are told apart by their first character, which is cheaper to
  // compare than the whole prefix: an offset-0 directory prints thousands.
  return !line.empty() && std::any_of(prefixes, prefixes + N, [line](std::string_view p) {
    return p[0] == line[0] && line.starts_with(p);
  });
}

// The check's lines that end it with a failure: a requirement not met, or a
// first directory that cannot be read again.
bool FailsCheck(std::string_view line) {
  if (line.empty() || (line[0] != 'C' && line[0] != 'G')) return false;
  return line.starts_with("CheckTiff: ") || line == "GtTiffInfo(): can't read header." ||
         line == "GtTiffInfo: wrong version" || line == "GtTiffInfo: can't read # of dir entries" ||
         line == "GtTiffInfo: can't read next-IFD-offset" || line == "GtTiffInfo: can't read next IFD";
}

std::string Number(uint64_t value) { return std::to_string(value); }

// "%6lu": right-aligned in six columns, or wider.
std::string PositionColumn(uint64_t pos) {
  std::string digits = Number(pos);
  return std::string(digits.size() < 6 ? 6 - digits.size() : 0, ' ') + digits;
}

// A line as it can be shown on one line of a message.
std::string Shown(std::string_view text) {
  std::string shown = "\"";
  for (unsigned char c : text.substr(0, 200)) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      shown += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    }
  }
  return shown + (text.size() > 200 ? "\"..." : "\"");
}

[[noreturn]] void Broken(const char* rule, const std::string& detail) {
  std::fprintf(stderr, "ifdprobe broke a rule: %s\n  %s\n", rule, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// Small parsers over the front of a line; each takes what it reads.
bool TakeText(std::string_view* s, std::string_view text) {
  if (!s->starts_with(text)) return false;
  s->remove_prefix(text.size());
  return true;
}

// A decimal number as printf prints one: no sign, no leading zero.
bool TakeUnsigned(std::string_view* s, uint64_t max, uint64_t* value) {
  size_t n = 0;
  while (n < s->size() && n < 20 && (*s)[n] >= '0' && (*s)[n] <= '9') ++n;
  if (n == 0 || (n > 1 && (*s)[0] == '0')) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t digit = static_cast<uint64_t>((*s)[i] - '0');
    if (v > (max - digit) / 10) return false;
    v = v * 10 + digit;
  }
  s->remove_prefix(n);
  *value = v;
  return true;
}

bool TakeSigned(std::string_view* s, int64_t min, int64_t max, int64_t* value) {
  const bool negative = TakeText(s, "-");
  uint64_t magnitude;
  if (!TakeUnsigned(s, negative ? static_cast<uint64_t>(-(min + 1)) + 1 : static_cast<uint64_t>(max), &magnitude)) {
    return false;
  }
  if (negative && magnitude == 0) return false;
  *value = negative ? -static_cast<int64_t>(magnitude - 1) - 1 : static_cast<int64_t>(magnitude);
  return true;
}

// A number right-aligned in `width` columns, or wider.
bool TakePadded(std::string_view* s, int width, uint64_t max, uint64_t* value) {
  size_t spaces = 0;
  while (spaces < s->size() && (*s)[spaces] == ' ') ++spaces;
  std::string_view rest = s->substr(spaces);
  const size_t before = rest.size();
  if (!TakeUnsigned(&rest, max, value)) return false;
  const size_t digits = before - rest.size();
  if (digits < static_cast<size_t>(width) ? spaces + digits != static_cast<size_t>(width) : spaces != 0) return false;
  *s = rest;
  return true;
}

struct Pointer {
  uint32_t tag;
  std::string kind;  // of the directories it points to
  uint64_t holder;  // the directory that holds the entry
  uint64_t count;   // positions it gives
  uint64_t first;   // the first position
  uint64_t at;      // where the positions lie
  uint32_t width;   // bytes of one position
};

class Reader {
 public:
  Reader(const Run& run, std::span<const uint8_t> file, std::string_view path)
      : text_(run.text), status_(run.status), full_(run.full), file_(file), path_(path) {}

  DefaultWalk Check() {
    if (status_ != 0 && status_ != 1) Fail(kRuleStatus, "status " + std::to_string(status_) + " on a file that opens");
    if (Header()) {
      bool normal = Chain(firstIfd_, true);
      if (normal && full_) normal = FollowPointers();
      if (normal) CheckPhase();
    }
    // --full never reads at a classic position whose sum with the header's
    // start passes 2^32, where the default mode reads round to before the
    // header.
    if (wrapped_) walk_.plain = false;
    return walk_;
  }

 private:
  // --- reading the text

  [[noreturn]] void Fail(const char* rule, const std::string& detail) {
    Broken(rule, std::string(full_ ? "with --full, " : "") + detail + "; line " + Number(lineNo_) + ": " +
                     Shown(line_));
  }

  bool AtEnd() const { return at_ == text_.size(); }

  std::string_view Line() {
    if (AtEnd()) {
      line_ = {};
      Fail(kRuleLines, "the text ends where a line was to follow");
    }
    const size_t end = text_.find('\n', at_);
    if (end == std::string_view::npos) {
      line_ = text_.substr(at_);
      Fail(kRuleLines, "the text ends without a line feed");
    }
    line_ = text_.substr(at_, end - at_);
    lineStart_ = at_;
    at_ = end + 1;
    ++lineNo_;
    return line_;
  }

  std::string_view Peek() const {
    const size_t end = text_.find('\n', at_);
    return end == std::string_view::npos ? text_.substr(at_) : text_.substr(at_, end - at_);
  }

  // Fails for a line that is not what was expected, naming the rule the
  // line shows broken where it shows one.
  [[noreturn]] void Unexpected(const std::string& expected) {
    if (line_.starts_with("VRead: ")) Fail(kRulePositions, "a read inside the file failed; expected " + expected);
    if (line_.ends_with("visited before. quit.")) Fail(kRuleLoops, "expected " + expected);
    Fail(kRuleLines, "expected " + expected);
  }

  void ExpectLine(std::string_view expected, const char* rule = kRuleLines) {
    if (Line() != expected) {
      if (rule == kRuleLines) Unexpected(Shown(expected));
      Fail(rule, "expected " + Shown(expected));
    }
  }

  // The lines of a read at a position outside the file: VRead's line first,
  // then those of each routine involved, then `last`.
  void FailedRead(const std::string& last) {
    if (!Line().starts_with("VRead: ")) {
      Fail(kRulePositions, "a read outside the file did not fail; expected the lines of a failed read, then " +
                               Shown(last));
    }
    while (Line() != last) {
      if (!StartsWithAny(line_, kTrailLines)) Fail(kRuleLines, "expected a line of a failed read, or " + Shown(last));
    }
  }

  // The lines of an entry whose type the mode does not know.
  void UnknownType(const std::string& last) {
    if (!Line().starts_with("GtTiffSizeof: n=")) Unexpected("the line of an unknown type");
    while (Line() != last) {
      if (!StartsWithAny(line_, kTrailLines)) Fail(kRuleLines, "expected a line of an unknown type, or " + Shown(last));
    }
  }

  // A walk that ended in failure: its last line ends the text.
  bool FailedWalk() {
    if (!AtEnd()) {
      Line();
      Fail(kRulePhases, "a line follows the last line of a walk that failed");
    }
    if (status_ != 1) Fail(kRuleStatus, "status " + std::to_string(status_) + " after a walk that failed");
    return false;
  }

  // --- the file

  // Whether a read at pos succeeds: the position is counted from the
  // header; in a classic file the sum wraps at 32 bits and from 2 GiB on it
  // cannot be reached, in a BigTIFF file it is a 64-bit position; a read
  // succeeds when at least its first byte lies in the file (the rest is
  // then zero-filled).
  // --full never reads where the classic sum wrapped.
  bool Readable(uint64_t pos) const {
    if (big_) return pos < file_.size() - tiffStart_;
    if (uint64_t{tiffStart_} + static_cast<uint32_t>(pos) > UINT32_MAX) wrapped_ = true;
    if (full_ && uint64_t{tiffStart_} + static_cast<uint32_t>(pos) > UINT32_MAX) return false;
    const uint32_t absolute = tiffStart_ + static_cast<uint32_t>(pos);
    return static_cast<int32_t>(absolute) >= 0 && absolute < file_.size();
  }

  // --full: whether all `count` values of `size` bytes at pos lie in the
  // file, their end below 2^32 in a classic file.
  bool AllInFile(uint64_t pos, uint64_t count, uint64_t size) const {
    const uint64_t positionEnd = big_ ? UINT64_MAX : uint64_t{UINT32_MAX} + 1;
    if (count > positionEnd / size || pos > positionEnd - count * size) return false;
    return pos + count * size <= file_.size() - tiffStart_;
  }

  // A position as the program forms it: in 32 bits in a classic file.
  uint64_t Position(uint64_t pos) const { return big_ ? pos : static_cast<uint32_t>(pos); }

  // The number of `width` bytes at pos in the file's order, bytes past the
  // end of the file read as zeros.
  uint64_t FileNumber(uint64_t pos, uint32_t width) const {
    uint64_t value = 0;
    // A classic read starts at the 32-bit sum of the header's start and the
    // position, as the program forms it, and goes on from there.
    const uint64_t start = big_ ? tiffStart_ + pos : static_cast<uint32_t>(tiffStart_ + static_cast<uint32_t>(pos));
    for (uint32_t i = 0; i < width; ++i) {
      const uint64_t absolute = start + (bigEndian_ ? i : width - 1 - i);
      value = value << 8 | (absolute < file_.size() ? file_[absolute] : 0);
    }
    return value;
  }

  // A value field, printed as its bytes read little-endian, in the file's
  // order.
  uint64_t FieldValue(uint64_t printed) const {
    if (!bigEndian_) return printed;
    return big_ ? __builtin_bswap64(printed) : __builtin_bswap32(static_cast<uint32_t>(printed));
  }

  // --- the lines of the walk

  bool Header() {
    ExpectLine("FILE: " + std::string(path_));
    std::string_view s = Line();
    uint64_t tiffStart, word;
    if (!TakeText(&s, "TiffStart=") || !TakeUnsigned(&s, UINT32_MAX, &tiffStart) || !s.empty()) {
      Unexpected("TiffStart=n");
    }
    s = Line();
    if (!TakeText(&s, "ByteOrder=") || s.empty() || s.size() > 4 ||
        s.find_first_not_of("0123456789abcdef") != std::string_view::npos || (s.size() > 1 && s[0] == '0')) {
      Unexpected("ByteOrder=hex");
    }
    word = std::stoul(std::string(s), nullptr, 16);

    size_t mark = 0;
    while (mark + 1 < file_.size() && !(file_[mark] == file_[mark + 1] && (file_[mark] == 'I' || file_[mark] == 'M'))) {
      mark += 2;
    }
    if (mark + 1 >= file_.size()) {
      if (Line() != "can't find ByteOrder") Fail(kRuleHeader, "a file without a byte-order mark");
      return FailedWalk();
    }
    bigEndian_ = file_[mark] == 'M';
    if (tiffStart != mark || word != (bigEndian_ ? 0x4d4du : 0x4949u)) {
      Fail(kRuleHeader, "the first mark is at " + Number(mark) + ", " + (bigEndian_ ? "MM" : "II"));
    }
    tiffStart_ = static_cast<uint32_t>(tiffStart);

    if (!Readable(2) || !Readable(4)) {
      FailedRead("can't read header");
      return FailedWalk();
    }
    ExpectLine(bigEndian_ ? "     0  ByteOrder = MOTOROLATIFF" : "     0  ByteOrder = INTELTIFF");
    s = Line();
    int64_t version;
    if (!TakeText(&s, "     2  Version = ") || !TakeSigned(&s, INT16_MIN, INT16_MAX, &version) || !s.empty()) {
      Unexpected("the version");
    }
    version_ = version;
    // Version 43 is BigTIFF to --full, but only with an offset size of 8
    // and a reserved word of 0; the default mode reads it as a classic file.
    if (!full_ && version_ == 43) walk_.plain = false;
    if (full_ && version_ == 43) {
      const uint64_t offsetSize = FileNumber(4, 2), reserved = FileNumber(6, 2);
      if (offsetSize != 8 || reserved != 0) {
        ExpectLine("not a BigTIFF header: offset size " + Number(offsetSize) + ", reserved " + Number(reserved));
        return FailedWalk();
      }
      big_ = true;
      layout_ = kBig;
      if (!Readable(8)) {
        FailedRead("can't read header");
        return FailedWalk();
      }
      ExpectLine("     4  OffsetSize = 8");
      ExpectLine("     8  IfdOffset = " + Number(FileNumber(8, 8)));
      firstIfd_ = FileNumber(8, 8);
      return true;
    }
    s = Line();
    uint64_t firstIfd;
    if (!TakeText(&s, "     4  IfdOffset = ") || !TakeUnsigned(&s, UINT32_MAX, &firstIfd) || !s.empty()) {
      Unexpected("the first directory's position");
    }
    firstIfd_ = static_cast<uint32_t>(firstIfd);
    // A first directory at 0 is not walked, but the check reads it, and
    // --full's check passes over the types it keeps no field in.
    if (firstIfd_ == 0) walk_.plain = false;
    return true;
  }

  // One chain of directories from pos; false when the walk failed in it.
  // imageTags: its entries are numbered as an image's (not GPS or
  // Interoperability tags), so --full follows their pointers.
  bool Chain(uint64_t pos, bool imageTags) {
    for (;;) {
      if (pos == 0) {
        ExpectLine("ifd at 0. quit.");
        return true;
      }
      if (visited_.contains(pos)) {
        ExpectLine("ifd at " + Number(pos) + " visited before. quit.", kRuleLoops);
        return true;
      }
      if (!Readable(pos)) {
        // The end of the file ends the chain normally.
        FailedRead("can't read # of entries");
        return true;
      }
      ExpectLine("");
      std::string_view s = Line();
      uint64_t at, count;
      int64_t signedCount;
      // A classic count shows as a signed 16-bit number, a BigTIFF one as it is.
      if (!TakePadded(&s, 6, big_ ? UINT64_MAX : UINT32_MAX, &at) || !TakeText(&s, "  Entries = ") ||
          !(big_ ? TakeUnsigned(&s, UINT64_MAX, &count) : TakeSigned(&s, INT16_MIN, INT16_MAX, &signedCount)) ||
          !s.empty()) {
        Unexpected(PositionColumn(pos) + "  Entries = n");
      }
      if (!big_) count = static_cast<uint16_t>(signedCount);
      if (count != FileNumber(pos, layout_.countBytes)) {
        Fail(kRuleLines, "the directory at " + Number(pos) + " shown with a count the file does not hold");
      }
      if (at != pos) Fail(kRuleLines, "a directory at " + Number(pos) + " shown at another position");
      visited_.insert(pos);
      if (count == 0) {
        ExpectLine("number of entries is 0. quit.");
        return true;
      }
      claimed_ = count > UINT64_MAX - claimed_ ? UINT64_MAX : claimed_ + count;
      if (Peek() == kBudgetLine) return BudgetSpent();

      uint64_t entryPos = Position(pos + layout_.countBytes);  // formed like the program's positions
      for (uint64_t i = 0; i < count; ++i, entryPos = Position(entryPos + layout_.entryBytes)) {
        if (!Entry(entryPos, pos, imageTags)) return false;
      }
      if (!Readable(entryPos)) {
        FailedRead(PositionColumn(entryPos) + "  can't read location of the next ifd");
        return FailedWalk();
      }
      s = Line();
      uint64_t nextIfd;
      if (!TakeText(&s, PositionColumn(entryPos) + "  next ifd at ") ||
          !TakeUnsigned(&s, big_ ? UINT64_MAX : UINT32_MAX, &nextIfd) || !s.empty()) {
        Unexpected(PositionColumn(entryPos) + "  next ifd at n");
      }
      pos = nextIfd;
    }
  }

  bool BudgetSpent() {
    Line();
    const uint64_t room = (file_.size() - tiffStart_) / layout_.entryBytes;
    if (claimed_ <= room) {
      Fail(kRuleBudget, Number(claimed_) + " entries claimed where the file holds " + Number(room));
    }
    return FailedWalk();
  }

  // One entry at entryPos and its values; false when the walk failed there.
  bool Entry(uint64_t entryPos, uint64_t holder, bool imageTags) {
    // A BigTIFF entry is read whole, its value field too, before any line.
    if (!Readable(entryPos) || !Readable(entryPos + 4) || (big_ && !Readable(entryPos + layout_.fieldAt))) {
      FailedRead("can't read entry");
      return FailedWalk();
    }
    if (!full_ && bigEndian_ && Peek().starts_with("GtTiffSizeof: n=")) {
      walk_.plain = false;
      UnknownType("can't read entry");
      return FailedWalk();
    }
    if (!Readable(Position(entryPos + layout_.fieldAt))) {
      FailedRead("dumpentry error");
      return FailedWalk();
    }

    std::string_view s = Line();
    uint64_t at, tag, type, count, field = 0;
    std::string_view name;
    const uint64_t maxPosition = big_ ? UINT64_MAX : UINT32_MAX;
    bool ok = TakePadded(&s, 6, maxPosition, &at) && TakeText(&s, "  tag=") && TakePadded(&s, 5, UINT16_MAX, &tag) &&
              TakeText(&s, " [") && s.size() > kNameColumn;
    if (ok) {
      name = s.substr(0, kNameColumn);
      s.remove_prefix(kNameColumn);
      ok = TakeText(&s, "] type=") && TakeUnsigned(&s, UINT16_MAX, &type) && TakeText(&s, " length=") &&
           TakeUnsigned(&s, maxPosition, &count) && TakeText(&s, " val=0x") && s.size() == 2 * layout_.fieldBytes &&
           s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    }
    if (!ok) Unexpected("an entry at " + Number(entryPos));
    field = std::stoull(std::string(s), nullptr, 16);
    if (at != entryPos) Fail(kRuleLines, "the entry at " + Number(entryPos) + " shown at another position");

    const uint32_t size =
        full_ ? FullTypeSize(static_cast<uint32_t>(type), big_) : DefaultTypeSize(static_cast<uint32_t>(type));
    if (!full_) {
      if (name == kUnnamed) walk_.unnamedColumns.push_back(lineStart_ + static_cast<size_t>(name.data() - line_.data()));
      // --full writes bytes with 0x and marks a list cut short.
      if (type < 2 || type > 5 || count * size > UINT32_MAX || count > kValueBytesShown / size ||
          IsPointerTag(static_cast<uint32_t>(tag))) {
        walk_.plain = false;
      }
    }
    if (size == 0) {
      if (full_) {
        ExpectLine("values of type " + Number(type) + " cannot be shown");
        return true;
      }
      UnknownType("dumpentry error");
      return FailedWalk();
    }

    // Values that fit lie in the value field; the default mode takes their
    // size modulo 2^32, --full does not.
    const bool inField =
        full_ ? count <= layout_.fieldBytes / size : static_cast<uint32_t>(count * size) <= layout_.fieldBytes;
    const uint64_t fieldPos = Position(entryPos + layout_.fieldAt);
    const uint64_t valuesAt = inField ? fieldPos : FieldValue(field);
    // --full shows a note instead of values that do not all lie in the
    // file, where the default mode shows what it can read of them.
    if (!full_ && !inField && !AllInFile(valuesAt, count, size)) walk_.plain = false;
    if (full_ && !inField && !AllInFile(valuesAt, count, size)) {
      ExpectLine("values at " + Number(valuesAt) + " lie outside the file");
    } else {
      const uint32_t shown = static_cast<uint32_t>(std::min<uint64_t>(count, kValueBytesShown / size));
      if (shown > 0 && !Readable(valuesAt)) {
        FailedRead("dumpentry error");
        return FailedWalk();
      }
      ValueLine(static_cast<uint32_t>(type), shown, count - shown, valuesAt);
    }

    const bool positions = type == 4 || type == 13 || (big_ && (type == 16 || type == 18));
    const bool directoryType = type == 13 || (big_ && type == 18);
    const bool byTag = imageTags && IsPointerTag(static_cast<uint32_t>(tag));
    if (full_ && (byTag || directoryType) && positions && count > 0) {
      const uint32_t width = type == 4 || type == 13 ? 4 : 8;
      pointers_.push_back({static_cast<uint32_t>(tag), KindOf(static_cast<uint32_t>(tag), byTag), holder, count,
                           FileNumber(fieldPos, width),
                           count <= layout_.fieldBytes / width ? fieldPos : FieldValue(field), width});
    }
    return true;
  }

  // --full's mark at the end of a list that leaves values out; none
  // without --full or when nothing is left out.
  std::string CutMark(uint64_t leftOut) const {
    if (!full_ || leftOut == 0) return "";
    return "(" + Number(leftOut) + (leftOut == 1 ? " value left out)" : " values left out)");
  }

  // The line of `shown` values of `type` that lie at valuesAt, of which
  // leftOut more are not shown.
  void ValueLine(uint32_t type, uint32_t shown, uint64_t leftOut, uint64_t valuesAt) {
    if (!full_ && (type == 6 || type == 0x8000)) {
      ExpectLine("dumpentry: can't get here");
      return;
    }
    if (type == 2) {
      // Text up to its first zero byte, or up to the end of the file, which
      // reads as zeros; no line at all for an empty ASCII entry.
      if (shown == 0) return;
      // Read where the program reads (in a classic file, at the 32-bit sum
      // of the header's start and the position); values that begin past
      // the end show as no text at all.
      const uint64_t start =
          big_ ? tiffStart_ + valuesAt : static_cast<uint32_t>(tiffStart_ + static_cast<uint32_t>(valuesAt));
      const uint64_t absolute = std::min<uint64_t>(start, file_.size());
      std::string_view bytes(reinterpret_cast<const char*>(file_.data()) + absolute,
                             std::min<size_t>(shown, file_.size() - absolute));
      bytes = bytes.substr(0, bytes.find('\0'));
      const std::string mark = CutMark(leftOut);
      const std::string expected = std::string(bytes) + (mark.empty() ? "" : " " + mark) + "\n";
      if (text_.substr(at_, expected.size()) != expected) {
        Line();
        Fail(kRuleValues, "expected the text " + Shown(bytes));
      }
      for (char c : expected) lineNo_ += c == '\n';
      at_ += expected.size();
      return;
    }

    std::string_view s = Line();
    const std::string mark = CutMark(leftOut);
    if ((type == 1 || type == 7) && !full_) {
      // Each byte in hexadecimal, without leading zeros and without blanks.
      if (s.find_first_not_of("0123456789abcdef") != std::string_view::npos || s.size() < shown || s.size() > 2 * shown) {
        Fail(kRuleValues, Number(shown) + " bytes in hexadecimal");
      }
      return;
    }
    if (type == 1 || type == 7) {
      // --full: each byte as 0x and two digits, followed by a blank.
      for (uint32_t i = 0; i < shown; ++i) {
        if (s.size() < 5 || s.substr(0, 2) != "0x" || s.substr(2, 2).find_first_not_of("0123456789abcdef") != std::string_view::npos ||
            s[4] != ' ') {
          Fail(kRuleValues, Number(shown) + " bytes, each as 0x and two hexadecimal digits and a blank");
        }
        s.remove_prefix(5);
      }
      if (s != mark) Fail(kRuleValues, "the bytes end with " + Shown(mark));
      return;
    }
    const uint32_t tokens = type == 5 || type == 10 ? 2 * shown : shown;
    for (uint32_t i = 0; i < tokens; ++i) {
      const size_t blank = s.find(' ');
      if (blank == std::string_view::npos) Fail(kRuleValues, Number(tokens) + " numbers, each followed by a blank");
      std::string_view token = s.substr(0, blank);
      s.remove_prefix(blank + 1);
      uint64_t u;
      int64_t v;
      bool ok;
      switch (type) {
        case 3: ok = TakeUnsigned(&token, UINT16_MAX, &u); break;
        case 4: case 5: case 13: ok = TakeUnsigned(&token, UINT32_MAX, &u); break;
        case 6: ok = TakeSigned(&token, INT8_MIN, INT8_MAX, &v); break;
        case 8: ok = TakeSigned(&token, INT16_MIN, INT16_MAX, &v); break;
        case 9: case 10: ok = TakeSigned(&token, INT32_MIN, INT32_MAX, &v); break;
        case 16: case 18: ok = TakeUnsigned(&token, UINT64_MAX, &u); break;
        case 17: ok = TakeSigned(&token, INT64_MIN, INT64_MAX, &v); break;
        default:  // 11, 12: the shortest form that reads back the same
          ok = token == "nan" || token == "-nan" || token == "inf" || token == "-inf" ||
               (!token.empty() && token.find_first_not_of("0123456789.e+-") == std::string_view::npos);
          token = {};
          break;
      }
      if (!ok || !token.empty()) Fail(kRuleValues, "value " + Number(i + 1) + " is no number of type " + Number(type));
    }
    if (s != mark) Fail(kRuleValues, mark.empty() ? "more than " + Number(tokens) + " numbers" : "the numbers end with " + Shown(mark));
  }

  // --full: the directories that pointer entries give, each followed by its
  // chain, in the order the entries were shown (those found in them last).
  bool FollowPointers() {
    for (size_t q = 0; q < pointers_.size(); ++q) {
      const Pointer p = pointers_[q];
      for (uint64_t i = 0; i < p.count; ++i) {
        // Where the positions are read, a first one outside the file fails
        // the read; one later in a read cut short by the end reads as 0.
        const bool positionInFile = p.count == 1 || Readable(Position(p.at + p.width * i));
        if (!positionInFile && (i == 0 || Peek().starts_with("VRead: "))) {
          FailedRead("can't read the positions given by tag " + Number(p.tag) + " in the ifd at " + Number(p.holder));
          return FailedWalk();
        }
        if (positionInFile && Peek().starts_with("VRead: ")) {
          Line();
          Fail(kRulePositions, "the positions given by tag " + Number(p.tag) + " lie in the file, yet their read failed");
        }
        ++claimed_;
        if (Peek() == kBudgetLine) return BudgetSpent();
        const std::string expected = p.kind + " at ";
        const std::string from = ", from tag " + Number(p.tag) + " in the ifd at " + Number(p.holder);
        if (Line() != "") Fail(kRulePointers, "expected an empty line, then " + Shown(expected + "n" + from));
        std::string_view s = Line();
        uint64_t target;
        if (!TakeText(&s, expected) || !TakeUnsigned(&s, big_ ? UINT64_MAX : UINT32_MAX, &target) || s != from ||
            (p.count == 1 && target != p.first) || (!positionInFile && target != 0)) {
          Fail(kRulePointers, "expected " + Shown(expected + (p.count == 1 ? Number(p.first) : "n") + from));
        }
        if (!Chain(target, ImageNumbered(p.kind))) return false;
      }
    }
    return true;
  }

  // The check, after the walk ended normally: two empty lines, then lines of
  // the check only, the last of them the first that fails it, if any.
  void CheckPhase() {
    if (AtEnd() || Peek() != "") {
      if (!AtEnd()) Line();
      Fail(kRulePhases, "an empty line and the check follow a walk that ended normally");
    }
    ExpectLine("", kRulePhases);
    ExpectLine("", kRulePhases);
    const size_t checkStart = at_;
    bool failed = false;
    while (!AtEnd()) {
      if (!StartsWithAny(Line(), kCheckLines)) Fail(kRuleLines, "a line of the check");
      if (FailsCheck(line_)) {
        failed = true;
        if (!AtEnd()) {
          Line();
          Fail(kRuleLines, "a line after the one that failed the check");
        }
      }
    }
    // The check reads the header the walk read: the version decides (43
    // for a BigTIFF file).
    if ((version_ != (big_ ? 43 : 42)) != (text_.substr(checkStart) == "GtTiffInfo: wrong version\n")) {
      Fail(kRuleLines, "\"GtTiffInfo: wrong version\" alone exactly when the version is not 42 (43 for BigTIFF)");
    }
    if ((status_ == 0) == failed) {
      Fail(kRuleStatus, "status " + std::to_string(status_) + (failed ? " with" : " without") + " a line that fails the check");
    }
  }

  std::string_view text_;
  int status_;
  bool full_;
  std::span<const uint8_t> file_;
  std::string_view path_;

  size_t at_ = 0;         // where the next line starts
  size_t lineStart_ = 0;  // where line_ starts
  size_t lineNo_ = 0;
  std::string_view line_;

  uint32_t tiffStart_ = 0;
  bool bigEndian_ = false;
  bool big_ = false;  // a BigTIFF file read as one (--full)
  Layout layout_ = kClassic;
  int64_t version_ = 0;
  uint64_t firstIfd_ = 0;
  std::unordered_set<uint64_t> visited_;
  uint64_t claimed_ = 0;  // entries and pointer positions the walk has taken on
  std::vector<Pointer> pointers_;
  DefaultWalk walk_;
  mutable bool wrapped_ = false;  // a read's position wrapped past 2^32
};

}  // namespace

DefaultWalk CheckRun(const Run& run, std::span<const uint8_t> file, std::string_view path) {
  return Reader(run, file, path).Check();
}

void CheckFullMatchesDefault(const DefaultWalk& walk, std::string_view defaultText, std::string_view fullText) {
  if (!walk.plain) return;
  // Name columns are 20 characters wide whatever they hold, so the texts
  // line up byte for byte.
  auto part = [](std::string_view text, size_t from, size_t to) {
    return from >= text.size() ? std::string_view() : text.substr(from, to - from);
  };
  size_t from = 0;
  auto same = [&](size_t to) {
    if (part(defaultText, from, to) == part(fullText, from, to)) return;
    size_t differ = from;
    while (differ < defaultText.size() && differ < fullText.size() && defaultText[differ] == fullText[differ]) ++differ;
    const size_t lineEnd = differ == 0 ? std::string_view::npos : defaultText.rfind('\n', differ - 1);
    const size_t start = lineEnd == std::string_view::npos ? 0 : lineEnd + 1;
    auto lineAt = [&](std::string_view text) {
      const std::string_view rest = part(text, start, text.size());
      return rest.substr(0, rest.find('\n'));
    };
    Broken(kRuleFull, "the default mode prints " + Shown(lineAt(defaultText)) + ", --full " + Shown(lineAt(fullText)));
  };
  for (size_t column : walk.unnamedColumns) {
    same(column);
    from = column + kNameColumn;
  }
  same(std::max(defaultText.size(), fullText.size()));
}

}  // namespace probe_rules
