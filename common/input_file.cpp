#include "common/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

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

InputStatus InputFile::Open(const char* name, uint64_t maxPipedBytes) {
  FileHandle named(::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!named.IsOpen()) return InputStatus::kCannotOpen;
  struct stat info;
  if (::fstat(named.Get(), &info) != 0 || S_ISDIR(info.st_mode)) return InputStatus::kCannotOpen;
  // Whatever can seek is read in place; only what cannot is copied.
  if (::lseek(named.Get(), 0, SEEK_CUR) >= 0 || errno != ESPIPE) {
    file_ = std::move(named);
    return InputStatus::kOpen;
  }

  FileHandle memory(::memfd_create("ifdprobe-input", MFD_CLOEXEC));
  if (!memory.IsOpen()) return InputStatus::kNoMemory;
  const InputStatus copied = CopyPipe(named.Get(), memory.Get(), maxPipedBytes);
  if (copied != InputStatus::kOpen) return copied;
  file_ = std::move(memory);
  return InputStatus::kOpen;
}
