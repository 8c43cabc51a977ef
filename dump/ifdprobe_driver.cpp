#include "dump/ifdprobe_driver.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <string>

#include "common/command_line.h"
#include "common/entry_layout.h"
#include "common/header_search.h"
#include "common/input_file.h"
#include "common/limits.h"
#include "common/located_reads.h"
#include "common/output.h"
#include "common/problems.h"
#include "common/standard_streams.h"
#include "common/structure_walk.h"
#include "dump/json_lines.h"
#include "dump/map_view.h"
#include "dump/probe_reader.h"
#include "dump/text_view.h"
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
    "  --map         draw where every byte of FILE belongs, as one HTML page\n"
    "                (walked as with --full); messages go to standard error\n"
    "  -h, --help    show this help and exit\n"
    "  -V, --version show the version and exit\n"
    "  --            end the options: a file named like an option follows\n"
    "\n"
    "Exit status: 0 the walk ended normally and the check passed; 1 anything\n"
    "else; 2 a wrong command line or a file that cannot be read. With several\n"
    "files, the highest status of the files.\n"
    "The manual page ifdprobe(1) explains every line of the output.\n";

// ifdprobe --map FILE: the page of one file, walked as --full walks it, so
// that what hangs off the chain is drawn too. A checker of the file joins
// `views` for the same walk and hands its findings to view.AddFinding
// before OnFinish (a MapFinding's directory is a position from the header,
// its offset counts from the file's first byte); the page links each
// finding to the region it concerns.
int ProbeMap(const std::vector<const char*>& files, bool json) {
  if (files.size() != 1 || json) {
    ErrorText("usage: ifdprobe --map FILE\n");
    return kExitUsage;
  }
  MapView view(files[0]);
  bool opened = true;
  struct OpenFailure final : StructureView {
    explicit OpenFailure(bool* opened) : opened_(opened) {}
    void OnOpenFailure(std::string_view) override { *opened_ = false; }
    bool* opened_;
  } failure(&opened);
  StructureViews views;
  views.Add(&view);
  views.Add(&failure);
  const int status = ProbeFile(files[0], true, views);
  if (opened) view.OnFinish(status);
  return status;
}

int Probe(int argc, const char* const argv[]) {
  Output& out = Out();
  bool help = false;
  bool version = false;
  bool full = false;
  bool json = false;
  bool map = false;
  const CommandLine line = SplitCommandLine(argc, argv,
                                            {{"--help", 'h', &help},
                                             {"--version", 'V', &version},
                                             {"--full", 0, &full},
                                             {"--json", 0, &json},
                                             {"--map", 0, &map}});
  if (!line.error.empty()) {
    ErrorText(CommandLineErrorLine("ifdprobe", line.error));
    return kExitUsage;
  }
  const std::vector<const char*>& files = line.files;
  if (help) {
    out.Text(kHelp);
    return kExitOk;
  }
  if (version) {
    out.Printf("ifdprobe %s\n", ProgramVersion());
    return kExitOk;
  }
  if (map) return ProbeMap(files, json);
  // Each file is walked as alone, its records made into its JSON line.
  if (json && !files.empty()) return ProbeJsonLines(files, full, ProbeFile);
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
    const int status = ProbeFile(files[i], full, text);
    text.OnFinish(status);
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
  void Take(const Problem& problem) override {
    Problem placed = problem;
    placed.place = place;
    view_.OnProblem(placed);
  }
  ProblemPlace place;

 private:
  StructureView& view_;
};

}  // namespace

// One file, from opening it to the end of the check, told to view; returns
// the file's exit status.
int ProbeFile(const char* fileName, bool full, StructureView& view) {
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
  TiffStart = 0;
  const HeaderSearch search = FindByteOrderMark(source);
  TiffStart = search.tiffStart;
  HeaderRecord header;
  header.fileSize = source.Size();
  header.tiffStart = TiffStart;
  header.searchWord = search.word;
  view.OnSearch(header);
  const auto endOutside = [&view](EndKind kind, uint64_t a = 0, uint64_t b = 0) {
    view.OnWalkEnd(EndRecord{kind, {a, b}, false, false});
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
  if (!full && hdr.Version == kBigTiffVersion) {
    ErrorText(std::string("ifdprobe: ") + fileName + " is a BigTIFF file, which ifdprobe --full reads\n");
  }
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
  if (!normal) return kExitFindings;

  // Second phase: read the first directory again into field records and
  // validate them. The record's blocks are released however it ended.
  view.OnCheckStart();
  problems.place.directory = header.firstIfd;
  TiffInfo info;
  const int16_t status = GtTiffInfo(&dl, &info);
  FreeTiffInfo(&info);
  view.OnCheckEnd(status);
  // A read the system failed anywhere leaves the findings incomplete.
  return status == 0 && !source.ReadFailed() ? kExitOk : kExitFindings;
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
