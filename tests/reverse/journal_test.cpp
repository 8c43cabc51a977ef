// What a run finds before it starts: the journal of a run killed while it
// wrote (finished or not, reached through any name of the file), journals
// that cannot be trusted or do not belong to the file, and another run
// holding the file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fault_plan.h"
#include "flip_run.h"
#include "reverse/commit/journal.h"
#include "reverse/commit/journal_format.h"
#include "reverse/commit/stream_checksum.h"

namespace {

using namespace testing_tiff;
namespace journal = flip::journal;
namespace fs = std::filesystem;

const std::string kJournal = "f.tif.ifdflip-journal";
const std::string kUndone = "journal f.tif.ifdflip-journal: the interrupted conversion is undone, the file is as it was before it\n";
const std::string kNotStarted = "journal f.tif.ifdflip-journal: the interrupted conversion had not changed the file\n";

const std::vector<uint8_t> kOriginal = SpreadDirectories(Order::kLittle);
const std::vector<uint8_t> kConverted = SpreadDirectories(Order::kBig);

// The lines of a whole conversion of the file, without the FILE line.
std::string ConversionLines() {
  return HeaderLines(Order::kLittle, 8).substr(std::string("FILE: f.tif\n").size()) + DirectoryLines(8, 2, 1500) +
         DirectoryLines(1500, 2, 3000) + DirectoryLines(3000, 1, 0) + "ifd at 0. quit.\n";
}

// A run of ifdflip on `name` after which nothing more reaches the disk from
// the at-th call that changes or syncs it on: a run killed there.
FlipRun KilledAt(const ScratchDir& dir, const std::string& name, uint64_t at) {
  FaultPlan plan(at, Fault::kFreeze);
  return RunFlipOn(dir, name);
}

// Leaves f.tif (or `name`) as a run killed after its first write of the
// file leaves it: part converted, with its journal.
void InterruptAfterFirstWrite(const ScratchDir& dir, const std::string& name = "f.tif") {
  for (uint64_t at = 1;; ++at) {
    dir.Write(name, kOriginal);
    KilledAt(dir, name, at);
    if (dir.Read(name) != kOriginal) return;
    ASSERT_LT(at, 40u) << "no write of the file";
  }
}

// The journal of a run on f.tif killed once its journal was synced, before
// it wrote the file: its bytes. The file is left as it was, and the
// journal gone.
std::vector<uint8_t> JournalBeforeFirstWrite(const ScratchDir& dir) {
  std::vector<uint8_t> last;
  for (uint64_t at = 1;; ++at) {
    dir.Write("f.tif", kOriginal);
    fs::remove(dir.Path(kJournal));
    KilledAt(dir, "f.tif", at);
    if (dir.Read("f.tif") != kOriginal) break;
    if (fs::exists(dir.Path(kJournal))) last = dir.Read(kJournal);
  }
  dir.Write("f.tif", kOriginal);
  fs::remove(dir.Path(kJournal));
  removexattr(dir.Path("f.tif").c_str(), "user.ifdflip.journal");
  return last;
}

// Where the first record's checksum lies in a journal of this version.
size_t FirstRecordChecksumAt(const std::vector<uint8_t>& journalBytes) {
  const size_t record = journal::RecordsStart(journal::kFormat);
  return record + journal::kRecordHeadBytes + journal::Load(&journalBytes[record + 16]);
}

// The journal as earlier versions wrote it (format 3): the header's 56
// bytes, then each record right after the one before, without the zeros
// that end them on a sector's boundary; the checksums chained again from
// the header's, which covers the format.
std::vector<uint8_t> InUnpaddedFormat(const std::vector<uint8_t>& padded) {
  std::vector<uint8_t> out(padded.begin(), padded.begin() + journal::kHeaderBytes);
  journal::Store(&out[16], journal::kUnpaddedFormat);
  flip::StreamChecksum header;
  header.Add(out.data(), journal::kHeaderSummed);
  uint64_t chain = header.Value();
  journal::Store(&out[journal::kHeaderSummed], chain);
  for (size_t at = journal::RecordsStart(journal::kFormat); at < padded.size();) {
    const size_t summed = journal::kRecordHeadBytes + journal::Load(&padded[at + 16]);
    const size_t record = out.size();
    out.insert(out.end(), padded.begin() + at, padded.begin() + at + summed + journal::kRecordTailBytes);
    chain = flip::RecordChecksum(chain, &out[record], summed);
    journal::Store(&out[record + summed], chain);
    at += journal::RecordSpan(journal::kFormat, summed + journal::kRecordTailBytes);
  }
  return out;
}

bool Exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

TEST(Journal, InterruptedConversionIsUndoneThenConverted) {
  ScratchDir dir;
  InterruptAfterFirstWrite(dir);
  ASSERT_TRUE(Exists(dir.Path(kJournal)));
  const FlipRun run = RunFlipOn(dir, "f.tif");
  EXPECT_EQ(run.output, "FILE: f.tif\n" + kUndone + ConversionLines());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.after, kConverted);
  EXPECT_FALSE(Exists(dir.Path(kJournal)));
}

// A journal left by an earlier version, whose records are not padded to
// whole sectors, is put back the same way.
TEST(Journal, JournalOfTheEarlierFormatIsUndone) {
  ScratchDir dir;
  InterruptAfterFirstWrite(dir);
  const std::vector<uint8_t> padded = dir.Read(kJournal);
  const std::vector<uint8_t> unpadded = InUnpaddedFormat(padded);
  ASSERT_LT(unpadded.size(), padded.size());
  ASSERT_GT(unpadded.size(), journal::kHeaderBytes + journal::kRecordHeadBytes);
  dir.Write(kJournal, unpadded);
  const FlipRun run = RunFlipOn(dir, "f.tif");
  EXPECT_EQ(run.output, "FILE: f.tif\n" + kUndone + ConversionLines());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.after, kConverted);
  EXPECT_FALSE(Exists(dir.Path(kJournal)));
}

// A journal cut short anywhere, or never written, was never synced whole,
// so its run never wrote the file.
TEST(Journal, UnfinishedJournalIsRemoved) {
  // From the journal of the very file it lies beside.
  using Make = std::vector<uint8_t> (*)(std::vector<uint8_t>);
  const Make cuts[] = {
      [](std::vector<uint8_t>) { return std::vector<uint8_t>{}; },
      [](std::vector<uint8_t> j) { return std::vector<uint8_t>(j.begin(), j.begin() + 7); },
      [](std::vector<uint8_t> j) { return std::vector<uint8_t>(j.begin(), j.begin() + 16); },
      [](std::vector<uint8_t> j) { return std::vector<uint8_t>(j.begin(), j.begin() + journal::kHeaderBytes - 1); },
      [](std::vector<uint8_t> j) { return std::vector<uint8_t>(j.begin(), j.begin() + journal::kHeaderBytes); },
      [](std::vector<uint8_t> j) { return std::vector<uint8_t>(j.begin(), j.begin() + journal::kHeaderBytes + 30); },
      [](std::vector<uint8_t> j) { return std::vector<uint8_t>(j.begin(), j.begin() + journal::kSectorBytes + 30); },
      [](std::vector<uint8_t> j) {  // before the record's checksum
        return std::vector<uint8_t>(j.begin(), j.begin() + FirstRecordChecksumAt(j) + 7);
      },
      [](std::vector<uint8_t> j) { return std::vector<uint8_t>(j.begin(), j.end() - 8); },  // in its last sector
      [](std::vector<uint8_t> j) { return std::vector<uint8_t>(j.begin(), j.end() - 1); },
      [](std::vector<uint8_t> j) { return j[40] ^= 0x01, j; },  // the header's checksum fails
      [](std::vector<uint8_t> j) { return j[FirstRecordChecksumAt(j) + 3] ^= 0x01, j; },  // the record's
      [](std::vector<uint8_t> j) {  // the earlier format's record cut short
        return j = InUnpaddedFormat(j), std::vector<uint8_t>(j.begin(), j.end() - 1);
      },
      [](std::vector<uint8_t> j) { return std::vector<uint8_t>(j.size(), 0); },  // its length, not its bytes
  };
  for (size_t i = 0; i < std::size(cuts); ++i) {
    SCOPED_TRACE(i);
    ScratchDir dir;
    const std::vector<uint8_t> whole = JournalBeforeFirstWrite(dir);
    ASSERT_GT(whole.size(), journal::kSectorBytes + 30);
    dir.Write(kJournal, cuts[i](whole));
    const FlipRun run = RunFlipOn(dir, "f.tif");
    EXPECT_EQ(run.output, "FILE: f.tif\n" + kNotStarted + ConversionLines());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.after, kConverted);
    EXPECT_FALSE(Exists(dir.Path(kJournal)));
  }
}

// A journal that fails a check is neither used nor removed: one line says
// which check, and the file stays as it is.
TEST(Journal, JournalThatCannotBeTrustedIsLeftAlone) {
  const std::string refused = "can't convert: the journal f.tif.ifdflip-journal ";
  struct Case {
    const char* what;
    std::string line;
    bool needsRoot;
  } cases[] = {
      {"a folder", refused + "is not a regular file; nothing done\n", false},
      {"a FIFO", refused + "is not a regular file; nothing done\n", false},
      {"a symbolic link", refused + "is not a regular file; nothing done\n", false},
      {"another user's", refused + "belongs to user 4242, neither you nor the file's owner; nothing done\n", true},
      {"writable by others", "can't convert: others may write the journal f.tif.ifdflip-journal; nothing done\n", false},
      {"two names", refused + "has other names; nothing done\n", false},
      {"larger than a journal can be", refused + "is larger than any journal of this file; nothing done\n", false},
      {"sparse past its first record", refused + "is damaged; nothing done\n", false},
      {"a record past the file's end", refused + "is damaged; nothing done\n", false},
      {"another file's", refused + "belongs to another file; nothing done\n", false},
      {"not a journal", "can't convert: f.tif.ifdflip-journal is not a journal of this ifdflip; move it away\n", false},
      {"of a later format", "can't convert: f.tif.ifdflip-journal is not a journal of this ifdflip; move it away\n",
       false},
      {"a file changed since", "can't convert: the file does not match its journal f.tif.ifdflip-journal; nothing done\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && geteuid() != 0) {
      std::printf("skipped \"%s\": only root can give a file to another user\n", c.what);
      continue;
    }
    ScratchDir dir;
    const std::string what = c.what, journalPath = dir.Path(kJournal);
    InterruptAfterFirstWrite(dir);
    if (what == "a folder" || what == "a FIFO" || what == "a symbolic link" || what == "not a journal" ||
        what == "another file's") {
      fs::rename(journalPath, dir.Path("kept"));
      if (what == "a folder") fs::create_directory(journalPath);
      if (what == "a FIFO") {
        ASSERT_EQ(mkfifo(journalPath.c_str(), 0600), 0);
      }
      if (what == "a symbolic link") fs::create_symlink(dir.Path("kept"), journalPath);
      if (what == "not a journal") dir.Write(kJournal, {'n', 'o', 't', 'e', 's', '\n'});
      if (what == "another file's") {
        dir.Write("g.tif", kOriginal);
        InterruptAfterFirstWrite(dir, "g.tif");
        fs::rename(dir.Path("g.tif.ifdflip-journal"), journalPath);
      }
    }
    if (what == "another user's") {
      ASSERT_EQ(chown(journalPath.c_str(), 4242, 4242), 0);
    }
    if (what == "writable by others") fs::permissions(journalPath, fs::perms::others_write, fs::perm_options::add);
    if (what == "two names") fs::create_hard_link(journalPath, dir.Path("second name"));
    if (what == "larger than a journal can be") fs::resize_file(journalPath, 64 * kOriginal.size() + (64 << 20));
    if (what == "sparse past its first record") {
      // As long as a journal of this file may be, zeros after its record.
      fs::resize_file(journalPath, journal::RecordsStart(journal::kFormat) + journal::MaxRecordSpan(journal::kFormat) +
                                       64 * kOriginal.size());
    }
    if (what == "a record past the file's end") {
      // The first extent moved past the end, the record's checksum made
      // again: whole, but not of this file.
      auto bytes = dir.Read(kJournal);
      const size_t record = journal::RecordsStart(journal::kFormat), payload = record + journal::kRecordHeadBytes;
      journal::Store(&bytes[payload + 8], 1 << 20);
      const uint64_t length = journal::Load(&bytes[record + 16]);
      const uint64_t sum = flip::RecordChecksum(journal::Load(&bytes[48]), &bytes[record],
                                                journal::kRecordHeadBytes + length);
      journal::Store(&bytes[payload + length], sum);
      dir.Write(kJournal, bytes);
    }
    if (what == "of a later format") {
      auto bytes = dir.Read(kJournal);
      journal::Store(&bytes[16], journal::kFormat + 1);
      dir.Write(kJournal, bytes);
    }
    if (what == "a file changed since") {
      auto bytes = dir.Read("f.tif");
      bytes[1503] ^= 0x5A;  // in the second directory: neither old nor new
      dir.Write("f.tif", bytes);
    }
    const auto before = dir.Read("f.tif");
    struct stat journalBefore;
    ASSERT_EQ(lstat(journalPath.c_str(), &journalBefore), 0);
    const FlipRun run = RunFlipOn(dir, "f.tif");
    EXPECT_EQ(run.output, "FILE: f.tif\n" + c.line);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.after == before) << "the file was changed";
    struct stat journalAfter;
    ASSERT_EQ(lstat(journalPath.c_str(), &journalAfter), 0);
    EXPECT_EQ(journalAfter.st_ino, journalBefore.st_ino);
    EXPECT_EQ(journalAfter.st_size, journalBefore.st_size);
    EXPECT_EQ(journalAfter.st_mtim.tv_nsec, journalBefore.st_mtim.tv_nsec);
  }
}

// A run through any name of the file finds the journal of one through
// another: beside the file itself whatever path leads to it (symbolic
// links), and through the mark the run left on the file (hard links).
TEST(Journal, FoundThroughAnyNameOfTheFile) {
  struct Case {
    const char* what;
    bool symbolic;
  } cases[] = {{"a symbolic link", true}, {"a hard link in another folder", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    fs::create_directory(dir.Path("a"));
    fs::create_directory(dir.Path("b"));
    InterruptAfterFirstWrite(dir, "a/f.tif");
    if (c.symbolic) {
      fs::create_symlink(dir.Path("a/f.tif"), dir.Path("b/g.tif"));
    } else {
      fs::create_hard_link(dir.Path("a/f.tif"), dir.Path("b/g.tif"));
    }
    const FlipRun run = RunFlipOn(dir, "b/g.tif");
    EXPECT_EQ(run.output.substr(0, run.output.find("TiffStart")),
              "FILE: b/g.tif\njournal a/f.tif.ifdflip-journal: the interrupted conversion is undone, the file is as it "
              "was before it\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(dir.Read("a/f.tif"), kConverted);
    EXPECT_FALSE(Exists(dir.Path("a/f.tif.ifdflip-journal")));
    EXPECT_FALSE(Exists(dir.Path("b/g.tif.ifdflip-journal")));
    EXPECT_LT(getxattr(dir.Path("a/f.tif").c_str(), "user.ifdflip.journal", nullptr, 0), 0);
  }
}

// Without a mark, a file of several names is not converted; a mark whose
// journal is gone stops a run through another name, and is cleared by a
// run through its own.
TEST(Journal, FilesOfSeveralNamesWithoutTheirMark) {
  {
    SCOPED_TRACE("a file system that keeps no mark");
    ScratchDir dir;
    dir.Write("f.tif", kOriginal);
    fs::create_hard_link(dir.Path("f.tif"), dir.Path("g.tif"));
    static const auto noMarks = +[](flip::DiskCall call, size_t*) {
      return call == flip::DiskCall::kSetMark ? ENOTSUP : 0;
    };
    flip::SetFaultHook(noMarks);
    const FlipRun run = RunFlipOn(dir, "f.tif");
    flip::SetFaultHook(nullptr);
    EXPECT_EQ(run.output, "FILE: f.tif\n" + ConversionLines() +
                              "can't convert: the file has other names, and its file system cannot keep the mark "
                              "that leads them to its journal\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.after, kOriginal);
    EXPECT_FALSE(Exists(dir.Path(kJournal)));
  }
  {
    SCOPED_TRACE("a mark whose journal is gone");
    ScratchDir dir;
    InterruptAfterFirstWrite(dir);
    fs::create_hard_link(dir.Path("f.tif"), dir.Path("g.tif"));
    fs::remove(dir.Path(kJournal));
    const auto before = dir.Read("f.tif");
    const FlipRun other = RunFlipOn(dir, "g.tif");
    EXPECT_EQ(other.output, "FILE: g.tif\ncan't convert: a conversion of this file through another name left its "
                            "journal at f.tif.ifdflip-journal, which is not there; nothing done\n");
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(other.after, before);
    const FlipRun own = RunFlipOn(dir, "f.tif");
    EXPECT_EQ(own.output.substr(0, own.output.find('\n', 12) + 1), "FILE: f.tif\nTiffStart=0\n");
    EXPECT_LT(getxattr(dir.Path("f.tif").c_str(), "user.ifdflip.journal", nullptr, 0), 0);
  }
}

// A file reached through a bind mount of it: the same file under another
// name whose folder is another. Needs a mount namespace of its own.
TEST(Journal, BindMountOfTheFileFindsItsJournal) {
  ScratchDir dir;
  fs::create_directory(dir.Path("a"));
  fs::create_directory(dir.Path("b"));
  dir.Write("b/g.tif", {});
  const pid_t child = fork();
  if (child == 0) {
    const bool root = geteuid() == 0;
    if (unshare(root ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      _exit(77);
    }
    InterruptAfterFirstWrite(dir, "a/f.tif");
    if (mount(dir.Path("a/f.tif").c_str(), dir.Path("b/g.tif").c_str(), nullptr, MS_BIND, nullptr) != 0) _exit(77);
    const FlipRun run = RunFlipOn(dir, "b/g.tif");
    const bool found = run.output.find("journal a/f.tif.ifdflip-journal: the interrupted conversion is undone") !=
                       std::string::npos;
    _exit(found && run.status == 0 && dir.Read("a/f.tif") == kConverted &&
                  !Exists(dir.Path("a/f.tif.ifdflip-journal"))
              ? 0
              : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace may be made here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Journal, ConversionLeavesNoJournalAndNoMark) {
  ScratchDir dir;
  const FlipRun run = FlipBytes(dir, kOriginal);
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path(""))) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"f.tif"});
  EXPECT_LT(getxattr(dir.Path("f.tif").c_str(), "user.ifdflip.journal", nullptr, 0), 0);
}

// Another run holds the file: this one neither waits nor touches it.
TEST(Journal, SecondRunAtOnceIsRefused) {
  ScratchDir dir;
  dir.Write("f.tif", kOriginal);
  const int holder = open(dir.Path("f.tif").c_str(), O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const FlipRun run = RunFlipOn(dir, "f.tif");
  close(holder);
  EXPECT_EQ(run.output, "FILE: f.tif\ncan't convert: another ifdflip is converting this file\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.after, kOriginal);
}

}  // namespace
