#include "reverse/output_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "common/file_handle.h"
#include "common/limits.h"

namespace flip {
namespace {

std::string Reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Writes all of bytes at position, or returns false with errno set.
bool WriteAll(int fd, const char* bytes, size_t size, off_t position) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, bytes, size, position);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = ENOSPC;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
    position += written;
  }
  return true;
}

}  // namespace

OutputCopy::~OutputCopy() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool OutputCopy::Begin(const char* copyName, int sourceFd, std::string* why) {
  copy_ = copyName;
  const size_t slash = copy_.rfind('/');
  folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : copy_.substr(0, slash);
  const std::string base = slash == std::string::npos ? copy_ : copy_.substr(slash + 1);
  if (base.empty()) {
    *why = "not a file name";
    return false;
  }
  std::string pattern = folder_ + "/." + base + ".ifdflip-XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    *why = Reason("can't create a file beside it");
    return false;
  }
  temporary_ = pattern;

  std::vector<char> buffer(limits::kOutputBufferBytes);
  for (off_t position = 0;;) {
    const ssize_t got = ::pread(sourceFd, buffer.data(), buffer.size(), position);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *why = Reason("can't read the file");
      return false;
    }
    if (got == 0) break;
    if (!WriteAll(fd_, buffer.data(), static_cast<size_t>(got), position)) {
      *why = Reason("can't write the copy");
      return false;
    }
    position += got;
  }
  if (::fsync(fd_) != 0) {
    *why = Reason("can't write the copy");
    return false;
  }
  return true;
}

bool OutputCopy::Finish(std::string* why) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fsync(fd_) != 0 || ::fchmod(fd_, 0666 & ~mask) != 0) {
    *why = Reason("can't write the copy");
    return false;
  }
  if (::rename(temporary_.c_str(), copy_.c_str()) != 0) {
    *why = Reason("can't rename the copy into place");
    return false;
  }
  temporary_.clear();
  // The new name lasts once the folder that holds it is on the disk.
  const FileHandle folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.IsOpen()) ::fsync(folder.Get());
  return true;
}

}  // namespace flip
