#include "dump/ifdprobe_driver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/command_line.h"
#include "common/entry_layout.h"
#include "common/field_types.h"
#include "common/header_search.h"
#include "common/input_file.h"
#include "common/limits.h"
#include "common/located_reads.h"
#include "common/output.h"
#include "common/problems.h"
#include "common/progress.h"
#include "common/standard_streams.h"
#include "common/structure_walk.h"
#include "common/walk_lines.h"
#include "dump/json_lines.h"
#include "dump/map_view.h"
#include "dump/probe_reader.h"
#include "dump/text_view.h"
#include "dump/validate_directory.h"
#include "dump/validate_view.h"
#include "dump/json_view.h"
#include "info/field_records.h"
#include "info/tiff_info_reader.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFindings = 1;
constexpr int kExitUsage = 2;

// What --help prints. The options are the ones SplitCommandLine is given in
// RunIfdprobe; a new option goes into both.
constexpr char kHelp[] =
    "usage: ifdprobe [--full] FILE...\n"
    "       ifdprobe --json [--full] FILE...\n"
    "       ifdprobe --validate FILE...\n"
    "       ifdprobe --map FILE > FILE.html\n"
    "Shows how the TIFF file FILE is put together: its header and every image\n"
    "file directory, entry by entry; then checks the first image against a\n"
    "baseline subset of TIFF. FILE is only read, and may be a pipe; - is\n"
    "standard input. With several files, each report follows a line\n"
    "==> FILE <==.\n"
    "\n"
    "Options:\n"
    "  --full        show every TIFF 6.0 type, every tag name known, and the\n"
    "                Exif, GPS, Interoperability and SubIFD directories; read\n"
    "                BigTIFF files too\n"
    "  --json        report each FILE as one JSON object on a line of its own,\n"
    "                in the order given (JSON Lines); with --full, the whole\n"
    "                file\n"
    "  --validate    check every directory of each FILE against TIFF 6.0 and\n"
    "                its extensions: a line for each finding, then the\n"
    "                verdict; with --json, both in each file's JSON object\n"
    "  --map         draw where every byte of FILE belongs, as one HTML page,\n"
    "                with --validate's findings (walked as with --full);\n"
    "                messages go to standard error\n"
    "  -q, --quiet   show no progress on standard error (shown only on a\n"
    "                terminal, for a file that takes more than a second)\n"
    "  -h, --help    show this help and exit\n"
    "  -V, --version show the version and exit\n"
    "  --            end the options: a file named like an option follows\n"
    "\n"
    "Exit status: 0 the walk ended normally and the check passed; 1 anything\n"
    "else; 2 a wrong command line or a file that cannot be read. With several\n"
    "files, the highest status of the files. With --validate: 0 every file\n"
    "valid (warnings allowed), 1 a file not valid or not well-formed, 2 as\n"
    "above.\n"
    "The manual page ifdprobe(1) explains every line of the output.\n";

int ValidateFiles(const std::vector<const char*>& files, bool json);
int Walk(const char* fileName, bool full, bool check, StructureView& view, bool* readFailed);

// A finding of the validator as the map lists it: the rule's severity and
// ID, then where, what and the clause, as --validate prints them. One that
// names a byte links to the region that holds it (the validator counts from
// the header, the map from the file's first byte); one that names an entry
// and no byte, to that entry's values; else to its directory's table.
MapFinding ForTheMap(const Finding& finding, uint64_t tiffStart) {
  const RuleRow& row = RuleOf(finding.rule);
  MapFinding shown;
  shown.severity = SeverityName(row.severity);
  shown.id = row.id;
  shown.text = Cat("at ", FindingPlace(finding), ": ", finding.text, " (", row.source, ")");
  shown.directory = finding.directory;
  if (finding.pos != kNowhere) {
    shown.offset = tiffStart + finding.pos;
  } else {
    shown.tag = finding.tag;
  }
  return shown;
}

// ifdprobe --map FILE: the page of the one file named (MapFile).
int ProbeMap(const std::vector<const char*>& files, bool json) {
  if (files.size() != 1 || json) {
    ErrorText("usage: ifdprobe --map FILE\n");
    return kExitUsage;
  }
  return MapFile(files[0], nullptr);
}

// A walk that stopped short says why on standard error after the report,
// in one plain sentence: that ifdprobe --full reads on where the default
// mode stops on what only it knows (a BigTIFF header; an entry of a type
// only --full knows, such as a GeoTIFF's DOUBLE values or an ICC profile's
// UNDEFINED bytes), or else what the stop means. Standard output keeps its
// terse lines, which scripts read.
class StopSentence final : public StructureView {
 public:
  void OnHeader(const HeaderRecord& header) override { version_ = header.version; }
  void OnProblem(const Problem& problem) override {
    if (!walkEnded_ && problem.kind == ProblemKind::kSizeRefused && !refused_) {
      refused_ = true;
      refusedType_ = static_cast<uint16_t>(problem.numbers[0]);
    }
  }
  void OnWalkEnd(const EndRecord& end) override {
    walkEnded_ = true;
    end_ = end;
  }

  void Say(const char* fileName, bool full) const {
    const std::string who = std::string("ifdprobe: ") + fileName;
    FieldType known;
    if (!full && version_ == kBigTiffVersion) {
      ErrorText(who + " is a BigTIFF file, which ifdprobe --full reads\n");
      return;
    }
    if (!walkEnded_ || end_.normal) return;
    if (!full && refused_ && LookUpFieldType(refusedType_, false, &known)) {
      ErrorText(who + " holds an entry of type " + std::to_string(refusedType_) + ", which ifdprobe --full reads\n");
      return;
    }
    const std::string_view means =
        end_.kind == EndKind::kDumpentryError && !refused_ ? walk_lines::kValuesOutsideMeans : Means(end_.kind);
    if (!means.empty()) ErrorText(who + ": " + std::string(means) + "\n");
  }

 private:
  static std::string_view Means(EndKind kind) {
    switch (kind) {
      case EndKind::kNoMark: return walk_lines::kNoMarkMeans;
      case EndKind::kNoHeader: return walk_lines::kNoHeaderMeans;
      case EndKind::kCannotReadEntry:
      case EndKind::kCannotReadNext: return walk_lines::kCutDirectoryMeans;
      case EndKind::kTooManyEntries: return walk_lines::kTooManyEntriesMeans;
      case EndKind::kDumpentryError: return walk_lines::kUnknownTypeMeans;
      case EndKind::kNotBigTiff: return walk_lines::kNotBigTiffMeans;
      case EndKind::kPositionsUnread: return walk_lines::kPositionsUnreadMeans;
      case EndKind::kCannotReadCount: return walk_lines::kReadFailedMeans;
      case EndKind::kIfdAtZero:
      case EndKind::kVisitedBefore:
      case EndKind::kNoEntries: break;
    }
    return {};
  }

  int version_ = 0;
  bool refused_ = false;
  uint16_t refusedType_ = 0;
  bool walkEnded_ = false;
  EndRecord end_{};
};

int Probe(int argc, const char* const argv[]) {
  Output& out = Out();
  bool help = false;
  bool version = false;
  bool full = false;
  bool json = false;
  bool validate = false;
  bool map = false;
  bool quiet = false;
  const CommandLine line = SplitCommandLine(argc, argv,
                                            {{"--help", 'h', &help},
                                             {"--version", 'V', &version},
                                             {"--full", 0, &full},
                                             {"--json", 0, &json},
                                             {"--validate", 0, &validate},
                                             {"--map", 0, &map},
                                             {"--quiet", 'q', &quiet}});
  if (!line.error.empty()) {
    ErrorText(CommandLineErrorLine("ifdprobe", line.error));
    return kExitUsage;
  }
  const std::vector<const char*>& files = line.files;
  SetProgressShown(ProgressWanted(isatty(STDERR_FILENO) == 1, quiet));
  if (help) {
    out.Text(kHelp);
    return kExitOk;
  }
  if (version) {
    out.Printf("ifdprobe %s\n", ProgramVersion());
    return kExitOk;
  }
  if (map) return ProbeMap(files, json);
  if (validate && !files.empty()) return ValidateFiles(files, json);
  // Each file is walked as alone, its records made into its JSON line.
  if (json && !files.empty()) {
    return ProbeJsonLines(files, [full](const char* name, JsonView& report) { return ProbeFile(name, full, report); });
  }
  if (files.empty()) {
    out.Text("usage: ifdprobe  filename\n");
    return kExitUsage;
  }
  // One file prints its report alone; several, each after a line that
  // names it, a blank line between them.
  int worst = kExitOk;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files.size() > 1) out.Printf("%s==> %s <==\n", i == 0 ? "" : "\n", files[i]);
    TextView text;
    StopSentence stop;
    StructureViews views;
    views.Add(&text);
    views.Add(&stop);
    const int status = ProbeFile(files[i], full, views);
    text.OnFinish(status);
    stop.Say(files[i], full);
    worst = std::max(worst, status);
  }
  return worst;
}

// The line that says why a file cannot be read, naming it.
std::string OpenFailureLine(InputStatus status, const char* fileName) {
  const std::string name(fileName);
  switch (status) {
    case InputStatus::kCannotOpen:
      return "can't open " + name + "\n";
    case InputStatus::kTooLarge:
      return "can't read " + name + ": a pipe is held in memory, and this one holds more than " +
             std::to_string(limits::kMaxPipedInputBytes >> 20) + " MiB\n";
    case InputStatus::kNoMemory:
      return "can't read " + name + ": not enough memory to hold what the pipe holds\n";
    default:
      return "can't read " + name + "\n";
  }
}

// Problems met outside the walk (the header, the check) go to the views
// with the place they concern, if any.
class PlacedProblems final : public ProblemListener {
 public:
  explicit PlacedProblems(StructureView& view) : view_(view) {}
  void Take(Problem& problem) override {
    problem.place = place;
    view_.OnProblem(problem);
  }
  ProblemPlace place;

 private:
  StructureView& view_;
};

// One file, from opening it to the end of the check (or of the walk, when
// check is not set), told to view; returns the file's exit status, and
// tells *readFailed whether the system failed a read of it.
int Walk(const char* fileName, bool full, bool check, StructureView& view, bool* readFailed) {
  InputFile input;  // closed on every path after a successful open
  if (const InputStatus opened = input.Open(fileName); opened != InputStatus::kOpen) {
    const std::string line = OpenFailureLine(opened, fileName);
    view.OnOpenFailure(line);
    // The line above may be the report's; standard error says why.
    ErrorText("ifdprobe: " + (opened == InputStatus::kCannotOpen
                                  ? line.substr(0, line.size() - 1) + ": " + std::strerror(input.Error()) + "\n"
                                  : line));
    return kExitUsage;
  }
  view.OnFile(fileName);
  PlacedProblems problems(view);
  const ProblemScope scope(&problems);

  PageCache source(input.Descriptor());
  std::optional<ProgressMeter> meter;
  if (ProgressShown()) meter.emplace(std::string("ifdprobe: ") + fileName, source.Size(), SteadyProgressClock());
  TiffStart = 0;
  const HeaderSearch search = FindByteOrderMark(source);
  TiffStart = search.tiffStart;
  HeaderRecord header;
  header.fileSize = source.Size();
  header.tiffStart = TiffStart;
  header.searchWord = search.word;
  view.OnSearch(header);
  const auto endOutside = [&view, &source, readFailed](EndKind kind, uint64_t a = 0, uint64_t b = 0) {
    view.OnWalkEnd(EndRecord{kind, {a, b}, false, false});
    *readFailed = source.ReadFailed();
    return kExitFindings;
  };
  if (!search.found) return endOutside(EndKind::kNoMark);

  DataLoc dl{INFILE, &source, full};
  TiffHdr hdr;
  if (GtTiffHdr(&dl, &hdr) != 0) return endOutside(EndKind::kNoHeader);
  header.byteOrder = hdr.ByteOrder;
  header.version = hdr.Version;
  header.firstIfd = hdr.IfdOffset;
  view.OnHeader(header);
  if (full && hdr.Version == kBigTiffVersion) {
    // BigTIFF: the offsets' width and a reserved word, then an 8-byte first
    // position; directories are then read by the 20-byte entry layout.
    BigTiffHdr big;
    if (GtBigTiffHdr(&dl, hdr.ByteOrder, &big) != 0) return endOutside(EndKind::kNoHeader);
    if (!IsBigTiff(big)) return endOutside(EndKind::kNotBigTiff, big.offsetSize, big.reserved);
    dl.dlBigTiff = true;
    header.bigTiff = true;
    header.offsetSize = big.offsetSize;
    header.firstIfd = big.ifdOffset;
  }
  view.OnFirstIfd(header);

  ProbeReader reader(&dl, hdr.ByteOrder);
  bool normal;
  {
    StructureWalk<ProbeReader> walk(reader, view, TiffStart);
    normal = walk.Run(header);
  }
  *readFailed = source.ReadFailed();
  if (!normal || !check) return normal && !source.ReadFailed() ? kExitOk : kExitFindings;

  // Second phase: read the first directory again into field records and
  // validate them. The record's blocks are released however it ended.
  view.OnCheckStart();
  problems.place.directory = header.firstIfd;
  TiffInfo info;
  const int16_t status = GtTiffInfo(&dl, &info);
  FreeTiffInfo(&info);
  view.OnCheckEnd(status);
  // A read the system failed anywhere leaves the findings incomplete.
  *readFailed = source.ReadFailed();
  return status == 0 && !source.ReadFailed() ? kExitOk : kExitFindings;
}

// Each file walked whole (the --full walk, every directory of the tree) into
// a validator, and into its JSON object when json is set: the findings and
// the verdict of each, in the order given. A file that cannot be opened
// prints the line that says so.
int ValidateFiles(const std::vector<const char*>& files, bool json) {
  // The file walked into the validator, and into report when there is one;
  // returns the file's exit status.
  const auto validate = [](const char* name, ValidateView& validator, StructureView* report) {
    StructureViews views;
    views.Add(&validator);
    if (report != nullptr) views.Add(report);
    bool readFailed = false;
    if (Walk(name, true, false, views, &readFailed) == kExitUsage) return kExitUsage;
    return validator.Finish(readFailed).verdict == Verdict::kValid ? kExitOk : kExitFindings;
  };
  if (json) {
    return ProbeJsonLines(files, [&validate](const char* name, JsonView& report) {
      ValidateView validator;
      const int status = validate(name, validator, &report);
      if (status != kExitUsage) report.SetValidation(validator.TakeResult());
      return status;
    });
  }
  int highest = kExitOk;
  for (const char* name : files) {
    ValidateView validator;
    const int status = validate(name, validator, nullptr);
    if (status == kExitUsage) {
      Out().Text(validator.OpenFailure());
    } else {
      PrintValidation(name, validator.Result());
    }
    highest = std::max(highest, status);
  }
  return highest;
}

}  // namespace

int ProbeFile(const char* fileName, bool full, StructureView& view) {
  bool readFailed;
  return Walk(fileName, full, true, view, &readFailed);
}

// ifdprobe --map FILE: the page of one file, walked as --full walks it, so
// that what hangs off the chain is drawn too. The validator walks with the
// map, in the same walk; its findings and verdict join the walk's and the
// check's on the page, each linked to the region it concerns.
int MapFile(const char* fileName, StructureView* alsoTold, Validation* validationOut) {
  MapView view(fileName);
  ValidateView validator;
  bool opened = true;
  uint64_t tiffStart = 0;
  struct Watcher final : StructureView {
    Watcher(bool* opened, uint64_t* tiffStart) : opened_(opened), tiffStart_(tiffStart) {}
    void OnOpenFailure(std::string_view) override { *opened_ = false; }
    void OnSearch(const HeaderRecord& header) override { *tiffStart_ = header.tiffStart; }
    bool* opened_;
    uint64_t* tiffStart_;
  } watcher(&opened, &tiffStart);
  StructureViews views;
  views.Add(&view);
  views.Add(&validator);
  views.Add(&watcher);
  if (alsoTold != nullptr) views.Add(alsoTold);
  bool readFailed = false;
  const int status = Walk(fileName, true, true, views, &readFailed);
  if (alsoTold != nullptr) alsoTold->OnFinish(status);
  if (!opened) return status;
  // The verdict before the validator's findings, and listed even when the
  // walk's and the check's findings already pass the number a page lists.
  const Validation& validation = validator.Finish(readFailed);
  MapFinding verdict;
  verdict.severity = validation.verdict == Verdict::kValid ? "info" : "error";
  verdict.id = "validate";
  verdict.text = VerdictText(validation);
  view.AddVerdict(std::move(verdict));
  for (const Finding& finding : validation.findings) {
    view.AddFinding(view.ListsAnother() ? ForTheMap(finding, tiffStart) : MapFinding{});
  }
  view.OnFinish(status);
  if (validationOut != nullptr) *validationOut = validator.TakeResult();
  return status;
}

int RunIfdprobe(int argc, const char* const argv[]) {
  Output& out = Out();
  if (!OpenStandardStreams()) return kExitUsage;
  out.ClearFailure();
  const int status = Probe(argc, argv);
  out.Flush();
  // A report that could not be written in full is not a clean run.
  return status == kExitOk && out.Failed() ? kExitFindings : status;
}
