#include "dump/json_report.h"

#include <charconv>
#include <limits>

#include "common/entry_layout.h"
#include "common/status_text.h"
#include "common/walk_lines.h"

// The object, member by member in the order written (ifdprobe(1) and the
// schema in docs/ say what each holds):
//
//   {"file", "header", "chains": [{"kind", "at", "tag", "holder",
//     "directories": [{"offset", "entryCount", "entries": [{"pos", "tag",
//     "name", "type", "count", "field", "values", "instead"}], "next"}],
//     "end": {"line", "trail"}}], "walkEnd", "failureLines", "warnings",
//    "failedRequirement", "status"}
//
// Its deepest value is a rational's pair: object, chains, chain,
// directories, directory, entries, entry, values, pair.

namespace {

// Lines that the program prints in the walk and the check, matched whole.
constexpr std::string_view kIfdAtZero = walk_lines::Bare(walk_lines::kIfdAtZero);
constexpr std::string_view kCannotReadCount = walk_lines::Bare(walk_lines::kCannotReadCount);
constexpr std::string_view kNoEntries = walk_lines::Bare(walk_lines::kNoEntries);
constexpr std::string_view kTooManyEntries = walk_lines::Bare(walk_lines::kTooManyEntries);
constexpr std::string_view kCannotReadEntry = walk_lines::Bare(walk_lines::kCannotReadEntry);
constexpr std::string_view kDumpentryError = walk_lines::Bare(walk_lines::kDumpentryError);
constexpr std::string_view kNoMark = walk_lines::Bare(walk_lines::kNoMark);
constexpr std::string_view kNoHeader = walk_lines::Bare(walk_lines::kNoHeader);
constexpr std::string_view kCannotShow = walk_lines::Bare(walk_lines::kCannotShow);

constexpr uint16_t kByte = 1, kAscii = 2, kUndefined = 7;

// Reads a printed line from left to right.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : rest_(text) {}

  bool Literal(std::string_view literal) {
    if (rest_.substr(0, literal.size()) != literal) return false;
    rest_.remove_prefix(literal.size());
    return true;
  }
  // The blanks that right-align a number ("%6lu", "%5u").
  Cursor& Blanks() {
    while (!rest_.empty() && rest_.front() == ' ') rest_.remove_prefix(1);
    return *this;
  }
  bool Unsigned(uint64_t* value, uint64_t max) {
    const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), *value);
    if (error != std::errc() || *value > max) return false;
    rest_.remove_prefix(static_cast<size_t>(end - rest_.data()));
    return true;
  }
  bool Signed(int64_t* value, int64_t min, int64_t max) {
    const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), *value);
    if (error != std::errc() || *value < min || *value > max) return false;
    rest_.remove_prefix(static_cast<size_t>(end - rest_.data()));
    return true;
  }
  bool Take(size_t n, std::string_view* taken) {
    if (rest_.size() < n) return false;
    *taken = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return true;
  }
  bool Done() const { return rest_.empty(); }
  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

constexpr uint64_t kMax16 = UINT16_MAX;
constexpr uint64_t kMax32 = UINT32_MAX;
constexpr uint64_t kMax64 = UINT64_MAX;

bool IsLowerHex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return !text.empty();
}

// "%6lu  <label><n>": a position, two blanks, a label and a number.
// Both are 32-bit numbers in a classic file, 64-bit ones in a BigTIFF file
// (max).
bool PositionAndNumber(std::string_view text, std::string_view label, uint64_t* pos, uint64_t* number,
                       uint64_t max) {
  Cursor c(text);
  return c.Blanks().Unsigned(pos, max) && c.Literal("  ") && c.Literal(label) && c.Unsigned(number, max) &&
         c.Done();
}

// How a type's values are printed on their value line, as numbers.
enum class NumberForm { kNone, kUnsigned, kSigned, kUnsignedPairs, kSignedPairs, kReal };

struct TypeNumbers {
  NumberForm form;
  uint64_t max;  // the largest magnitude a value of the type can have
};

TypeNumbers NumbersOf(uint16_t type) {
  switch (type) {
    case 3: return {NumberForm::kUnsigned, kMax16};         // SHORT
    case 4: case 13: return {NumberForm::kUnsigned, kMax32};  // LONG, IFD
    case 5: return {NumberForm::kUnsignedPairs, kMax32};    // RATIONAL
    case 6: return {NumberForm::kSigned, 128};              // SBYTE (--full)
    case 8: return {NumberForm::kSigned, 32768};            // SSHORT
    case 9: return {NumberForm::kSigned, 1ull << 31};       // SLONG
    case 10: return {NumberForm::kSignedPairs, 1ull << 31};  // SRATIONAL
    case 11: case 12: return {NumberForm::kReal, 0};        // FLOAT, DOUBLE
    case 16: case 18: return {NumberForm::kUnsigned, kMax64};  // LONG8, IFD8 (BigTIFF)
    case 17: return {NumberForm::kSigned, 1ull << 63};      // SLONG8
    default: return {NumberForm::kNone, 0};
  }
}

bool IsRealToken(std::string_view token) {
  return IsJsonNumber(token) || token == "nan" || token == "-nan" || token == "inf" || token == "-inf";
}

bool IsNumberToken(std::string_view token, const TypeNumbers& numbers) {
  Cursor c(token);
  switch (numbers.form) {
    case NumberForm::kUnsigned:
    case NumberForm::kUnsignedPairs: {
      uint64_t value;
      return c.Unsigned(&value, numbers.max) && c.Done();
    }
    case NumberForm::kSigned:
    case NumberForm::kSignedPairs: {
      int64_t value;
      // -max to max - 1, with -2^63 for SLONG8 written as the smallest int64.
      const int64_t low = numbers.max == 1ull << 63 ? INT64_MIN : -static_cast<int64_t>(numbers.max);
      return c.Signed(&value, low, static_cast<int64_t>(numbers.max - 1)) && c.Done();
    }
    case NumberForm::kReal: return IsRealToken(token);
    case NumberForm::kNone: return false;
  }
  return false;
}

// Calls take(token) for each number of a value line: every value followed
// by one blank, nothing else. False, before any call, for a line that is
// not one of numbers of the type.
template <typename Take>
bool ForEachNumber(std::string_view text, const TypeNumbers& numbers, Take take) {
  if (numbers.form == NumberForm::kNone || (!text.empty() && text.back() != ' ')) return false;
  size_t tokens = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t blank = text.find(' ', at);
    if (!IsNumberToken(text.substr(at, blank - at), numbers)) return false;
    ++tokens;
    at = blank + 1;
  }
  const bool pairs = numbers.form == NumberForm::kUnsignedPairs || numbers.form == NumberForm::kSignedPairs;
  if (pairs && tokens % 2 != 0) return false;
  for (size_t at = 0; at < text.size();) {
    const size_t blank = text.find(' ', at);
    take(text.substr(at, blank - at));
    at = blank + 1;
  }
  return true;
}

// The line printed in place of the values of a type that has no printed
// form, or of values that lie outside the file (--full).
bool IsUnshownValuesLine(std::string_view text) {
  if (text == kCannotShow) return true;
  Cursor c(text);
  uint64_t number;
  if (c.Literal("values of type ")) return c.Unsigned(&number, kMax16) && c.Literal(" cannot be shown") && c.Done();
  return c.Literal("values at ") && c.Unsigned(&number, kMax64) && c.Literal(" lie outside the file") && c.Done();
}

// The positions that an entry gives could not be read.
bool IsPositionsFailure(std::string_view text, uint64_t maxPosition) {
  Cursor c(text);
  uint64_t tag, holder;
  return c.Literal("can't read the positions given by tag ") && c.Unsigned(&tag, kMax16) &&
         c.Literal(" in the ifd at ") && c.Unsigned(&holder, maxPosition) && c.Done();
}

// A directory's count of entries: printed as a signed 16-bit number in a
// classic file (the walk reads them all), as it is in a BigTIFF file.
bool TakeEntryCount(Cursor* c, bool bigTiff, uint64_t* count) {
  if (bigTiff) return c->Unsigned(count, kMax64);
  int64_t printed;
  if (!c->Signed(&printed, INT16_MIN, INT16_MAX)) return false;
  *count = static_cast<uint16_t>(printed);
  return true;
}

// "not a BigTIFF header: offset size N, reserved M": version 43 without the
// rest of a BigTIFF header (--full).
bool IsNotBigTiffLine(std::string_view text) {
  Cursor c(text);
  uint64_t offsetSize, reserved;
  return c.Literal("not a BigTIFF header: offset size ") && c.Unsigned(&offsetSize, kMax16) &&
         c.Literal(", reserved ") && c.Unsigned(&reserved, kMax16) && c.Done();
}

// "warning #N: text" or "warning #N", as Warning prints them.
bool ParseWarning(std::string_view line, uint64_t* number, bool* hasText, std::string_view* text) {
  Cursor c(line);
  if (!c.Literal("warning #") || !c.Unsigned(number, kMax16)) return false;
  *hasText = !c.Done();
  if (*hasText && !c.Literal(": ")) return false;
  *text = c.Rest();
  return true;
}

}  // namespace

JsonReport::JsonReport(std::string_view fileName, std::string* json, size_t spillBytes, Spill spill,
                       void* context)
    : fileName_(fileName), json_(json), out_(json), spillBytes_(spillBytes), spill_(spill), spillContext_(context) {
  out_.BeginObject().Key("file").Bytes(fileName);
}

void JsonReport::Take(std::string_view printed) {
  if (!nameTaken_) {
    line_.append(printed);
    if (!TakeName()) return;
    nameTaken_ = true;
    // What follows the name: the rest of the first line, and any lines after it.
    const std::string rest = line_;
    line_.clear();
    Feed(rest);
    return;
  }
  Feed(printed);
}

// The first line holds the file's name, which may hold any byte, a line end
// too: it is matched whole against the name given, not split into lines.
bool JsonReport::TakeName() {
  for (const std::string_view prefix : {std::string_view("FILE: "), std::string_view("can't open "),
                                        std::string_view("can't read ")}) {
    const size_t need = prefix.size() + fileName_.size();
    const size_t have = std::min(line_.size(), need);
    const std::string_view start(line_.data(), have);
    const bool fits = start.substr(0, std::min(have, prefix.size())) == prefix.substr(0, std::min(have, prefix.size())) &&
                      (have <= prefix.size() || start.substr(prefix.size()) == fileName_.substr(0, have - prefix.size()));
    if (!fits) continue;
    if (have < need) return false;  // the name may still come whole
    namePrefix_ = prefix;
    line_.erase(0, need);
    return true;
  }
  // Not a first line this program prints: every line is then kept as one
  // that tells of a failure, so that nothing printed is lost.
  namePrefix_ = {};
  return true;
}

void JsonReport::TakeFileBytes(FileBytesForm form, std::string_view bytes) {
  lineHasFileBytes_ = true;
  lineForm_ = form;
  lineFileBytes_.assign(bytes);
}

void JsonReport::Feed(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      line_.append(text);
      return;
    }
    // A line that lies whole in this piece is read where it lies.
    std::string_view line = text.substr(0, end);
    if (!line_.empty()) {
      line_.append(line);
      line = line_;
    }
    text.remove_prefix(end + 1);
    OnLine({line, lineHasFileBytes_, lineForm_, lineFileBytes_});
    line_.clear();
    lineHasFileBytes_ = false;
    SpillIfFull();
  }
}

void JsonReport::SpillIfFull() {
  if (json_->size() > spillBytes_) spill_(json_, spillContext_);
}

void JsonReport::OnLine(const Line& line) {
  switch (phase_) {
    case Phase::kName:
      // The rest of the first line.
      if (namePrefix_ == "FILE: " && line.text.empty()) {
        opened_ = true;
        phase_ = Phase::kSearch;
      } else {
        walkFailure_.push_back(std::string(namePrefix_) + std::string(namePrefix_.empty() ? "" : fileName_) +
                               std::string(line.text));
        phase_ = Phase::kOver;
      }
      return;
    case Phase::kSearch: return OnSearchLine(line.text);
    case Phase::kChain: return OnChainLine(line.text);
    case Phase::kDirectory: return OnDirectoryLine(line);
    case Phase::kValues:
      if (OnValueLine(line)) return;
      // No value line: the values could not be read, and what failed follows.
      CloseEntry();
      phase_ = Phase::kDirectory;
      return OnDirectoryLine(line);
    case Phase::kAfterChain: return OnAfterChainLine(line.text);
    case Phase::kAfterBlank: return OnAfterBlankLine(line.text);
    case Phase::kCheck: return OnCheckLine(line.text);
    case Phase::kOver: walkFailure_.emplace_back(line.text); return;
  }
}

void JsonReport::OnSearchLine(std::string_view text) {
  Cursor c(text);
  if (c.Literal("TiffStart=") && c.Unsigned(&tiffStart_, kMax32) && c.Done()) {
    hasTiffStart_ = true;
  } else if (Cursor w(text); w.Literal("ByteOrder=") && IsLowerHex(w.Rest()) && w.Rest().size() <= 4) {
    word_ = w.Rest();
    hasWord_ = true;
  } else if (Cursor o(text); o.Blanks().Literal("0  ByteOrder = ") &&
                             (o.Rest() == "INTELTIFF" || o.Rest() == "MOTOROLATIFF")) {
    order_ = o.Rest();
    hasOrder_ = true;
  } else if (Cursor v(text); v.Blanks().Literal("2  Version = ") && v.Signed(&version_, INT16_MIN, INT16_MAX) &&
                             v.Done()) {
    hasVersion_ = true;
  } else if (Cursor z(text); hasVersion_ && version_ == kBigTiffVersion && z.Blanks().Literal("4  OffsetSize = ") &&
                             z.Unsigned(&offsetSize_, kMax16) && z.Done()) {
    // A BigTIFF header: its first position comes next, and every position
    // and count after it is 64-bit.
    hasOffsetSize_ = true;
    maxPosition_ = kMax64;
  } else if (Cursor i(text); i.Blanks().Literal(hasOffsetSize_ ? "8  IfdOffset = " : "4  IfdOffset = ") &&
                             i.Unsigned(&ifdOffset_, maxPosition_) && i.Done()) {
    hasIfdOffset_ = true;
    WriteHeader();
    StartChain();
    phase_ = Phase::kChain;
  } else if (text == kNoMark || text == kNoHeader || IsNotBigTiffLine(text)) {
    EndWalk(text, Phase::kOver);
  } else {
    AddToTrail(text);
  }
}

void JsonReport::WriteHeader() {
  headerWritten_ = true;
  out_.Key("header");
  if (!opened_) {
    out_.Null();
  } else {
    out_.BeginObject().Key("tiffStart");
    hasTiffStart_ ? out_.Unsigned(tiffStart_) : out_.Null();
    out_.Key("byteOrderWord");
    hasWord_ ? out_.Bytes(word_) : out_.Null();
    out_.Key("byteOrder");
    hasOrder_ ? out_.Bytes(order_) : out_.Null();
    out_.Key("version");
    hasVersion_ ? out_.Signed(version_) : out_.Null();
    if (hasOffsetSize_) out_.Key("offsetSize").Unsigned(offsetSize_);
    out_.Key("ifdOffset");
    hasIfdOffset_ ? out_.Unsigned(ifdOffset_) : out_.Null();
    out_.EndObject();
  }
  out_.Key("chains").BeginArray();
}

void JsonReport::StartChain() {
  out_.BeginObject();
  chainOpen_ = true;
}

void JsonReport::OnChainLine(std::string_view text) {
  uint64_t offset, hop, count;
  if (text.empty()) return;  // the blank line before each directory
  if (Cursor c(text); c.Blanks().Unsigned(&offset, maxPosition_) && c.Literal("  Entries = ") &&
                      TakeEntryCount(&c, hasOffsetSize_, &count) && c.Done()) {
    if (!directoriesOpen_) {
      out_.Key("directories").BeginArray();
      directoriesOpen_ = true;
    }
    out_.BeginObject().Key("offset").Unsigned(offset).Key("entryCount").Unsigned(count);
    out_.Key("entries").BeginArray();
    directoryOpen_ = true;
    phase_ = Phase::kDirectory;
  } else if (text == kIfdAtZero || text == kCannotReadCount) {
    EndChain(text);
  } else if (Cursor v(text); v.Literal("ifd at ") && v.Unsigned(&hop, maxPosition_) && v.Literal(" visited before. quit.") &&
                             v.Done()) {
    EndChain(text);
  } else {
    AddToTrail(text);
  }
}

void JsonReport::OnDirectoryLine(const Line& line) {
  const std::string_view text = line.text;
  uint64_t pos, tag, type, count, next;
  std::string_view name, field;
  // The value field shows 8 hexadecimal digits, 16 in a BigTIFF file.
  const size_t fieldChars = hasOffsetSize_ ? 18 : 10;
  if (Cursor c(text); c.Blanks().Unsigned(&pos, maxPosition_) && c.Literal("  tag=") &&
                      c.Blanks().Unsigned(&tag, kMax16) && c.Literal(" [") && c.Take(20, &name) &&
                      c.Literal("] type=") && c.Unsigned(&type, kMax16) && c.Literal(" length=") &&
                      c.Unsigned(&count, maxPosition_) && c.Literal(" val=") && c.Take(fieldChars, &field) &&
                      c.Done() && field.substr(0, 2) == "0x" && IsLowerHex(field.substr(2))) {
    // The name as the text shows it: cut after 20 characters, without the
    // blanks that pad it.
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    out_.BeginObject().Key("pos").Unsigned(pos).Key("tag").Unsigned(tag).Key("name").Bytes(name);
    out_.Key("type").Unsigned(type).Key("count").Unsigned(count).Key("field").Bytes(field);
    entry_ = {static_cast<uint16_t>(type), count};
    if (type == kAscii && count == 0) {  // an ASCII entry of no values prints no value line
      out_.Key("values").Bytes("").EndObject();
    } else {
      phase_ = Phase::kValues;
    }
  } else if (PositionAndNumber(text, "next ifd at ", &pos, &next, maxPosition_)) {
    out_.EndArray().Key("next").BeginObject().Key("pos").Unsigned(pos).Key("offset").Unsigned(next).EndObject();
    out_.EndObject();
    directoryOpen_ = false;
    phase_ = Phase::kChain;
  } else if (Cursor n(text); n.Blanks().Unsigned(&pos, maxPosition_) && n.Literal("  can't read location of the next ifd") &&
                             n.Done()) {
    EndChain(text);
  } else if (text == kNoEntries || text == kTooManyEntries || text == kCannotReadEntry || text == kDumpentryError) {
    EndChain(text);
  } else {
    AddToTrail(text);
  }
}

bool JsonReport::OnValueLine(const Line& line) {
  const uint16_t type = entry_.type;
  if (line.hasFileBytes) {
    if (!line.text.empty()) return false;
    if (type == kAscii && line.form == FileBytesForm::kText) {
      out_.Key("values").Bytes(line.fileBytes);
    } else if ((type == kByte || type == kUndefined) && line.form == FileBytesForm::kHex) {
      out_.Key("values").BeginArray();
      for (const char byte : line.fileBytes) out_.Unsigned(static_cast<unsigned char>(byte));
      out_.EndArray();
    } else {
      return false;
    }
  } else if (IsUnshownValuesLine(line.text)) {
    // The type has no printed form: the line printed in place of the values.
    out_.Key("values").Null().Key("instead").Bytes(line.text);
  } else {
    const TypeNumbers numbers = NumbersOf(type);
    const bool pairs = numbers.form == NumberForm::kUnsignedPairs || numbers.form == NumberForm::kSignedPairs;
    bool firstOfPair = true;
    bool started = false;
    const bool isNumbers = ForEachNumber(line.text, numbers, [&](std::string_view token) {
      if (!started) {
        out_.Key("values").BeginArray();
        started = true;
      }
      if (pairs && firstOfPair) out_.BeginArray();
      out_.Decimal(token);
      if (pairs && !firstOfPair) out_.EndArray();
      firstOfPair = !firstOfPair;
    });
    if (!isNumbers) return false;
    if (!started) out_.Key("values").BeginArray();
    out_.EndArray();
  }
  out_.EndObject();
  phase_ = Phase::kDirectory;
  return true;
}

void JsonReport::CloseEntry() { out_.Key("values").Null().EndObject(); }

void JsonReport::CloseDirectory() {
  if (!directoryOpen_) return;
  out_.EndArray().Key("next").Null().EndObject();
  directoryOpen_ = false;
}

void JsonReport::EndChain(std::string_view endLine) {
  CloseDirectory();
  if (!directoriesOpen_) out_.Key("directories").BeginArray();
  out_.EndArray();
  directoriesOpen_ = false;
  out_.Key("end").BeginObject().Key("line").Bytes(endLine).Key("trail").BeginArray();
  WriteLines(trail_);
  out_.EndArray().EndObject().EndObject();
  chainOpen_ = false;
  // Kept until the next chain starts: the walk's end, if it ends here.
  EndWalk(endLine, Phase::kAfterChain);
}

void JsonReport::EndWalk(std::string_view endLine, Phase next) {
  walkEnd_ = endLine;
  walkFailure_ = std::move(trail_);
  trail_.clear();
  walkFailure_.emplace_back(endLine);
  phase_ = next;
}

void JsonReport::OnAfterChainLine(std::string_view text) {
  if (text.empty()) {
    phase_ = Phase::kAfterBlank;
  } else if (text == kTooManyEntries || IsPositionsFailure(text, maxPosition_)) {
    // The walk ends between chains, while following the positions an entry
    // gives.
    EndWalk(text, Phase::kOver);
  } else {
    AddToTrail(text);
  }
}

void JsonReport::OnAfterBlankLine(std::string_view text) {
  if (text.empty()) {
    // Two empty lines: the walk ended normally, and the check begins.
    EndWalk(true);
    phase_ = Phase::kCheck;
    return;
  }
  // "<kind> at <pos>, from tag <tag> in the ifd at <holder>": a directory
  // that an entry points to, and the chain that follows from it.
  const size_t at = text.find(" at ");
  uint64_t pos, tag, holder;
  if (Cursor c(at == std::string_view::npos ? std::string_view() : text.substr(at));
      at != 0 && at != std::string_view::npos && c.Literal(" at ") && c.Unsigned(&pos, maxPosition_) &&
      c.Literal(", from tag ") && c.Unsigned(&tag, kMax16) && c.Literal(" in the ifd at ") &&
      c.Unsigned(&holder, maxPosition_) && c.Done()) {
    StartChain();
    out_.Key("kind").Bytes(text.substr(0, at)).Key("at").Unsigned(pos).Key("tag").Unsigned(tag);
    out_.Key("holder").Unsigned(holder);
    walkEnd_.clear();
    walkFailure_.clear();
    phase_ = Phase::kChain;
    return;
  }
  phase_ = Phase::kAfterChain;
  OnAfterChainLine(text);
}

void JsonReport::EndWalk(bool normal) {
  if (phase_ == Phase::kValues) CloseEntry();
  CloseDirectory();
  if (chainOpen_) {
    if (!directoriesOpen_) out_.Key("directories").BeginArray();
    out_.EndArray().Key("end").Null().EndObject();
  }
  if (!headerWritten_) WriteHeader();
  out_.EndArray();  // the chains
  out_.Key("walkEnd");
  if (walkEnd_.empty()) {
    out_.Null();
  } else {
    out_.BeginObject().Key("line").Bytes(walkEnd_).Key("normal").Bool(normal).EndObject();
  }
  out_.Key("failureLines").BeginArray();
  failureLinesOpen_ = true;
  if (!normal) {
    WriteFailureLines(walkFailure_);
    WriteFailureLines(trail_);  // lines after the walk's last line, if any
  }
}

void JsonReport::OnCheckLine(std::string_view text) {
  lastCheckLine_ = text;
  checkPrinted_ = true;
  if (IsWarning(text) || text.substr(0, 11) == "CheckTiff: ") return;
  out_.Bytes(text);  // into failureLines
}

// Records "warning #N: text" or "warning #N" among the warnings; false for
// any other line.
bool JsonReport::IsWarning(std::string_view text) {
  uint64_t number;
  std::string_view warningText;
  bool hasText;
  if (!ParseWarning(text, &number, &hasText, &warningText)) return false;
  int32_t textIndex = -1;
  if (hasText) {
    for (size_t i = 0; i < warningTexts_.size() && textIndex < 0; ++i) {
      if (warningTexts_[i] == warningText) textIndex = static_cast<int32_t>(i);
    }
    if (textIndex < 0) {
      textIndex = static_cast<int32_t>(warningTexts_.size());
      warningTexts_.emplace_back(warningText);
    }
  }
  warnings_.push_back({static_cast<uint32_t>(number), textIndex});
  return true;
}

void JsonReport::AddToTrail(std::string_view text) {
  IsWarning(text);
  trail_.emplace_back(text);
}

void JsonReport::WriteLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) out_.Bytes(line);
}

void JsonReport::WriteFailureLines(const std::vector<std::string>& lines) {
  uint64_t number;
  bool hasText;
  std::string_view text;
  for (const std::string& line : lines) {
    if (!ParseWarning(line, &number, &hasText, &text)) out_.Bytes(line);
  }
}

void JsonReport::Finish(const FileOutcome& outcome) {
  if (!line_.empty() || lineHasFileBytes_) {  // a last line without its line end
    if (!nameTaken_) TakeName();
    OnLine({line_, lineHasFileBytes_, lineForm_, lineFileBytes_});
    line_.clear();
    lineHasFileBytes_ = false;
  }
  if (!failureLinesOpen_) EndWalk(false);
  out_.EndArray();  // the failure lines
  out_.Key("warnings").BeginArray();
  for (const Warning& warning : warnings_) {
    out_.BeginObject().Key("number").Unsigned(warning.number).Key("text");
    warning.text < 0 ? out_.Null() : out_.Bytes(warningTexts_[static_cast<size_t>(warning.text)]);
    out_.EndObject();
  }
  out_.EndArray();
  out_.Key("failedRequirement");
  if (outcome.checked && outcome.checkStatus != 0) {
    const int16_t status = outcome.checkStatus;
    out_.BeginObject().Key("status").Signed(status).Key("text");
    status > 0 && status < static_cast<int16_t>(kStatusTextCount) ? out_.Bytes(StatusText[status]) : out_.Null();
    out_.Key("line");
    checkPrinted_ ? out_.Bytes(lastCheckLine_) : out_.Null();
    out_.EndObject();
  } else {
    out_.Null();
  }
  out_.Key("status").Signed(outcome.exitStatus).EndObject();
  json_->push_back('\n');
  SpillIfFull();
}
