#pragma once
// Opens ifdprobe's input so that it can be read at any position. A file
// that can seek is read where it lies. A pipe (a FIFO, /dev/stdin at the end
// of a pipeline) cannot, so it is read to its end first, as cat reads it,
// into an anonymous file in memory that then serves every read. A directory
// is refused: it is not a file to look into.

#include <cstdint>
#include <cstdio>

// The most a pipe may hand over. It is held in memory whole while the file
// is walked, so the bound is what ifdprobe may take from the machine for it:
// 1 GiB is well above ordinary TIFF files, and a larger one can be given by
// its name instead. Without a bound, an endless stream would take all
// memory before anything was printed.
inline constexpr uint64_t kMaxPipedInputBytes = uint64_t{1} << 30;

enum class InputStatus {
  kOpen,
  kCannotOpen,  // missing, unreadable, or a directory
  kTooLarge,    // a pipe that holds more than the bound
  kNoMemory,    // a pipe that the machine's memory cannot hold
  kCannotRead,  // a pipe that failed before its end
};

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // Opens the named file; maxPipedBytes bounds what a pipe may hold.
  InputStatus Open(const char* name, uint64_t maxPipedBytes = kMaxPipedInputBytes);

  // The stream to read from after kOpen: the file itself, or the copy of a
  // pipe in memory.
  std::FILE* Stream() const { return stream_; }

 private:
  std::FILE* stream_ = nullptr;
};
