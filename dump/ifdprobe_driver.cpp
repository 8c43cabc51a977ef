#include "dump/ifdprobe_driver.h"

#include <cstdio>
#include <vector>

#include "common/command_line.h"
#include "common/entry_layout.h"
#include "common/input_file.h"
#include "common/located_reads.h"
#include "common/output.h"
#include "common/standard_streams.h"
#include "dump/directory_walk.h"
#include "common/header_search.h"
#include "common/walk_lines.h"
#include "dump/json_lines.h"
#include "info/field_records.h"
#include "info/tiff_info_reader.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFindings = 1;
constexpr int kExitUsage = 2;

// What --help prints. The options are the ones SplitCommandLine is given in
// RunIfdprobe; a new option goes into both.
constexpr char kHelp[] =
    "usage: ifdprobe FILE\n"
    "       ifdprobe --json FILE...\n"
    "Shows how the TIFF file FILE is put together: its header and every image\n"
    "file directory, entry by entry; then checks the first image against a\n"
    "baseline subset of TIFF. FILE is only read, and may be a pipe.\n"
    "\n"
    "Options:\n"
    "  --full     show every TIFF 6.0 type, every tag name known, and the\n"
    "             Exif, GPS, Interoperability and SubIFD directories; read\n"
    "             BigTIFF files too\n"
    "  --json     report each FILE as one JSON object on a line of its own,\n"
    "             in the order given (JSON Lines); with --full, the whole file\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "A file named like an option is given as ./--help.\n"
    "\n"
    "Exit status: 0 the walk ended normally and the check passed; 1 anything\n"
    "else; 2 a wrong command line or a file that cannot be read. With --json,\n"
    "the highest status of the files.\n"
    "The manual page ifdprobe(1) explains every line of the output.\n";

int ProbeFile(const char* fileName, bool full, FileOutcome* check);

int Probe(int argc, const char* const argv[]) {
  Output& out = Out();
  bool help = false;
  bool version = false;
  bool full = false;
  bool json = false;
  const std::vector<const char*> files = SplitCommandLine(
      argc, argv, {{"--help", &help}, {"--version", &version}, {"--full", &full}, {"--json", &json}});
  if (help) {
    out.Text(kHelp);
    return kExitOk;
  }
  if (version) {
    out.Printf("ifdprobe %s\n", ProgramVersion());
    return kExitOk;
  }
  // Each file is run exactly as alone, its output made into its JSON line.
  if (json && !files.empty()) return ProbeJsonLines(files, full, ProbeFile);
  if (files.size() != 1) {
    out.Text("usage: ifdprobe  filename\n");
    return kExitUsage;
  }
  FileOutcome check;
  return ProbeFile(files[0], full, &check);
}

// One file, from opening it to the end of the check; *check says whether
// the check ran and what it returned.
int ProbeFile(const char* fileName, bool full, FileOutcome* check) {
  Output& out = Out();
  InputFile input;  // closed on every path after a successful open
  switch (input.Open(fileName)) {
    case InputStatus::kOpen:
      break;
    case InputStatus::kCannotOpen:
      out.Printf("can't open %s\n", fileName);
      return kExitUsage;
    case InputStatus::kTooLarge:
      out.Printf("can't read %s: a pipe is held in memory, and this one holds more than %lu MiB\n",
                 fileName, static_cast<unsigned long>(limits::kMaxPipedInputBytes >> 20));
      return kExitUsage;
    case InputStatus::kNoMemory:
      out.Printf("can't read %s: not enough memory to hold what the pipe holds\n", fileName);
      return kExitUsage;
    case InputStatus::kCannotRead:
      out.Printf("can't read %s\n", fileName);
      return kExitUsage;
  }
  out.Printf("FILE: %s\n", fileName);

  PageCache source(input.Descriptor());
  TiffStart = 0;
  const HeaderSearch search = FindByteOrderMark(source);
  TiffStart = search.tiffStart;
  out.Printf("TiffStart=%lu\n", static_cast<unsigned long>(TiffStart));
  out.Printf("ByteOrder=%x\n", static_cast<unsigned>(search.word));
  if (!search.found) {
    out.Text(walk_lines::kNoMark);
    return kExitFindings;
  }

  DataLoc dl{INFILE, &source, full};
  TiffHdr hdr;
  if (GtTiffHdr(&dl, &hdr) != 0) {
    out.Text(walk_lines::kNoHeader);
    return kExitFindings;
  }
  out.Printf("%6lu  ByteOrder = %s\n", 0ul, hdr.ByteOrder == INTELTIFF ? "INTELTIFF" : "MOTOROLATIFF");
  out.Printf("%6lu  Version = %d\n", 2ul, static_cast<int>(hdr.Version));
  uint64_t firstIfd = hdr.IfdOffset;
  if (full && hdr.Version == kBigTiffVersion) {
    // BigTIFF: the offsets' width and a reserved word, then an 8-byte first
    // position; directories are then read by the 20-byte entry layout.
    BigTiffHdr big;
    if (GtBigTiffHdr(&dl, hdr.ByteOrder, &big) != 0) {
      out.Text(walk_lines::kNoHeader);
      return kExitFindings;
    }
    if (!IsBigTiff(big)) {
      out.Printf("not a BigTIFF header: offset size %u, reserved %u\n", static_cast<unsigned>(big.offsetSize),
                 static_cast<unsigned>(big.reserved));
      return kExitFindings;
    }
    out.Printf("%6lu  OffsetSize = %u\n", 4ul, static_cast<unsigned>(big.offsetSize));
    out.Printf("%6lu  IfdOffset = %llu\n", 8ul, static_cast<unsigned long long>(big.ifdOffset));
    dl.dlBigTiff = true;
    firstIfd = big.ifdOffset;
  } else {
    out.Printf("%6lu  IfdOffset = %lu\n", 4ul, static_cast<unsigned long>(hdr.IfdOffset));
  }

  if (!DumpDirectories(&dl, hdr.ByteOrder, firstIfd)) return kExitFindings;

  // Second phase: read the first directory again into field records and
  // validate them. The record's blocks are released however it ended.
  out.Text("\n\n");
  TiffInfo info;
  const int16_t status = GtTiffInfo(&dl, &info);
  FreeTiffInfo(&info);
  check->checked = true;
  check->checkStatus = status;
  // A read the system failed anywhere leaves the findings incomplete.
  return status == 0 && !source.ReadFailed() ? kExitOk : kExitFindings;
}

}  // namespace

int RunIfdprobe(int argc, const char* const argv[]) {
  Output& out = Out();
  if (!OpenStandardStreams()) return kExitUsage;
  out.ClearFailure();
  const int status = Probe(argc, argv);
  out.Flush();
  // A report that could not be written in full is not a clean run.
  return status == kExitOk && out.Failed() ? kExitFindings : status;
}
