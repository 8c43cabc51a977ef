// ifdprobe's command line and inputs: --help and --version beside a file
// named like them, directories refused, and pipes read into memory so that
// a pipeline prints exactly what the file prints.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/input_file.h"
#include "common/output.h"
#include "dump/ifdprobe_driver.h"
#include "support/pipe_feeder.h"
#include "support/probe_run.h"
#include "support/scratch_dir.h"
#include "support/shell_command.h"
#include "support/tiff_builder.h"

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
  argv.insert(argv.begin(), "ifdprobe");
  const int status = RunIfdprobe(static_cast<int>(argv.size()), argv.data());
  return {status, capture.Text(), errors.Text()};
}

// Where the default walk stops on what --full reads (a BigTIFF header, an
// entry of a type only --full knows, in either byte order), one line on
// standard error says so after the report, whose text and status are what
// they were; --full reads the file to its end. Other stops say nothing.
TEST(IfdprobeNotes, StopsAreNamedInPlainSentences) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    std::string note;      // after "ifdprobe: x.tif", without options
    std::string fullNote;  // the same with --full
  };
  const std::string cut = ": a directory runs past the end of the file\n";
  const Case cases[] = {
      {"BigTIFF", TiffBuilder(Order::kLittle).BigHeader(16).BigIfd(16, {E(256, 3, {7})}, 0).Build(),
       " is a BigTIFF file, which ifdprobe --full reads\n", ""},
      {"DOUBLE, little-endian", TiffBuilder(Order::kLittle).Header(8).Ifd(8, {E(256, 3, {7}), Raw(33550, 12, 3, 40)}, 0).PadTo(64).Build(),
       " holds an entry of type 12, which ifdprobe --full reads\n", ""},
      {"UNDEFINED, big-endian", TiffBuilder(Order::kBig).Header(8).Ifd(8, {Raw(34675, 7, 40, 40)}, 0).PadTo(80).Build(),
       " holds an entry of type 7, which ifdprobe --full reads\n", ""},
      {"a type nothing knows", TiffBuilder(Order::kLittle).Header(8).Ifd(8, {Raw(256, 99, 1, 0)}, 0).Build(),
       ": an entry has a type no TIFF reader knows, so the directories after it are not read\n", ""},
      {"type 6, shown without stopping", TiffBuilder(Order::kLittle).Header(8).Ifd(8, {Raw(256, 6, 1, 0)}, 0).Build(), "", ""},
      {"a walk cut by the end of the file", Cut(ExampleFile(Order::kLittle), 20), cut, cut},
      {"no header", std::vector<uint8_t>(16, 'x'),
       ": no TIFF header was found: the file does not look like a TIFF file\n",
       ": no TIFF header was found: the file does not look like a TIFF file\n"},
      {"a header cut short", Cut(ExampleFile(Order::kBig), 4), ": the file ends inside its TIFF header\n",
       ": the file ends inside its TIFF header\n"},
      {"a baseline file", ExampleFile(Order::kBig), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WorkIn here(dir.Path(""));
    dir.Write("x.tif", c.file);
    const Result run = RunWith({"x.tif"});
    const ProbeRun alone = Probe(c.file);
    EXPECT_EQ(run.text, alone.text);
    EXPECT_EQ(run.status, alone.status);
    EXPECT_EQ(run.errors, c.note.empty() ? "" : "ifdprobe: x.tif" + c.note);
    const Result full = RunWith({"--full", "x.tif"});
    EXPECT_EQ(full.errors, c.fullNote.empty() ? "" : "ifdprobe: x.tif" + c.fullNote);
    if (c.note.find("--full reads") != std::string::npos) {
      EXPECT_NE(full.text.find("ifd at 0. quit.\n\n\n"), std::string::npos) << full.text;
    }
  }
}

// A file named like each option sits in the working directory: the options
// must not read it, and ./NAME must.
TEST(IfdprobeOptions, HelpAndVersionBesideFilesNamedLikeThem) {
  ScratchDir dir;
  dir.Write("--help", ExampleFile(Order::kLittle));
  dir.Write("--version", ExampleFile(Order::kBig));
  WorkIn here(dir.Path(""));

  for (const std::vector<const char*>& argv :
       {std::vector<const char*>{"--help"}, {"--help", "--version"}, {"--help", "x.tif", "y.tif"}}) {
    const Result help = RunWith(argv);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.text.rfind("usage: ifdprobe [--full] FILE...\n", 0), 0u) << help.text;
    EXPECT_NE(help.text.find("\n  -h, --help "), std::string::npos) << help.text;
    EXPECT_NE(help.text.find("\n  -V, --version "), std::string::npos) << help.text;
    EXPECT_EQ(help.text.find("FILE: "), std::string::npos) << "a file was read";
  }
  const Result version = RunWith({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.text, "ifdprobe " IFD_PROJECT_VERSION "\n");

  // The files themselves, as the default mode shows any file.
  const Result helpFile = RunWith({"./--help"});
  const ProbeRun example = Probe(ExampleFile(Order::kLittle));
  EXPECT_EQ(helpFile.status, example.status);
  EXPECT_EQ(helpFile.text, "FILE: ./--help\n" + example.text.substr(example.text.find('\n') + 1));
  EXPECT_EQ(RunWith({"./--version"}).text.substr(0, 45), "FILE: ./--version\nTiffStart=0\nByteOrder=4d4d\n");

  // After "--", a name that starts with a dash is a file's.
  const Result afterDashes = RunWith({"--", "--help"});
  EXPECT_EQ(afterDashes.text, "FILE: --help\n" + example.text.substr(example.text.find('\n') + 1));
  EXPECT_EQ(RunWith({"-h"}).text, RunWith({"--help"}).text);
  EXPECT_EQ(RunWith({"x.tif", "-V"}).text, version.text);
}

// Anything else that starts with a dash is named on standard error, with
// nothing on standard output and status 2, whatever files come with it.
TEST(IfdprobeOptions, UnknownOptionsAreNamed) {
  const std::string see = "; see ifdprobe --help\n";
  for (const auto& [argv, errors] : std::vector<std::pair<std::vector<const char*>, std::string>>{
           {{"--hlep", "x.tif"}, "ifdprobe: unknown option --hlep" + see},
           {{"x.tif", "-x"}, "ifdprobe: unknown option -x" + see},
           {{"-hx"}, "ifdprobe: unknown option -x" + see},
           {{"--full=yes", "x.tif"}, "ifdprobe: option --full takes no value" + see},
       }) {
    const Result run = RunWith(argv);
    EXPECT_EQ(run.status, 2) << errors;
    EXPECT_EQ(run.text, "") << errors;
    EXPECT_EQ(run.errors, errors);
  }
}

// Several files: each report after a line naming its file, a blank line
// between them; a file that cannot be read says why on standard error; the
// status is the worst of the files. Each report is what the file alone
// prints.
TEST(IfdprobeManyFiles, EachReportAfterItsName) {
  ScratchDir dir;
  WorkIn here(dir.Path(""));
  const std::string gradient = std::string(SOURCE_DIR) + "/examples/gradient.tif";
  dir.Write("x.tif", ExampleFile(Order::kLittle));
  const Result good = RunWith({gradient.c_str()});
  const Result fails = RunWith({"x.tif"});
  ASSERT_EQ(good.status, 0);
  ASSERT_EQ(fails.status, 1);
  struct {
    std::vector<const char*> argv;
    int status;
    std::string text;
  } cases[] = {
      {{gradient.c_str(), gradient.c_str()}, 0,
       "==> " + gradient + " <==\n" + good.text + "\n==> " + gradient + " <==\n" + good.text},
      {{gradient.c_str(), "x.tif"}, 1, "==> " + gradient + " <==\n" + good.text + "\n==> x.tif <==\n" + fails.text},
      {{"missing.tif", "x.tif", gradient.c_str()}, 2,
       "==> missing.tif <==\ncan't open missing.tif\n\n==> x.tif <==\n" + fails.text + "\n==> " + gradient +
           " <==\n" + good.text},
  };
  for (const auto& c : cases) {
    const Result run = RunWith(c.argv);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.text, c.text);
    EXPECT_EQ(run.errors, c.status == 2 ? "ifdprobe: can't open missing.tif: No such file or directory\n" : "");
  }
}

TEST(IfdprobeInput, DirectoriesAreRefusedAsFilesThatCannotBeOpened) {
  ScratchDir dir;
  for (const std::string& path : {dir.Path(""), dir.Prefix(), std::string("/")}) {
    const Result run = RunWith({path.c_str()});
    EXPECT_EQ(run.status, 2) << path;
    EXPECT_EQ(run.text, "can't open " + path + "\n");
  }
}

// Files whose output covers every way a run ends, and one larger than the
// pipe's and the read cache's 64 KiB so that it arrives in many pieces.
std::vector<std::pair<const char*, std::vector<uint8_t>>> PipedFiles() {
  std::vector<uint8_t> cut = ExampleFile(Order::kLittle);
  cut.resize(34);
  return {
      {"example, little-endian", ExampleFile(Order::kLittle)},
      {"example, big-endian, after 6 other bytes", ExampleFile(Order::kBig, {1, 2, 3, 4, 5, 6})},
      {"values cut off", cut},
      {"no header", {'n', 'o', 't', ' ', 't', 'i', 'f', 'f'}},
      {"empty", {}},
      {"stacked directories, 786 KiB", StackedDirectories()},
  };
}

// A FIFO made under the name x.tif prints exactly what the file x.tif does.
TEST(IfdprobeInput, FifoPrintsWhatTheFilePrints) {
  for (const auto& [what, bytes] : PipedFiles()) {
    const ProbeRun fromFile = Probe(bytes);
    ScratchDir dir;
    PipeFeeder fifo(bytes, dir.Path("x.tif"));
    const Result fromFifo = RunWith({fifo.Name().c_str()});
    EXPECT_EQ(fromFifo.status, fromFile.status) << what;
    EXPECT_EQ(dir.Relative(fromFifo.text), fromFile.text) << what;
  }
}

// The same through an anonymous pipe, named /dev/fd/N as a shell names
// /dev/stdin; everything after the FILE line is the file's output.
TEST(IfdprobeInput, AnonymousPipePrintsWhatTheFilePrints) {
  for (const auto& [what, bytes] : PipedFiles()) {
    const ProbeRun fromFile = Probe(bytes);
    PipeFeeder pipe(bytes);
    const Result fromPipe = RunWith({pipe.Name().c_str()});
    EXPECT_EQ(fromPipe.status, fromFile.status) << what;
    EXPECT_EQ(fromPipe.text, "FILE: " + pipe.Name() + fromFile.text.substr(fromFile.text.find('\n'))) << what;
  }
}

// The real program at the end of a shell pipeline, on the shipped sample,
// and a stream one byte over the bound.
TEST(IfdprobeProcess, PipelineOnStandardInput) {
  const std::string probe = ShellWord(IFDPROBE_PATH);
  const std::string examples = std::string(SOURCE_DIR) + "/examples";
  const ShellResult direct = RunShell("cd " + ShellWord(examples) + " && " + probe + " gradient.tif");
  ASSERT_EQ(direct.status, 0) << direct.text;
  const ShellResult piped = RunShell("cat " + ShellWord(examples + "/gradient.tif") + " | " + probe + " /dev/stdin");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.text, "FILE: /dev/stdin" + direct.text.substr(direct.text.find('\n')));
  // "-" is standard input, in the text and in JSON.
  const ShellResult dash = RunShell(probe + " - < " + ShellWord(examples + "/gradient.tif"));
  EXPECT_EQ(dash.status, 0);
  EXPECT_EQ(dash.text, "FILE: -" + direct.text.substr(direct.text.find('\n')));
  const ShellResult json = RunShell("cat " + ShellWord(examples + "/gradient.tif") + " | " + probe + " --json -");
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.text.rfind("{\"file\":\"-\",", 0), 0u) << json.text;

  const ShellResult tooLarge =
      RunShell("head -c " + std::to_string(limits::kMaxPipedInputBytes + 1) + " /dev/zero | " + probe + " /dev/stdin");
  EXPECT_EQ(tooLarge.status, 2);
  EXPECT_EQ(tooLarge.text, "can't read /dev/stdin: a pipe is held in memory, and this one holds more than " +
                               std::to_string(limits::kMaxPipedInputBytes >> 20) + " MiB\n");
}

// Paths reach the shell's command lines as single words whatever they hold
// (the build and source folders lie wherever the clone is): files named
// with what a shell would otherwise read as syntax print what x.tif prints.
TEST(IfdprobeProcess, FileNamesTheShellWouldReadAsSyntax) {
  const ProbeRun expected = Probe(ExampleFile(Order::kLittle));
  const std::string rest = expected.text.substr(expected.text.find('\n'));
  ScratchDir dir;
  for (const std::string name : {"it's.tif", "a  b.tif", "$HOME `id` $(id).tif", "\"q\" \\ ; & | > *.tif",
                                 "caf\xC3\xA9\nline.tif", "'", "-x.tif"}) {
    const std::string path = dir.Write(name, ExampleFile(Order::kLittle));
    const ShellResult run = RunShell(ShellWord(IFDPROBE_PATH) + " " + ShellWord(path));
    EXPECT_EQ(run.status, expected.status) << name;
    EXPECT_EQ(run.text, "FILE: " + path + rest) << name;
  }
}

}  // namespace
