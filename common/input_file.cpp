#include "common/input_file.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Copies everything the pipe `from` holds into the anonymous file `to`.
InputStatus CopyPipe(int from, int to, uint64_t maxBytes) {
  static constexpr size_t kChunk = 64 * 1024;
  unsigned char chunk[kChunk];
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(from, chunk, kChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return InputStatus::kCannotRead;
    if (got == 0) return InputStatus::kOpen;
    total += static_cast<uint64_t>(got);
    if (total > maxBytes) return InputStatus::kTooLarge;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, chunk + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return InputStatus::kNoMemory;  // ENOSPC or ENOMEM from the memory file
      done += put;
    }
  }
}

}  // namespace

InputFile::~InputFile() {
  if (stream_ != nullptr) std::fclose(stream_);
}

InputStatus InputFile::Open(const char* name, uint64_t maxPipedBytes) {
  std::FILE* named = std::fopen(name, "rb");
  if (named == nullptr) return InputStatus::kCannotOpen;
  const int fd = fileno(named);
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    std::fclose(named);
    return InputStatus::kCannotOpen;
  }
  // Whatever can seek is read in place; only what cannot is copied.
  if (::lseek(fd, 0, SEEK_CUR) >= 0 || errno != ESPIPE) {
    stream_ = named;
    return InputStatus::kOpen;
  }

  const int memoryFd = ::memfd_create("ifdprobe-input", MFD_CLOEXEC);
  if (memoryFd < 0) {
    std::fclose(named);
    return InputStatus::kNoMemory;
  }
  const InputStatus copied = CopyPipe(fd, memoryFd, maxPipedBytes);
  std::fclose(named);
  if (copied != InputStatus::kOpen) {
    ::close(memoryFd);
    return copied;
  }
  stream_ = ::fdopen(memoryFd, "rb");
  if (stream_ == nullptr) {
    ::close(memoryFd);
    return InputStatus::kNoMemory;
  }
  return InputStatus::kOpen;
}
