// What a run finds beside its file before it starts: the journal of a run
// that was killed while it wrote, finished or not, one that belongs to
// something else, and another run holding the file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/tiff_types.h"
#include "flip_run.h"
#include "reverse/journal.h"

namespace {

using namespace testing_tiff;

const std::string kUndone =
    "journal f.tif.ifdflip-journal: the interrupted conversion is undone, the file is as it was before it\n";
const std::string kNotStarted = "journal f.tif.ifdflip-journal: the interrupted conversion had not changed the file\n";

std::vector<uint8_t> Original() { return ExampleFile(Order::kLittle); }
std::vector<uint8_t> Converted() { return ExampleFile(Order::kBig); }

// The lines of a whole conversion of the little-endian example, without the
// FILE line.
std::string ConversionLines() {
  return HeaderLines(Order::kLittle, 8).substr(std::string("FILE: f.tif\n").size()) + DirectoryLines(8, 2, 0) +
         "ifd at 0. quit.\n";
}

// The file's bytes as a killed run may leave them: the first `converted`
// bytes already written.
std::vector<uint8_t> PartlyConverted(size_t converted) {
  auto bytes = Original();
  const auto after = Converted();
  std::copy(after.begin(), after.begin() + static_cast<long>(converted), bytes.begin());
  return bytes;
}

// A journal for the file at `name` as it is now, saying that the whole
// example goes from `original` to `converted`.
std::string WriteJournal(const ScratchDir& dir, const std::string& name, const std::vector<uint8_t>& original,
                         const std::vector<uint8_t>& converted) {
  const int fd = open(dir.Path(name).c_str(), O_RDONLY);
  flip::FileIdentity identity;
  EXPECT_TRUE(flip::TakeIdentity(fd, &identity));
  close(fd);
  const std::string path = dir.Path(name) + ".ifdflip-journal";
  flip::JournalWriter journal;
  std::string why;
  EXPECT_TRUE(journal.Create(path, identity, &why)) << why;
  // Two stretches, as a conversion writes the header apart from the rest.
  EXPECT_TRUE(journal.Add(0, original.data(), converted.data(), 8, &why));
  EXPECT_TRUE(journal.Add(8, original.data() + 8, converted.data() + 8, original.size() - 8, &why));
  EXPECT_TRUE(journal.Finish({}, 0, &why)) << why;
  return path;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

TEST(Journal, FinishedJournalIsUndoneWhereverTheWritesStopped) {
  for (const size_t written : {size_t{0}, size_t{2}, size_t{9}, size_t{30}, Original().size()}) {
    SCOPED_TRACE(written);
    ScratchDir dir;
    dir.Write("f.tif", PartlyConverted(written));
    const std::string journal = WriteJournal(dir, "f.tif", Original(), Converted());
    const FlipRun run = RunFlipOn(dir, "f.tif");
    EXPECT_EQ(run.output, "FILE: f.tif\n" + kUndone + ConversionLines());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.after, Converted());
    EXPECT_FALSE(Exists(journal));
  }
}

// A journal cut short anywhere, or with a byte changed, was never synced
// whole, so its run never wrote the file.
TEST(Journal, UnfinishedJournalIsRemoved) {
  ScratchDir model;
  model.Write("f.tif", Original());
  const std::string whole = WriteJournal(model, "f.tif", Original(), Converted());
  const auto bytes = model.Read("f.tif.ifdflip-journal");
  std::vector<std::vector<uint8_t>> unfinished;
  for (const size_t length : {size_t{0}, size_t{7}, size_t{16}, size_t{48}, size_t{70}, bytes.size() - 8, bytes.size() - 1}) {
    unfinished.emplace_back(bytes.begin(), bytes.begin() + static_cast<long>(length));
  }
  unfinished.push_back(bytes);
  unfinished.back()[60] ^= 0x01;
  unfinished.emplace_back(bytes.size(), 0);  // its length on disk, not its bytes
  for (size_t i = 0; i < unfinished.size(); ++i) {
    SCOPED_TRACE(i);
    ScratchDir dir;
    dir.Write("f.tif", Original());
    dir.Write("f.tif.ifdflip-journal", unfinished[i]);
    const FlipRun run = RunFlipOn(dir, "f.tif");
    EXPECT_EQ(run.output, "FILE: f.tif\n" + kNotStarted + ConversionLines());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.after, Converted());
    EXPECT_FALSE(Exists(dir.Path("f.tif.ifdflip-journal")));
  }
}

// A journal that cannot be applied is left where it is, with the file.
TEST(Journal, JournalThatDoesNotFitIsRefused) {
  const std::string mismatch = "can't convert: the file does not match its journal f.tif.ifdflip-journal; nothing done\n";
  struct Case {
    const char* name;
    std::string line;
  } cases[] = {
      {"another file", mismatch},
      {"changed since", mismatch},
      {"longer since", mismatch},
      {"not a journal", "can't convert: f.tif.ifdflip-journal is not a journal of this ifdflip; move it away\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<uint8_t> file = PartlyConverted(9);
    const std::string name = c.name;
    if (name == "another file") {
      dir.Write("g.tif", file);
      WriteJournal(dir, "g.tif", Original(), Converted());
      std::filesystem::rename(dir.Path("g.tif.ifdflip-journal"), dir.Path("f.tif.ifdflip-journal"));
      dir.Write("f.tif", file);
    } else if (name == "not a journal") {
      dir.Write("f.tif", file);
      dir.Write("f.tif.ifdflip-journal", {'n', 'o', 't', 'e', 's', '\n'});
    } else {
      dir.Write("f.tif", file);
      WriteJournal(dir, "f.tif", Original(), Converted());
      if (name == "changed since") {
        file[20] = 0x77;  // neither its original nor its converted byte
      } else {
        file.push_back(0);
      }
      std::FILE* f = std::fopen(dir.Path("f.tif").c_str(), "r+b");
      std::fwrite(file.data(), 1, file.size(), f);
      std::fclose(f);
    }
    const auto journal = dir.Read("f.tif.ifdflip-journal");
    const FlipRun run = RunFlipOn(dir, "f.tif");
    EXPECT_EQ(run.output, "FILE: f.tif\n" + c.line);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.after, file);
    EXPECT_EQ(dir.Read("f.tif.ifdflip-journal"), journal);
  }
}

// The journal lies beside the file itself, whatever name it is reached by.
TEST(Journal, FoundThroughALink) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.Path("data"));
  dir.Write("data/f.tif", PartlyConverted(30));
  WriteJournal(dir, "data/f.tif", Original(), Converted());
  std::filesystem::create_symlink(dir.Path("data/f.tif"), dir.Path("link.tif"));
  const FlipRun run = RunFlipOn(dir, "link.tif");
  EXPECT_EQ(run.output, "FILE: link.tif\njournal data/f.tif.ifdflip-journal: the interrupted conversion is undone, "
                        "the file is as it was before it\n" + ConversionLines());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.Read("data/f.tif"), Converted());
}

TEST(Journal, ConversionLeavesNoJournal) {
  ScratchDir dir;
  const FlipRun run = FlipBytes(dir, Original());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(std::vector<std::string>{}, [&] {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path(""))) {
      if (entry.path().filename() != "f.tif") names.push_back(entry.path().filename());
    }
    return names;
  }());
}

// Another run holds the file: this one neither waits nor touches it.
TEST(Journal, SecondRunAtOnceIsRefused) {
  ScratchDir dir;
  dir.Write("f.tif", Original());
  const int holder = open(dir.Path("f.tif").c_str(), O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  const FlipRun run = RunFlipOn(dir, "f.tif");
  close(holder);
  EXPECT_EQ(run.output, "FILE: f.tif\ncan't convert: another ifdflip is converting this file\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.after, Original());
}

}  // namespace
