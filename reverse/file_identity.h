#pragma once
// What tells one file, and one state of it, from another: used to keep two
// conversions of a file apart, to notice a file changed by someone else
// between the walk and the write, and to match a journal with its file.

#include <cstdint>

namespace flip {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;

  bool SameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
  bool SameState(const FileIdentity& other) const {
    return SameFile(other) && size == other.size && modifiedSeconds == other.modifiedSeconds &&
           modifiedNanoseconds == other.modifiedNanoseconds;
  }
};

// The identity of the open file; false when the system cannot tell it.
bool TakeIdentity(int fd, FileIdentity* identity);

// Takes the advisory lock that every ifdflip run holds on its file for as
// long as it has it open, without waiting. Returns 0, EWOULDBLOCK when
// another process holds it, or the system's reason it cannot be taken. The
// lock goes with the file's closing.
int LockForConversion(int fd);

}  // namespace flip
