#pragma once
// A pipe that a thread fills with given bytes and then closes, so that a
// test can hand its reading end to a program by name: an anonymous pipe as
// /dev/fd/N (as a shell pipeline hands over /dev/stdin), or a FIFO made at
// a given path.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace testing_tiff {

class PipeFeeder {
 public:
  // An anonymous pipe, opened as Name().
  explicit PipeFeeder(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    IgnoreBrokenPipes();
    int ends[2];
    if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
    readEnd_ = ends[0];
    name_ = "/dev/fd/" + std::to_string(readEnd_);
    writer_ = std::thread([this, writeEnd = ends[1]] { Feed(writeEnd); });
  }

  // A FIFO made at fifoPath; the writer opens it when a reader does.
  PipeFeeder(std::vector<uint8_t> bytes, const std::string& fifoPath) : bytes_(std::move(bytes)), name_(fifoPath) {
    IgnoreBrokenPipes();
    if (::mkfifo(fifoPath.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    writer_ = std::thread([this] { Feed(::open(name_.c_str(), O_WRONLY | O_CLOEXEC)); });
  }

  ~PipeFeeder() {
    if (readEnd_ >= 0) {
      ::close(readEnd_);  // a writer blocked on a full pipe now fails
    } else {
      // A reader that never came would leave the writer waiting in open:
      // come as one, and go at once.
      const int reader = ::open(name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      if (reader >= 0) ::close(reader);
    }
    writer_.join();
  }
  PipeFeeder(const PipeFeeder&) = delete;
  PipeFeeder& operator=(const PipeFeeder&) = delete;

  const std::string& Name() const { return name_; }

 private:
  // A reader that stops early makes the writer's next write fail with
  // EPIPE instead of ending the test program.
  static void IgnoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

  void Feed(int writeEnd) {
    if (writeEnd < 0) return;
    for (size_t done = 0; done < bytes_.size();) {
      const ssize_t put = ::write(writeEnd, bytes_.data() + done, bytes_.size() - done);
      if (put <= 0) break;  // the reader is gone
      done += static_cast<size_t>(put);
    }
    ::close(writeEnd);
  }

  std::vector<uint8_t> bytes_;
  std::string name_;
  int readEnd_ = -1;
  std::thread writer_;
};

}  // namespace testing_tiff
