#pragma once
// Hands fuzz input to a driver that opens files by name: the bytes go into
// a file of their own in a private folder (in memory where /dev/shm is),
// beside which ifdflip can keep its journal. The folder is made once per
// process and removed when the process ends, so that runs do not leave
// empty folders behind.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

class FuzzInputFile {
 public:
  FuzzInputFile(const uint8_t* data, size_t size) {
    static const Folder folder;
    path_ = folder.path + "/input.tif";
    fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd_ < 0) std::abort();
    Rewrite(data, size);
  }
  ~FuzzInputFile() {
    close(fd_);
    unlink(path_.c_str());
  }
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
  struct Folder {
    Folder() {
      const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
      path = std::string(base) + "/ifd-fuzz-XXXXXX";
      if (mkdtemp(path.data()) == nullptr) std::abort();
    }
    // Empty by then: each input's file is unlinked with it. A folder a
    // crash leaves holds the input that caused it.
    ~Folder() { rmdir(path.c_str()); }
    std::string path;
  };

  int fd_ = -1;
  std::string path_;
};
