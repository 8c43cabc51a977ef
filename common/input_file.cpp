#include "common/input_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/page_cache.h"

InputStatus InputFile::Open(const char* name, uint64_t maxPipedBytes) {
  // "-" is standard input, taken as a descriptor of its own so that it is
  // closed like any other.
  FileHandle named(std::strcmp(name, "-") == 0 ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0)
                                               : ::open(name, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!named.IsOpen()) {
    error_ = errno;
    return InputStatus::kCannotOpen;
  }
  struct stat info;
  const bool examined = ::fstat(named.Get(), &info) == 0;
  if (!examined || S_ISDIR(info.st_mode)) {
    error_ = examined ? EISDIR : errno;
    return InputStatus::kCannotOpen;
  }
  // Whatever can seek is read in place; only what cannot is copied.
  if (::lseek(named.Get(), 0, SEEK_CUR) >= 0 || errno != ESPIPE) {
    file_ = std::move(named);
    return InputStatus::kOpen;
  }

  FileHandle memory(::memfd_create("ifdprobe-input", MFD_CLOEXEC));
  if (!memory.IsOpen()) return InputStatus::kNoMemory;
  switch (CopyStream(named.Get(), memory.Get(), maxPipedBytes)) {
    case StreamCopy::kCopied: break;
    case StreamCopy::kCannotRead: return InputStatus::kCannotRead;
    case StreamCopy::kTooLarge: return InputStatus::kTooLarge;
    case StreamCopy::kCannotWrite: return InputStatus::kNoMemory;  // ENOSPC or ENOMEM from the memory file
  }
  file_ = std::move(memory);
  return InputStatus::kOpen;
}
