/*
 * Tells the open file apart from others by fstat's device, inode, size and nanosecond modification
 * time, and takes its exclusive advisory lock without waiting.
 */
#include "reverse/file_identity.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace flip {

bool TakeIdentity(int fd, FileIdentity* identity) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return false;
  identity->device = static_cast<uint64_t>(info.st_dev);
  identity->inode = static_cast<uint64_t>(info.st_ino);
  identity->size = static_cast<uint64_t>(info.st_size);
  identity->modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  identity->modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
  return true;
}

int LockForConversion(int fd) {
  // A signal that interrupts flock only retries it; any other failure, EWOULDBLOCK included, is
  // returned as errno.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace flip
