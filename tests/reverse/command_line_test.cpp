// ifdflip's command line and the files it accepts: --help and --version
// touch no file, not even one named like them; only a regular file is
// converted, anything else is refused before a byte is read or written.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "flip_run.h"
#include "support/pipe_feeder.h"
#include "support/shell_command.h"

namespace {

using namespace testing_tiff;

struct Result {
  int status;
  std::string text;
  std::string errors;  // standard error
};

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

Result RunWith(std::vector<const char*> argv) {
  OutputCapture capture;
  ErrorCapture errors;
  argv.insert(argv.begin(), "ifdflip");
  const int status = RunIfdflip(static_cast<int>(argv.size()), argv.data());
  return {status, capture.Text(), errors.Text()};
}

TEST(IfdflipOptions, HelpAndVersionLeaveFilesNamedLikeThemAlone) {
  ScratchDir dir;
  const std::vector<uint8_t> little = ExampleFile(Order::kLittle);
  dir.Write("--help", little);
  dir.Write("--version", little);
  WorkIn here(dir.Path(""));

  for (const std::vector<const char*>& argv :
       {std::vector<const char*>{"--help"}, {"--version", "--help"}, {"--help", "--help"}}) {
    const Result help = RunWith(argv);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.text.rfind("usage: ifdflip [--full] [--to big|little] [--check] FILE...\n", 0), 0u) << help.text;
    EXPECT_NE(help.text.find("\n  -h, --help "), std::string::npos) << help.text;
    EXPECT_NE(help.text.find("\n  -V, --version "), std::string::npos) << help.text;
  }
  const Result version = RunWith({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.text, "ifdflip " IFD_PROJECT_VERSION "\n");
  EXPECT_EQ(dir.Read("--help"), little);
  EXPECT_EQ(dir.Read("--version"), little);

  // Given as ./--help, the file is converted like any other.
  const Result converted = RunWith({"./--help"});
  EXPECT_EQ(converted.status, 0) << converted.text;
  EXPECT_EQ(converted.text.rfind("FILE: ./--help\nTiffStart=0\nByteOrder=4949\n", 0), 0u) << converted.text;
  EXPECT_EQ(dir.Read("--help"), ExampleFile(Order::kBig));
  EXPECT_EQ(dir.Read("--version"), little);
}

// None of these can be converted in place; each is refused at once, and a
// FIFO with nobody writing to it must not hold the program up.
TEST(IfdflipInput, OnlyRegularFilesAreOpened) {
  ScratchDir dir;
  const std::string fifo = dir.Path("fifo.tif");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  PipeFeeder pipe(ExampleFile(Order::kLittle));
  for (const std::string& path : {dir.Path(""), fifo, pipe.Name(), std::string("/dev/null")}) {
    const Result run = RunWith({path.c_str()});
    EXPECT_EQ(run.status, 2) << path;
    EXPECT_EQ(run.text, "can't open " + path + "\n");
    EXPECT_EQ(run.errors.rfind("ifdflip: can't open " + path + ": ", 0), 0u) << run.errors;
  }
}

// Wrong command lines: one line on standard error naming what is wrong,
// nothing on standard output, status 2, and no file touched.
TEST(IfdflipOptions, WrongCommandLinesSayWhy) {
  ScratchDir dir;
  const std::string file = dir.Write("x.tif", ExampleFile(Order::kLittle));
  const char* x = file.c_str();
  const std::string see = "; see ifdflip --help\n";
  struct {
    std::vector<const char*> argv;
    std::string errors;
  } cases[] = {
      {{"--hlep", x}, "ifdflip: unknown option --hlep" + see},
      {{x, "-x"}, "ifdflip: unknown option -x" + see},
      {{"--full=yes", x}, "ifdflip: option --full takes no value" + see},
      {{x, "--to"}, "ifdflip: option --to needs a value" + see},
      {{"--to", "sideways", x}, "ifdflip: --to takes big or little, not sideways" + see},
      {{"--output", "c.tif", x, x}, "ifdflip: --output takes one FILE" + see},
      {{"--check", "-o", "c.tif", x}, "ifdflip: --check writes nothing, so it takes no --output" + see},
  };
  for (const auto& c : cases) {
    const Result run = RunWith(c.argv);
    EXPECT_EQ(run.status, 2) << c.errors;
    EXPECT_EQ(run.text, "") << c.errors;
    EXPECT_EQ(run.errors, c.errors);
  }
  EXPECT_EQ(dir.Read("x.tif"), ExampleFile(Order::kLittle));
  EXPECT_FALSE(dir.Exists("c.tif"));

  // "--" ends the options; "-" cannot be converted in place.
  dir.Write("--help", ExampleFile(Order::kLittle));
  WorkIn here(dir.Path(""));
  const Result named = RunWith({"--", "--help"});
  EXPECT_EQ(named.status, 0) << named.text;
  EXPECT_EQ(dir.Read("--help"), ExampleFile(Order::kBig));
  const Result standardInput = RunWith({"-"});
  EXPECT_EQ(standardInput.status, 2);
  EXPECT_EQ(standardInput.text, "can't open -\n");
  EXPECT_EQ(standardInput.errors,
            "ifdflip: can't open -: standard input can't be converted in place; give --output COPY\n");
}

// Each file on its own: the ones that can be converted are, the others
// are left as they were; every file ends with its result line (and a
// blank line parts the files), and the
// status is the worst of them. --to leaves files already in that order
// alone; --check and --output never write FILE.
TEST(IfdflipManyFiles, EachFileOnItsOwnWithItsResult) {
  const std::vector<uint8_t> little = ExampleFile(Order::kLittle);
  const std::vector<uint8_t> big = ExampleFile(Order::kBig);
  const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'};
  struct {
    const char* what;
    std::vector<const char*> options;
    int status;
    std::vector<std::string> results;  // the last line of each file's run, in order
    std::vector<uint8_t> littleAfter, bigAfter;
  } cases[] = {
      {"toggle", {}, 2,
       {"l.tif: converted to big-endian", "m.tif: left unchanged", "b.tif: converted to little-endian", "t.tif: left unchanged"},
       big, little},
      {"--to big", {"--to", "big"}, 2,
       {"l.tif: converted to big-endian", "m.tif: left unchanged", "b.tif: big-endian already, left as it is", "t.tif: left unchanged"},
       big, big},
      {"--to=little", {"--to=little"}, 2,
       {"l.tif: little-endian already, left as it is", "m.tif: left unchanged", "b.tif: converted to little-endian", "t.tif: left unchanged"},
       little, little},
      {"--check", {"--check"}, 2,
       {"l.tif: would be converted to big-endian", "m.tif: would be left unchanged", "b.tif: would be converted to little-endian", "t.tif: would be left unchanged"},
       little, big},
      {"--check --to big", {"--check", "--to", "big"}, 2,
       {"l.tif: would be converted to big-endian", "m.tif: would be left unchanged", "b.tif: big-endian already, left as it is", "t.tif: would be left unchanged"},
       little, big},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    dir.Write("l.tif", little);
    dir.Write("b.tif", big);
    dir.Write("t.tif", text);
    WorkIn here(dir.Path(""));
    std::vector<const char*> argv = c.options;
    for (const char* name : {"l.tif", "m.tif", "b.tif", "t.tif"}) argv.push_back(name);
    const Result run = RunWith(argv);
    EXPECT_EQ(run.status, c.status) << c.what;
    // The result lines: those that start with a file's name.
    std::vector<std::string> results;
    std::istringstream lines(run.text);
    for (std::string line; std::getline(lines, line);) {
      if (line.size() > 6 && line.compare(1, 6, ".tif: ") == 0) results.push_back(line);
    }
    EXPECT_EQ(results, c.results) << c.what << "\n" << run.text;
    EXPECT_EQ(dir.Read("l.tif"), c.littleAfter) << c.what;
    EXPECT_EQ(dir.Read("b.tif"), c.bigAfter) << c.what;
    EXPECT_EQ(dir.Read("t.tif"), text) << c.what;
    EXPECT_EQ(run.errors, std::string("ifdflip: can't open m.tif: No such file or directory\nifdflip: t.tif ") +
                              (c.options == std::vector<const char*>{"--check"} || c.options.size() == 3 ? "would be" : "is") +
                              " left unchanged: no TIFF header was found: the file does not look like a TIFF file\n")
        << c.what;
    EXPECT_FALSE(dir.Exists("l.tif.ifdflip-journal")) << c.what;
  }
}

// A file the default mode leaves unchanged but --full converts gets one
// line on standard error that says so; the file is left as it was.
TEST(IfdflipManyFiles, RefusalsThatFullConvertsSaySo) {
  ScratchDir dir;
  WorkIn here(dir.Path(""));
  std::vector<std::vector<uint8_t>> before;
  for (const char* name : {"big.tif", "gray16.tif", "photo.tif"}) {
    std::ifstream in(std::string(SOURCE_DIR) + "/examples/" + name, std::ios::binary);
    before.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    dir.Write(name, before.back());
  }
  struct {
    std::vector<const char*> options;
    std::string note;
  } cases[] = {{{}, " is converted by ifdflip --full\n"}, {{"--check"}, " would be converted by ifdflip --full\n"}};
  for (const auto& c : cases) {
    std::vector<const char*> argv = c.options;
    for (const char* name : {"big.tif", "gray16.tif", "photo.tif", "x.tif"}) argv.push_back(name);
    dir.Write("x.tif", ExampleFile(Order::kLittle));
    const Result run = RunWith(argv);
    EXPECT_EQ(run.status, 1) << run.text;
    EXPECT_EQ(run.errors, "ifdflip: big.tif" + c.note + "ifdflip: gray16.tif" + c.note + "ifdflip: photo.tif " +
                              (c.options.empty() ? "is" : "would be") +
                              " left unchanged: an entry has a type other than BYTE, ASCII, SHORT, LONG and RATIONAL, "
                              "which alone this mode converts\nifdflip: photo.tif" + c.note);
    EXPECT_EQ(dir.Read("big.tif"), before[0]);
    EXPECT_EQ(dir.Read("gray16.tif"), before[1]);
    EXPECT_EQ(dir.Read("photo.tif"), before[2]);
  }
}

// A refusal whose lines name only routines and codes gets one plain
// sentence on standard error (the lines on standard output stay as they
// are): the first line of its trail that says most decides it. A refusal
// that is plain already, and a conversion, get none.
TEST(IfdflipRefusals, TerseLinesGetAPlainSentence) {
  const std::string header = "no TIFF header was found: the file does not look like a TIFF file";
  const std::string outside = "part of the file's structure (a directory, an entry, or values an entry points to) lies outside the file";
  struct {
    const char* what;
    std::vector<uint8_t> file;
    std::string lastLine;  // of standard output, as it always was
    std::string sentence;  // after "is left unchanged: "; empty for none
    bool full = false;
  } cases[] = {
      {"no header", {'n', 'o', 't', ' ', 't', 'i', 'f', 'f'}, "can't find ByteOrder", header},
      {"a header cut short", {'M', 'M', 0}, "can't read header", "the file ends inside its TIFF header"},
      {"a DOUBLE entry", TiffBuilder(Order::kLittle).Header(8).Ifd(8, {E(256, 3, {7}), Raw(33550, 12, 3, 40)}, 0).PadTo(64).Build(),
       "can't reverse entry", "an entry has a type other than BYTE, ASCII, SHORT, LONG and RATIONAL, which alone this mode converts"},
      {"values past the end", TiffBuilder(Order::kBig).Header(8).Ifd(8, {Raw(273, 4, 10, 1000)}, 0).Build(),
       "can't reverse entry", outside},
      {"values over one another",
       TiffBuilder(Order::kLittle).Header(8).Ifd(8, {Raw(258, 3, 4, 40), Raw(273, 4, 2, 42)}, 0).PadTo(64).Build(),
       "can't reverse entry",
       "two parts of the file's structure lie over the same bytes, so reversing one would undo the other"},
      {"a directory cut by the end", Cut(ExampleFile(Order::kLittle), 20), "can't read entry",
       "a directory runs past the end of the file"},
      {"a next position cut by the end", Cut(TiffBuilder(Order::kLittle).Header(8).Ifd(8, {E(256, 3, {7})}, 0).Build(), 24),
       "    22  can't read location of the next ifd", "a directory runs past the end of the file"},
      {"more values than a run holds",
       TiffBuilder(Order::kBig).Header(8).Ifd(8, {Raw(273, 3, 16384, 64)}, 0).PadTo(64 + 2 * 16384).Build(),
       "can't reverse entry", "the values of one entry take more bytes than a conversion reverses at once"},
      {"a BigTIFF directory of 2^40 entries",
       {'I', 'I', 43, 0, 8, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "more entries than the file can hold. quit.", "its directories claim more entries than the file can hold", true},
      {"samples wider than 8 bits, said plainly already",
       TiffBuilder(Order::kLittle).Header(8).Ifd(8, {E(258, 3, {16})}, 0).Build(), "can't convert: samples wider than 8 bits", ""},
      {"converted", ExampleFile(Order::kLittle), "    34  next ifd at 0", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool check : {false, true}) {
      ScratchDir dir;
      WorkIn here(dir.Path(""));
      dir.Write("x.tif", c.file);
      std::vector<const char*> argv = {"x.tif"};
      if (check) argv.insert(argv.begin(), "--check");
      if (c.full) argv.insert(argv.begin(), "--full");
      const Result run = RunWith(argv);
      EXPECT_NE(run.text.find("\n" + c.lastLine + "\n"), std::string::npos) << run.text;
      const std::string said = c.sentence.empty() ? "" : std::string("ifdflip: x.tif ") + (check ? "would be" : "is") +
                                                             " left unchanged: " + c.sentence + "\n";
      EXPECT_EQ(run.errors.substr(0, said.size()), said) << run.errors;
      if (c.sentence.empty()) {
        EXPECT_EQ(run.errors.find("left unchanged"), std::string::npos) << run.errors;
      }
    }
  }
}

// --output COPY FILE: FILE is only read; COPY is the converted file, or is
// left as it was when the conversion is refused; nothing else is left in
// COPY's folder. Standard input may be FILE.
TEST(IfdflipOutput, CopyIsWholeOrUntouched) {
  ScratchDir dir;
  const std::vector<uint8_t> little = ExampleFile(Order::kLittle);
  const std::vector<uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 't', 'i', 'f', 'f'};
  dir.Write("l.tif", little);
  dir.Write("t.tif", text);
  dir.Write("old.tif", text);
  WorkIn here(dir.Path(""));
  struct {
    std::vector<const char*> argv;
    int status;
    std::string result;
    std::vector<uint8_t> copy;  // old.tif afterwards
  } cases[] = {
      {{"--output", "old.tif", "l.tif"}, 0, "l.tif: converted to big-endian\n", ExampleFile(Order::kBig)},
      {{"--to", "little", "-o", "old.tif", "l.tif"}, 0, "l.tif: little-endian already, left as it is\n", little},
      {{"--output", "old.tif", "t.tif"}, 1, "t.tif: left unchanged\n", text},
      {{"--output", "old.tif", "missing.tif"}, 2, "missing.tif: left unchanged\n", text},
  };
  for (const auto& c : cases) {
    dir.Write("old.tif", text);
    const Result run = RunWith(c.argv);
    EXPECT_EQ(run.status, c.status) << run.text;
    EXPECT_TRUE(run.text.ends_with(c.result)) << run.text;
    EXPECT_EQ(dir.Read("old.tif"), c.copy) << run.text;
    EXPECT_EQ(dir.Read("l.tif"), little);
    EXPECT_EQ(dir.Read("t.tif"), text);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"l.tif", "old.tif", "t.tif"})) << run.text;
  }

  // The real program, reading its standard input.
  const ShellResult piped = RunShell("cd " + ShellWord(dir.Path("")) + " && " + ShellWord(IFDFLIP_PATH) +
                                     " --output new.tif - < l.tif");
  EXPECT_EQ(piped.status, 0) << piped.text;
  EXPECT_TRUE(piped.text.ends_with("\n-: converted to big-endian\n")) << piped.text;
  EXPECT_EQ(dir.Read("new.tif"), ExampleFile(Order::kBig));
}

}  // namespace
