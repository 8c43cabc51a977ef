#pragma once
// Opens ifdprobe's input so that it can be read at any position. A file
// that can seek is read where it lies. A pipe (a FIFO, /dev/stdin at the end
// of a pipeline) cannot, so it is read to its end first, as cat reads it,
// into an anonymous file in memory that then serves every read. A directory
// is refused: it is not a file to look into.

#include <cstdint>

#include "common/file_handle.h"
#include "common/limits.h"

enum class InputStatus {
  kOpen,
  kCannotOpen,  // missing, unreadable, or a directory
  kTooLarge,    // a pipe that holds more than the bound
  kNoMemory,    // a pipe that the machine's memory cannot hold
  kCannotRead,  // a pipe that failed before its end
};

class InputFile {
 public:
  // Opens the named file, or standard input for "-"; maxPipedBytes bounds
  // what a pipe may hold.
  InputStatus Open(const char* name, uint64_t maxPipedBytes = limits::kMaxPipedInputBytes);

  // After kCannotOpen: the system's error number that says why (EISDIR for
  // a directory).
  int Error() const { return error_; }

  // What to read from after kOpen: the file itself, or the copy of a pipe
  // in memory. Closed with the InputFile.
  int Descriptor() const { return file_.Get(); }

 private:
  FileHandle file_;
  int error_ = 0;
};
