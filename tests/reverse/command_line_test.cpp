// ifdflip's command line and the files it accepts: --help and --version
// touch no file, not even one named like them; only a regular file is
// converted, anything else is refused before a byte is read or written.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "flip_run.h"
#include "support/pipe_feeder.h"

namespace {

using namespace testing_tiff;

struct Result {
  int status;
  std::string text;
};

Result RunWith(std::vector<const char*> argv) {
  OutputCapture capture;
  argv.insert(argv.begin(), "ifdflip");
  const int status = RunIfdflip(static_cast<int>(argv.size()), argv.data());
  return {status, capture.Text()};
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
    EXPECT_EQ(help.text.rfind("usage: ifdflip FILE\n", 0), 0u) << help.text;
    EXPECT_NE(help.text.find("\n  --help "), std::string::npos) << help.text;
    EXPECT_NE(help.text.find("\n  --version "), std::string::npos) << help.text;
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
  }
}

}  // namespace
