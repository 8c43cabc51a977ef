#include "reverse/ifdflip_driver.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/command_line.h"
#include "common/entry_layout.h"
#include "common/file_handle.h"
#include "common/header_search.h"
#include "common/input_file.h"
#include "common/output.h"
#include "common/progress.h"
#include "common/standard_streams.h"
#include "common/tiff_records.h"
#include "common/tiff_types.h"
#include "common/visited_offsets.h"
#include "common/walk_lines.h"
#include "reverse/commit/commit.h"
#include "reverse/commit/file_access.h"
#include "reverse/commit/interrupts.h"
#include "reverse/commit/journal.h"
#include "reverse/commit/recovery.h"
#include "reverse/output_copy.h"
#include "reverse/plan/container.h"
#include "reverse/plan/conversion_view.h"
#include "reverse/plan/read_layer.h"
#include "reverse/plan/refusal_sentences.h"
#include "reverse/plan/reversal.h"

namespace flip {
namespace {

constexpr int kExitConverted = 0;
constexpr int kExitHelp = 0;  // --help and --version
constexpr int kExitUnchanged = 1;
constexpr int kExitUsage = 2;
// What a file's run ends in besides those, each given its result line and
// exit status 0 by the loop over the files.
constexpr int kAlreadyInOrder = 3;  // --to: the file is in that order already
constexpr int kWouldConvert = 4;    // --check: the conversion would go ahead

// What the command line asks of every file.
struct Request {
  bool full = false;
  bool check = false;    // walk and plan, never write
  uint16_t target = 0;   // --to: INTELTIFF or MOTOROLATIFF; 0 to toggle
};

// The only version whose structure this program knows how to convert.
constexpr int16_t kClassicVersion = 42;

// The header after its mark: 16-bit words, then the first directory's
// position.
struct HeaderShape {
  uint64_t words;       // version; BigTIFF's offset size and reserved word
  uint64_t firstIfdAt;  // where the first directory's position lies
};
constexpr HeaderShape kClassicHeader{1, 4};
constexpr HeaderShape kBigTiffHeader{3, 8};

// The rest of a header of version 43 (--full), after its first two lines:
// its offset size and reserved word, which must be 8 and 0, and the 8-byte
// position of the first directory, printed as ifdprobe --full prints them.
// False after the line that says why not.
bool ReadBigTiffHeader(const DataLoc* dl, FlipFile* file, uint64_t* firstIfd) {
  uint64_t words[2];
  if (GtNumbers(dl, 4, 2, 2, words) != kStatusOk) {
    Out().Text(walk_lines::kNoHeader);
    file->Refuse(RefusalReason::kNoHeader);
    return false;
  }
  if (words[0] != kBigTiffOffsetSize || words[1] != 0) {
    Out().Printf("can't convert: not a BigTIFF file (offset size %lu, reserved %lu)\n",
                 static_cast<unsigned long>(words[0]), static_cast<unsigned long>(words[1]));
    return false;
  }
  Out().Printf("%6lu  OffsetSize = %lu\n", 4ul, static_cast<unsigned long>(words[0]));
  if (GtNumbers(dl, 8, 1, 8, firstIfd) != kStatusOk) {
    Out().Text(walk_lines::kNoHeader);
    file->Refuse(RefusalReason::kNoHeader);
    return false;
  }
  Out().Printf("%6lu  IfdOffset = %lu\n", 8ul, static_cast<unsigned long>(*firstIfd));
  return true;
}

// What --help prints. The options are the ones SplitCommandLine is given in
// RunIfdflip; a new option goes into both.
constexpr char kHelp[] =
    "usage: ifdflip [--full] [--to big|little] [--check] FILE...\n"
    "       ifdflip [--full] [--to big|little] --output COPY FILE\n"
    "Converts each TIFF file FILE in place from little-endian to big-endian\n"
    "byte order or back, all or nothing: header, counts, entries and SHORT,\n"
    "LONG and RATIONAL values, never the image data. FILE must be a regular\n"
    "file that can be read and written; with --check or --output it is only\n"
    "read, and - is standard input.\n"
    "\n"
    "Options:\n"
    "  --full         convert every TIFF 6.0 type, the Exif, GPS,\n"
    "                 Interoperability and SubIFD directories, uncompressed\n"
    "                 samples of 16 bits or more, and BigTIFF files\n"
    "  --to ORDER     convert only a file not already in ORDER (big or\n"
    "                 little); leave the others as they are\n"
    "  --check        walk and plan as for a conversion and say whether it\n"
    "                 would go ahead; write nothing\n"
    "  --output COPY  leave FILE as it is and write the converted file to\n"
    "                 COPY, which is replaced only once it is whole\n"
    "  -q, --quiet    show no progress on standard error (shown only on a\n"
    "                 terminal, for a file that takes more than a second)\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             end the options: a file named like an option follows\n"
    "With several files, or with --to, --check or --output, each file ends\n"
    "with a line that says what became of it.\n"
    "\n"
    "Exit status: 0 the file was converted (or, with --to, already in that\n"
    "order; with --check, would be converted); 1 it was left unchanged; 2 a\n"
    "wrong command line or a file that cannot be opened. With several files,\n"
    "the highest status of the files.\n"
    "The manual page ifdflip(1) explains every line of the output.\n";

// Opens the file for reading and writing, or returns -1. Only a regular
// file can be converted in place: a pipe or a device is refused before
// anything is read from it. O_NONBLOCK keeps the open itself from waiting
// on such a file (a FIFO without a writer, a serial line); it means nothing
// for a regular file and is cleared again all the same.
int OpenRegularFile(const char* name) {
  const int fd = ::open(name, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat info;
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What a commit that did not convert the file prints, as a format whose
// conversions take the journal's path and then why it could not be written.
const char* CommitFailure(CommitResult result) {
  switch (result) {
    case CommitResult::kNoJournal: return "can't convert: can't write the journal %s: %s\n";
    case CommitResult::kNoMark:
      return "can't convert: the file has other names, and its file system cannot keep the mark "
             "that leads them to its journal\n";
    case CommitResult::kReadFailed: return "can't convert: the file can't be read again\n";
    case CommitResult::kChanged: return "can't convert: the file changed while it was read\n";
    case CommitResult::kInterrupted: return "interrupted: the file is left as it was\n";
    case CommitResult::kPutBack: return "can't write converted file\n";
    case CommitResult::kNotPutBack:
      return "can't write converted file\n"
             "can't put the original bytes back: run ifdflip on the file again to restore it from %s\n";
    case CommitResult::kConflict: return "can't convert: bytes to write lie over one another\n";
    case CommitResult::kWritten:
    case CommitResult::kNotRecoded: break;
  }
  return "";
}

// Prints the line of a commit that did not convert the file and returns the
// exit status; a signal that came is delivered once the line is out.
int ReportCommit(CommitResult result, const std::string& journalPath, const std::string& why,
                 DeferredInterrupts* interrupts) {
  if (result == CommitResult::kWritten) return kExitConverted;
  if (result == CommitResult::kNotRecoded) {
    // A piece that would not decode or encode again: why names it.
    Out().Printf("can't convert: %s; the file is left as it was\n", why.c_str());
  } else {
    Out().Printf(CommitFailure(result), journalPath.c_str(), why.c_str());
  }
  if (result == CommitResult::kInterrupted) {
    Out().Flush();
    interrupts->DeliverPending();
  }
  return kExitUnchanged;
}

// A run killed while it wrote left its journal: the file is put back first.
// Signals wait meanwhile, as while the file is written, and come once it is
// whole again.
bool Recover(FileAccess& file, const JournalPaths& paths) {
  DeferredInterrupts interrupts;
  const Recovery recovery = RecoverInterrupted(file, paths);
  file.Reload();
  if (interrupts.Pending()) {
    Out().Flush();
    interrupts.DeliverPending();
  }
  return recovery != Recovery::kRefused;
}

// What a file's run tells the loop over the files besides its status.
struct FileRun {
  uint16_t order = 0;  // the order the file would be in after; 0 before the header is read
  RefusalReason refusal = RefusalReason::kNone;  // why the plan refused it, where its line names only routines
};

// Converts the file open in access (or, with --check, only plans it),
// named fileName in the output and found at pathOnDisk, beside which its
// journal lies; fills *run.
int Convert(const char* fileName, const char* pathOnDisk, FileAccess& access, const Request& request,
            FileRun* run) {
  const bool full = request.full;
  Out().Printf("FILE: %s\n", fileName);
  // Two runs on one file would each write over the other's work.
  if (const int error = access.Lock(); error != 0) {
    if (error == EWOULDBLOCK) {
      Out().Text("can't convert: another ifdflip is converting this file\n");
    } else {
      Out().Printf("can't convert: can't lock the file: %s\n", std::strerror(error));
    }
    return kExitUnchanged;
  }
  FileIdentity identity;
  if (const int error = access.Identify(&identity); error != 0) {
    Out().Printf("can't convert: can't examine the file: %s\n", std::strerror(error));
    return kExitUnchanged;
  }
  // A limit on the size of the files this process writes (ulimit -f) cuts
  // a write short at any byte, which could leave half a value written and
  // the rest not, in the file or in what puts it back: a file that reaches
  // past the limit is not touched.
  if (struct rlimit limit; ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                           limit.rlim_cur < identity.size) {
    Out().Text("can't convert: the file is larger than the file-size limit (ulimit -f)\n");
    return kExitUnchanged;
  }
  const JournalPaths paths = JournalPathsFor(pathOnDisk);
  if (request.check) {
    // Only a conversion puts the file back from its journal.
    if (::access(paths.journal.c_str(), F_OK) == 0) {
      Out().Printf("can't check: an interrupted run left the journal %s; ifdflip FILE puts the file back first\n",
                   paths.journal.c_str());
      return kExitUnchanged;
    }
  } else if (!Recover(access, paths)) {
    return kExitUnchanged;
  }
  if (const int error = access.Identify(&identity); error != 0) {
    Out().Printf("can't convert: can't examine the file: %s\n", std::strerror(error));
    return kExitUnchanged;
  }

  FlipFile file(access.Reader(), full, run->refusal);
  std::optional<ProgressMeter> meter;
  if (ProgressShown()) meter.emplace(std::string("ifdflip: ") + fileName, file.reader.Size(), SteadyProgressClock());
  const HeaderSearch search = FindByteOrderMark(file.reader);
  TiffStart = search.tiffStart;
  Out().Printf("TiffStart=%lu\n", static_cast<unsigned long>(TiffStart));
  Out().Printf("ByteOrder=%x\n", static_cast<unsigned>(search.word));
  if (!search.found) {
    Out().Text(walk_lines::kNoMark);
    file.Refuse(RefusalReason::kNoMark);
    return kExitUnchanged;
  }

  const DataLoc dl{INFILE, &file.reader, search.word};
  TiffHdr hdr;
  if (GtTiffHdr(&dl, &hdr) != kStatusOk) {
    Out().Text(walk_lines::kNoHeader);
    file.Refuse(RefusalReason::kNoHeader);
    return kExitUnchanged;
  }
  const bool intel = hdr.ByteOrder == INTELTIFF;
  run->order = request.target != 0 ? request.target : intel ? MOTOROLATIFF : INTELTIFF;
  if (request.target == hdr.ByteOrder) {
    Out().Text(intel ? "     0  ByteOrder = INTELTIFF  (little-endian already)\n"
                     : "     0  ByteOrder = MOTOROLATIFF  (big-endian already)\n");
    return kAlreadyInOrder;
  }
  Out().Text(intel ? "     0  ByteOrder = INTELTIFF  (converting to MOTOROLATIFF)\n"
                : "     0  ByteOrder = MOTOROLATIFF  (converting to INTELTIFF)\n");
  Out().Printf("%6lu  Version = %d\n", 2ul, static_cast<int>(hdr.Version));
  const bool bigTiff = full && hdr.Version == kBigTiffVersion;
  const EntryLayout& layout = bigTiff ? kBigTiffLayout : kClassicLayout;
  uint64_t firstIfd = hdr.IfdOffset;
  if (bigTiff) {
    if (!ReadBigTiffHeader(&dl, &file, &firstIfd)) return kExitUnchanged;
  } else {
    Out().Printf("%6lu  IfdOffset = %lu\n", 4ul, static_cast<unsigned long>(hdr.IfdOffset));
    // Anything else (a text that happens to hold "II" at an even offset, a
    // file of a later layout) would be damaged by a conversion of this one.
    if (hdr.Version != kClassicVersion) {
      Out().Printf("can't convert: not a classic TIFF file (version %d, not 42)\n", static_cast<int>(hdr.Version));
      return kExitUnchanged;
    }
  }

  // The new mark takes the place of the old one: for the test of overlaps
  // it is a 2-byte value at the header's first byte. The words after it
  // (the version; BigTIFF's offset size and reserved word too) are
  // reversed, then the first directory's position.
  const HeaderShape header = bigTiff ? kBigTiffHeader : kClassicHeader;
  file.pending.Add(Absolute(0), 1, 2);
  if (RevInFile(kRunShorts, 2, header.words, &file) != kStatusOk ||
      RevInFile(RunOfWidth(layout.nextBytes), header.firstIfdAt, 1, &file) != kStatusOk) {
    Out().Text("can't reverse header words\n");
    return kExitUnchanged;
  }

  WalkFindings findings;
  if (!WalkForConversion(&dl, layout, &file, firstIfd, &findings)) return kExitUnchanged;
  if (full) {
    findings.images.Settle(file.pending, file.reader.Size(), &findings.full);
    findings.images.Recoding().Settle(&file.pending, findings.images.Runs(), file.reader.Size(), &findings.full);
    if (findings.full.Report()) return kExitUnchanged;
  } else if (findings.limits.Refuse(&dl, file.pending) || findings.full.Report()) {
    return kExitUnchanged;
  }
  // The walk's findings hold only for a file that could be read whole.
  if (file.reader.ReadFailed()) return kExitUnchanged;
  // A TIFF structure inside a file of another format: only the part that
  // holds it may change.
  const uint16_t newMark = intel ? MOTOROLATIFF : INTELTIFF;
  std::vector<FixedBytes> fixed;
  const Container container = ExamineContainer(file.reader, Absolute(0));
  if (!FitContainer(container, file.reader, file.pending, findings.images.Runs(), Absolute(0), newMark, &fixed)) {
    return kExitUnchanged;
  }
  RecodePlan& recode = findings.images.Recoding();
  if (!recode.Empty() && container.kind != Container::Kind::kNone) {
    // Re-encoded pieces go past the end of the file, outside the part
    // that holds the structure.
    Out().Printf("can't convert: compressed samples wider than a byte inside a %s are not re-encoded\n",
                 container.name);
    return kExitUnchanged;
  }

  if (request.check) return kWouldConvert;
  DeferredInterrupts interrupts;
  const CommitPlan plan{Absolute(0), newMark, paths, identity, findings.images.Runs(), fixed, &recode, &layout};
  std::string why;
  const CommitResult result = CommitReversals(access, file.pending, plan, interrupts, &why);
  return ReportCommit(result, paths.journal, why, &interrupts);
}

}  // namespace
}  // namespace flip

namespace flip {
namespace {

// The line that ends a file's run when several are given or an option
// beyond the default mode is: what became of the file.
void ResultLine(const char* fileName, int status, const Request& request, uint16_t order) {
  const char* const orderName = order == MOTOROLATIFF ? "big-endian" : "little-endian";
  if (order == 0 && status != kExitUsage) status = kExitUnchanged;  // stopped before the header
  switch (status) {
    case kExitConverted:
      Out().Printf("%s: converted to %s\n", fileName, orderName);
      break;
    case kAlreadyInOrder:
      Out().Printf("%s: %s already, left as it is\n", fileName, orderName);
      break;
    case kWouldConvert:
      Out().Printf("%s: would be converted to %s\n", fileName, orderName);
      break;
    default:
      Out().Printf(request.check ? "%s: would be left unchanged\n" : "%s: left unchanged\n", fileName);
  }
}

// Says on standard error why a file cannot be opened; standard output
// holds the line it always held.
int CannotOpen(const char* fileName, const std::string& why) {
  Out().Printf("can't open %s\n", fileName);
  ErrorText(std::string("ifdflip: can't open ") + fileName + ": " + why + "\n");
  return kExitUsage;
}

// Whether --full would convert the file open as fd that the default mode
// left unchanged: the file planned again with every type known, its lines
// dropped as they come (a file of millions of directories prints hundreds
// of megabytes of them).
bool FullWouldConvert(const char* fileName, int fd) {
  Request full;
  full.full = true;
  full.check = true;
  FileAccess access(FileHandle(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), true);
  std::string* const before = Out().Capturing();
  Out().Discard();
  FileRun run;
  const int status = Convert(fileName, fileName, access, full, &run);
  Out().CaptureTo(before);
  return status == kWouldConvert;
}

// A file left unchanged by a line that names only routines and codes gets a
// plain sentence on standard error saying what it means, from the reason
// the plan recorded.
int SayWhy(const char* fileName, const FileRun& run, const Request& request, int status) {
  if (status != kExitUnchanged) return status;
  const std::string_view sentence = PlainSentence(run.refusal);
  if (!sentence.empty()) {
    ErrorText(std::string("ifdflip: ") + fileName + (request.check ? " would be left unchanged: " : " is left unchanged: ") +
              std::string(sentence) + "\n");
  }
  return status;
}

// A file the default mode leaves unchanged that --full would convert gets a
// line on standard error that says so, after the reason.
int NoteWhatFullDoes(const char* fileName, const FileRun& run, int fd, const Request& request, int status) {
  SayWhy(fileName, run, request, status);
  if (status == kExitUnchanged && !request.full && FullWouldConvert(fileName, fd)) {
    ErrorText(std::string("ifdflip: ") + fileName + (request.check ? " would be converted by ifdflip --full\n"
                                                                     : " is converted by ifdflip --full\n"));
  }
  return status;
}

// One file of the command line, converted, checked or copied; returns its
// status, which may be kAlreadyInOrder or kWouldConvert.
int FlipOne(const char* fileName, const char* copyName, const Request& request, FileRun* run) {
  TiffStart = 0;
  if (!request.check && copyName == nullptr) {
    if (std::strcmp(fileName, "-") == 0) {
      return CannotOpen(fileName, "standard input can't be converted in place; give --output COPY");
    }
    errno = 0;
    FileHandle file(OpenRegularFile(fileName));
    if (!file.IsOpen()) {
      return CannotOpen(fileName, errno != 0 ? std::strerror(errno) : "not a regular file, which alone is converted in place");
    }
    const int fd = file.Get();
    FileAccess access(std::move(file), true);
    const int status = Convert(fileName, fileName, access, request, run);
    return NoteWhatFullDoes(fileName, *run, fd, request, status);
  }
  // --check and --output only read the file, as ifdprobe does: a pipe or
  // standard input is read into memory first.
  InputFile input;
  if (input.Open(fileName) != InputStatus::kOpen) {
    return CannotOpen(fileName, input.Error() != 0 ? std::strerror(input.Error()) : "it can't be read whole");
  }
  if (request.check) {
    FileAccess access(FileHandle(::fcntl(input.Descriptor(), F_DUPFD_CLOEXEC, 0)), true);
    const int status = Convert(fileName, fileName, access, request, run);
    return NoteWhatFullDoes(fileName, *run, input.Descriptor(), request, status);
  }
  OutputCopy copy;
  std::string why;
  if (!copy.Begin(copyName, input.Descriptor(), &why)) {
    Out().Printf("FILE: %s\n", fileName);
    Out().Printf("can't write %s: %s\n", copyName, why.c_str());
    return kExitUnchanged;
  }
  FileAccess access(FileHandle(::fcntl(copy.Descriptor(), F_DUPFD_CLOEXEC, 0)), true);
  const int status = Convert(fileName, copy.TemporaryPath().c_str(), access, request, run);
  if (status != kExitConverted && status != kAlreadyInOrder) return SayWhy(fileName, *run, request, status);
  if (!copy.Finish(&why)) {
    Out().Printf("can't write %s: %s\n", copyName, why.c_str());
    return kExitUnchanged;
  }
  return status;
}

int Flip(int argc, const char* const argv[]) {
  bool help = false;
  bool version = false;
  Request request;
  bool quiet = false;
  const char* to = nullptr;
  const char* copyName = nullptr;
  const CommandLine line = SplitCommandLine(argc, argv,
                                            {{"--help", 'h', &help},
                                             {"--version", 'V', &version},
                                             {"--full", 0, &request.full},
                                             {"--check", 0, &request.check},
                                             {"--to", 0, nullptr, &to},
                                             {"--output", 'o', nullptr, &copyName},
                                             {"--quiet", 'q', &quiet}});
  std::string error = line.error;
  if (error.empty() && to != nullptr) {
    if (std::strcmp(to, "big") == 0) {
      request.target = MOTOROLATIFF;
    } else if (std::strcmp(to, "little") == 0) {
      request.target = INTELTIFF;
    } else {
      error = std::string("--to takes big or little, not ") + to;
    }
  }
  if (error.empty() && copyName != nullptr && request.check) error = "--check writes nothing, so it takes no --output";
  if (error.empty() && copyName != nullptr && line.files.size() > 1) error = "--output takes one FILE";
  if (!error.empty()) {
    ErrorText(CommandLineErrorLine("ifdflip", error));
    return kExitUsage;
  }
  const std::vector<const char*>& files = line.files;
  SetProgressShown(ProgressWanted(isatty(STDERR_FILENO) == 1, quiet));
  if (help) {
    Out().Text(kHelp);
    return kExitHelp;
  }
  if (version) {
    Out().Printf("ifdflip %s\n", ProgramVersion());
    return kExitHelp;
  }
  if (files.empty()) {
    Out().Text("usage: filename\n");
    return kExitUsage;
  }
  // One file in the default mode prints what it always printed; otherwise
  // each file's lines end with its result, a blank line between files.
  const bool resultLines = files.size() > 1 || request.check || request.target != 0 || copyName != nullptr;
  int worst = kExitConverted;
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) Out().Char('\n');
    FileRun run;
    const int status = FlipOne(files[i], copyName, request, &run);
    if (resultLines) ResultLine(files[i], status, request, run.order);
    worst = std::max(worst, status == kAlreadyInOrder || status == kWouldConvert ? kExitConverted : status);
  }
  return worst;
}

}  // namespace
}  // namespace flip

int RunIfdflip(int argc, const char* const argv[]) {
  // Before anything is opened, so that the file cannot become one of them.
  if (!OpenStandardStreams()) return flip::kExitUsage;
  int status;
  try {
    status = flip::Flip(argc, argv);
  } catch (const std::bad_alloc&) {
    // Every allocation of a run comes before its first write: the file is
    // as it was.
    Out().Text("can't convert: out of memory\n");
    status = flip::kExitUnchanged;
  } catch (const std::length_error&) {
    // A container asked to hold more than it can: the same.
    Out().Text("can't convert: out of memory\n");
    status = flip::kExitUnchanged;
  }
  Out().Flush();
  return status;
}
