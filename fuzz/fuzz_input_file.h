#pragma once
// Hands fuzz input to a driver that opens files by name: the bytes go into
// an anonymous in-memory file, reachable through /proc/self/fd.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

class FuzzInputFile {
 public:
  FuzzInputFile(const uint8_t* data, size_t size) : fd_(memfd_create("fuzz-input", 0)) {
    if (fd_ < 0) std::abort();
    Rewrite(data, size);
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~FuzzInputFile() { close(fd_); }
  FuzzInputFile(const FuzzInputFile&) = delete;
  FuzzInputFile& operator=(const FuzzInputFile&) = delete;

  const char* Path() const { return path_.c_str(); }

  void Rewrite(const uint8_t* data, size_t size) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<size_t>(n);
    }
  }

  std::vector<uint8_t> Contents() const {
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    for (off_t at = 0;;) {
      const ssize_t n = pread(fd_, chunk, sizeof chunk, at);
      if (n < 0) std::abort();
      if (n == 0) return bytes;
      bytes.insert(bytes.end(), chunk, chunk + n);
      at += n;
    }
  }

 private:
  int fd_;
  std::string path_;
};
