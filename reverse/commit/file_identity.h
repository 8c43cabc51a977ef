#pragma once
// What tells one file, and one state of it, from another: used to notice a
// file changed by someone else between the walk and the write, and to match
// a journal with its file.

#include <cstdint>

namespace flip {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  uint64_t links = 0;  // names the file has in its file system
  uint64_t owner = 0;  // user id
  uint32_t mode = 0;   // type and permissions, as stat gives them
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;

  bool SameFile(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
  bool SameState(const FileIdentity& other) const {
    return SameFile(other) && size == other.size && modifiedSeconds == other.modifiedSeconds &&
           modifiedNanoseconds == other.modifiedNanoseconds;
  }
};

}  // namespace flip
