// A limit on the size of the files the program may write (ulimit -f) that
// lies within the file: a write past it would be cut short at any byte, so
// such a file is not touched at all. The program runs in a child process
// with the limit set (SIGXFSZ is ignored).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "common/tiff_types.h"
#include "flip_run.h"

namespace {

using namespace testing_tiff;

// Runs ifdflip on the file with writes limited to offsets below `limit`.
FlipRun FlipWithSizeLimit(const ScratchDir& dir, const std::string& name, rlim_t limit) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {"pipe failed", -1, {}};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    const rlimit size{limit, limit};
    signal(SIGXFSZ, SIG_IGN);
    std::string text;
    int status = 99;
    if (setrlimit(RLIMIT_FSIZE, &size) == 0) {
      OutputCapture capture;
      const std::string path = dir.Path(name);
      const char* argv[] = {"ifdflip", path.c_str()};
      status = RunIfdflip(2, argv);
      text = capture.Text();
    }
    for (size_t done = 0; done < text.size();) {
      const ssize_t put = write(pipeFds[1], text.data() + done, text.size() - done);
      if (put <= 0) break;
      done += static_cast<size_t>(put);
    }
    _exit(status);
  }
  close(pipeFds[1]);
  std::string text;
  char chunk[4096];
  for (ssize_t got; (got = read(pipeFds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<size_t>(got));
  close(pipeFds[0]);
  int wstatus = 0;
  waitpid(child, &wstatus, 0);
  return {dir.Relative(text), WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, dir.Read(name)};
}

// Two directories far apart, so that they are written separately.
std::vector<uint8_t> FarApart(Order order) {
  return TiffBuilder(order)
      .Header(8)
      .Ifd(8, {E(256, SHORT, {1728}), E(282, RATIONAL, {200, 1}, 40)}, 3000)
      .Ifd(3000, {E(257, LONG, {2200})}, 0)
      .PadTo(3100)
      .Build();
}

TEST(WriteFailure, FileOverTheSizeLimitIsNotTouched) {
  // Below both directories, inside the second, a byte short of the end.
  for (const rlim_t limit : {rlim_t{1000}, rlim_t{3007}, rlim_t{3099}}) {
    for (const Order order : {Order::kLittle, Order::kBig}) {
      SCOPED_TRACE(limit);
      ScratchDir dir;
      const auto input = FarApart(order);
      dir.Write("f.tif", input);
      const FlipRun run = FlipWithSizeLimit(dir, "f.tif", limit);
      EXPECT_EQ(run.output, "FILE: f.tif\ncan't convert: the file is larger than the file-size limit (ulimit -f)\n");
      EXPECT_EQ(run.status, 1);
      EXPECT_TRUE(run.after == input) << "the file was left changed";
    }
  }
}

TEST(WriteFailure, LimitAtTheFilesSizeConverts) {
  ScratchDir dir;
  dir.Write("f.tif", FarApart(Order::kLittle));
  const FlipRun run = FlipWithSizeLimit(dir, "f.tif", 3100);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(run.after == FarApart(Order::kBig));
}

}  // namespace
