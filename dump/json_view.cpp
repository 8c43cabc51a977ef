/*
 * Writes one file's JSON object as the walk's records arrive, through JsonWriter into *json, and
 * hands the buffer to the spill callback after each entry, directory end, chain end and at the
 * end. The constructor opens the object with "file"; WriteHeader then opens the chains array, into
 * which each chain, directory and entry is written as it comes. Lines of a failed read wait in
 * trail_ until a chain's or the walk's end moves them into walkFailure_. CloseWalk leaves the
 * failureLines array open so that the check's lines can go into it, and OnFinish closes it and
 * writes warnings, failedRequirement, validation and status.
 */
#include "dump/json_view.h"

#include <charconv>
#include <cstring>

#include "common/byte_swap.h"
#include "common/field_types.h"
#include "common/status_text.h"
#include "common/tiff_types.h"
#include "dump/shown_values.h"
#include "dump/tag_names.h"
#include "dump/text_view.h"
#include "dump/validate_view.h"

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

// A line as the text prints it, without its line end.
std::string ProblemText(const Problem& problem) {
  char line[kProblemLineBytes];
  // The count FormatProblem returns includes the line end, and subtracting one leaves it out.
  return std::string(line, FormatProblem(problem, line) - 1);
}

std::string EndText(const EndRecord& end) {
  char line[kProblemLineBytes];
  return std::string(line, FormatEnd(end, line) - 1);
}

}  // namespace

JsonView::JsonView(std::string_view fileName, std::string* json, size_t spillBytes, Spill spill, void* context)
    : json_(json), out_(json), spillBytes_(spillBytes), spill_(spill), spillContext_(context) {
  out_.BeginObject().Key("file").Bytes(fileName);
}

JsonView::~JsonView() = default;

void JsonView::SpillIfFull() {
  if (json_->size() > spillBytes_) spill_(json_, spillContext_);
}

// The line's last character, its line end, is dropped; it is marked as no warning so
// WriteFailureLines keeps it.
void JsonView::OnOpenFailure(std::string_view line) {
  // The line that says so, as the text prints it, names the file.
  walkFailure_.push_back({std::string(line.substr(0, line.size() - 1)), false});
}

void JsonView::OnFirstIfd(const HeaderRecord& header) {
  header_ = header;
  firstIfdRead_ = true;
  WriteHeader();
}

void JsonView::WriteHeader() {
  headerWritten_ = true;
  out_.Key("header");
  if (!opened_) {
    out_.Null();
  } else {
    char word[8];
    // Lowercase hex without a prefix: a search word of 0x4949 becomes "4949".
    const auto wordEnd = std::to_chars(word, word + sizeof word, header_.searchWord, 16).ptr;
    out_.BeginObject().Key("tiffStart").Unsigned(header_.tiffStart);
    out_.Key("byteOrderWord").Bytes(std::string_view(word, static_cast<size_t>(wordEnd - word)));
    out_.Key("byteOrder");
    // byteOrder and version are null until OnHeader has run, even when the search found a start.
    headerRead_ ? out_.Bytes(header_.byteOrder == INTELTIFF ? "INTELTIFF" : "MOTOROLATIFF") : out_.Null();
    out_.Key("version");
    headerRead_ ? out_.Signed(header_.version) : out_.Null();
    if (firstIfdRead_ && header_.bigTiff) out_.Key("offsetSize").Unsigned(header_.offsetSize);
    out_.Key("ifdOffset");
    firstIfdRead_ ? out_.Unsigned(header_.firstIfd) : out_.Null();
    out_.EndObject();
  }
  // The chains array is opened here, so a header must be written before any chain; CloseWalk
  // writes it if the first directory was never reached.
  out_.Key("chains").BeginArray();
}

void JsonView::OnChain(const ChainRecord& chain) {
  out_.BeginObject();
  chainOpen_ = true;
  // A plain chain gets an object with none of kind, at, tag or holder, and leaves the kept walk
  // end and failure lines as they are.
  if (chain.kind == DirectoryKind::kChain) return;
  out_.Key("kind").Bytes(KindName(chain.kind)).Key("at").Unsigned(chain.at).Key("tag").Unsigned(chain.tag);
  out_.Key("holder").Unsigned(chain.holder);
  hasWalkEnd_ = false;
  walkFailure_.clear();
}

void JsonView::OnDirectory(const DirectoryRecord& directory) {
  // The directories array is opened on the first directory; OnChainEnd and CloseWalk open an empty
  // one when none came, so every closed chain has the member.
  if (!directoriesOpen_) {
    out_.Key("directories").BeginArray();
    directoriesOpen_ = true;
  }
  out_.BeginObject().Key("offset").Unsigned(directory.offset).Key("entryCount").Unsigned(directory.entryCount);
  out_.Key("entries").BeginArray();
  directoryOpen_ = true;
}

void JsonView::OnEntry(const EntryRecord& entry) {
  // The name as the text shows it: cut after 20 characters.
  const char* name = EntryName(entry.tag, entry.kind, entry.full);
  // At most 20 characters, with trailing padding spaces then removed.
  std::string_view shown(name, strnlen(name, 20));
  while (!shown.empty() && shown.back() == ' ') shown.remove_suffix(1);
  char field[24] = "0x";
  // Zero-padded to two digits per field byte, most significant nibble first: 4 bytes holding 0x12
  // give "0x00000012".
  const uint64_t rawNumber = LittleEndianNumber(entry.field, entry.fieldBytes);
  const int digits = 2 * entry.fieldBytes;
  for (int i = 0; i < digits; ++i) field[2 + i] = "0123456789abcdef"[(rawNumber >> (4 * (digits - 1 - i))) & 0xF];
  out_.BeginObject().Key("pos").Unsigned(entry.pos).Key("tag").Unsigned(entry.tag).Key("name").Bytes(shown);
  out_.Key("type").Unsigned(entry.type).Key("count").Unsigned(entry.count);
  out_.Key("field").Bytes(std::string_view(field, static_cast<size_t>(2 + digits)));
  WriteValues(entry);
  out_.EndObject();
  SpillIfFull();
}

void JsonView::WriteValues(const EntryRecord& entry) {
  out_.Key("values");
  // Values that are not shown are null, followed by "instead" only when the text prints a line in
  // their place.
  if (entry.shown != ShownValues::kValues) {
    out_.Null();
    // The line the text shows instead, if any.
    if (char line[kProblemLineBytes]; const size_t length = FormatInstead(entry, line)) {
      out_.Key("instead").Bytes(std::string_view(line, length - 1));
    }
    return;
  }
  const unsigned char* v = entry.values;
  const uint16_t n = entry.shownCount;
  if (entry.type == ASCII) {
    // Up to its first zero byte, as the text shows it.
    out_.Bytes(std::string_view(reinterpret_cast<const char*>(v), strnlen(reinterpret_cast<const char*>(v), n)));
    return;
  }
  out_.BeginArray();
  // Each rational pair is wrapped in its own two-element array by pairStart and pairEnd; a false
  // return means the type is not expanded, and the raw bytes are written instead.
  if (!ForEachShownValue(entry.type, entry.full, v, n, [this](const ShownValue& value) {
        if (value.pairStart) out_.BeginArray();
        switch (value.form) {
          case ShownValue::Form::kUnsigned: out_.Unsigned(value.unsignedValue); break;
          case ShownValue::Form::kSigned: out_.Signed(value.signedValue); break;
          case ShownValue::Form::kReal: out_.Decimal(value.real); break;
        }
        if (value.pairEnd) out_.EndArray();
      })) {
    for (uint16_t i = 0; i < n; ++i) out_.Unsigned(v[i]);  // BYTE, UNDEFINED: the bytes
  }
  out_.EndArray();
}

void JsonView::OnNext(const NextRecord& next) {
  // Closes the entries array, then the directory object after its next member.
  out_.EndArray().Key("next").BeginObject().Key("pos").Unsigned(next.pos).Key("offset").Unsigned(next.offset).EndObject();
  out_.EndObject();
  directoryOpen_ = false;
  SpillIfFull();
}

void JsonView::CloseDirectory() {
  if (!directoryOpen_) return;
  // A directory left open when its chain or the walk ends gets a null next.
  out_.EndArray().Key("next").Null().EndObject();
  directoryOpen_ = false;
}

void JsonView::OnChainEnd(const EndRecord& end) {
  CloseDirectory();
  if (!directoriesOpen_) out_.Key("directories").BeginArray();
  out_.EndArray();
  directoriesOpen_ = false;
  const std::string line = EndText(end);
  out_.Key("end").BeginObject().Key("line").Bytes(line).Key("trail").BeginArray();
  // The same lines move into walkFailure_ through KeepEnd, so they can appear again in
  // failureLines if the walk ends abnormally.
  for (const Line& trailLine : trail_) out_.Bytes(trailLine.text);
  out_.EndArray().EndObject().EndObject();
  chainOpen_ = false;
  KeepEnd(end);
  SpillIfFull();
}

void JsonView::KeepEnd(const EndRecord& end) {
  walkEnd_ = EndText(end);
  hasWalkEnd_ = true;
  // The moved-from vector is cleared because its state after the move is unspecified.
  walkFailure_ = std::move(trail_);
  trail_.clear();
  walkFailure_.push_back({walkEnd_, false});
}

void JsonView::OnWalkEnd(const EndRecord& end) {
  // A chain's end was already kept by OnChainEnd, so it is not kept twice.
  if (!end.chainEnd) KeepEnd(end);
  CloseWalk(end.normal);
}

void JsonView::CloseWalk(bool normal) {
  walkClosed_ = true;
  CloseDirectory();
  // A chain still open when the walk ends gets a null end.
  if (chainOpen_) {
    if (!directoriesOpen_) out_.Key("directories").BeginArray();
    out_.EndArray().Key("end").Null().EndObject();
  }
  if (!headerWritten_) WriteHeader();
  out_.EndArray();  // the chains
  out_.Key("walkEnd");
  if (!hasWalkEnd_) {
    out_.Null();
  } else {
    out_.BeginObject().Key("line").Bytes(walkEnd_).Key("normal").Bool(normal).EndObject();
  }
  out_.Key("failureLines").BeginArray();
  // A normal end leaves failureLines empty; the array stays open for the check's lines, and
  // OnFinish closes it.
  if (!normal) {
    WriteFailureLines(walkFailure_);
    WriteFailureLines(trail_);  // lines after the walk's last line, if any
  }
}

void JsonView::WriteFailureLines(const std::vector<Line>& lines) {
  for (const Line& line : lines) {
    if (!line.warning) out_.Bytes(line.text);
  }
}

void JsonView::OnProblem(const Problem& problem) {
  const bool warning = problem.kind == ProblemKind::kWarning;
  // Every warning is counted here, in or out of the check; its text is looked up only when the
  // object is ended.
  if (warning) warnings_.push_back(static_cast<uint16_t>(problem.numbers[0]));
  if (!checking_) {
    trail_.push_back({ProblemText(problem), warning});
    return;
  }
  // The check: its failed reads and conversions go into failureLines, its
  // last line is kept for the failed requirement. An offset-0 directory
  // gives thousands of these: no allocation for each.
  char line[kProblemLineBytes];
  // assign reuses the string's storage, so repeated check lines do not allocate.
  lastCheckLine_.assign(line, FormatProblem(problem, line) - 1);
  checkPrinted_ = true;
  // Unmet requirement lines are left out of failureLines; only the last printed line is kept, for
  // failedRequirement.
  if (!warning && !IsUnmetRequirement(problem.kind)) out_.Bytes(lastCheckLine_);
  SpillIfFull();
}

void JsonView::OnCheckEnd(int16_t status) {
  checked_ = true;
  checkStatus_ = status;
}

void JsonView::OnFinish(int exitStatus) {
  // A run that never reached a walk end is closed as not normal.
  if (!walkClosed_) CloseWalk(false);
  out_.EndArray();  // the failure lines
  out_.Key("warnings").BeginArray();
  for (const uint16_t code : warnings_) {
    out_.BeginObject().Key("number").Unsigned(code).Key("text");
    const std::string_view text = StatusTextOf(static_cast<int16_t>(code));
    // A code with no status text gets a null text.
    text.empty() ? out_.Null() : out_.Bytes(text);
    out_.EndObject();
  }
  out_.EndArray();
  out_.Key("failedRequirement");
  // failedRequirement is written only when the check ran and returned non-zero; otherwise it is
  // null.
  if (checked_ && checkStatus_ != 0) {
    out_.BeginObject().Key("status").Signed(checkStatus_).Key("text");
    // Status 0 has a text too, but a check that returns it has not failed.
    const std::string_view text = StatusTextOf(checkStatus_);
    text.empty() ? out_.Null() : out_.Bytes(text);
    out_.Key("line");
    checkPrinted_ ? out_.Bytes(lastCheckLine_) : out_.Null();
    out_.EndObject();
  } else {
    out_.Null();
  }
  // The validation member appears only after SetValidation.
  if (validation_ != nullptr) WriteValidation();
  out_.Key("status").Signed(exitStatus).EndObject();
  // The line end puts each file's object on a line of its own.
  json_->push_back('\n');
  SpillIfFull();
}

void JsonView::SetValidation(Validation validation) {
  validation_ = std::make_unique<Validation>(std::move(validation));
}

void JsonView::WriteValidation() {
  const Validation& v = *validation_;
  out_.Key("validation").BeginObject().Key("verdict").Bytes(VerdictName(v.verdict));
  out_.Key("errors").Unsigned(v.errors).Key("warnings").Unsigned(v.warnings).Key("infos").Unsigned(v.infos);
  out_.Key("findings").BeginArray();
  // Writes n, or null when the finding has no such place.
  const auto numberOrNull = [this](bool has, uint64_t n) { has ? out_.Unsigned(n) : out_.Null(); };
  for (const Finding& finding : v.findings) {
    const RuleRow& row = RuleOf(finding.rule);
    out_.BeginObject().Key("severity").Bytes(SeverityName(row.severity)).Key("id").Bytes(row.id);
    out_.Key("directory");
    numberOrNull(finding.directory != kNowhere, finding.directory);
    out_.Key("tag");
    // A negative tag means the finding has none.
    numberOrNull(finding.tag >= 0, static_cast<uint64_t>(finding.tag));
    out_.Key("pos");
    numberOrNull(finding.pos != kNowhere, finding.pos);
    out_.Key("length").Unsigned(finding.length);
    out_.Key("where").Bytes(FindingPlace(finding)).Key("text").Bytes(finding.text).Key("source").Bytes(row.source);
    out_.EndObject();
  }
  out_.EndArray().EndObject();
}
