/*
 * Writes the converted result to a second file without ever touching the source. Begin makes a
 * hidden temporary file in COPY's folder, copies the source into it by position, and syncs it. The
 * caller then converts that temporary file through Descriptor(), and Finish syncs it, sets its
 * mode, renames it over COPY and syncs the folder. The destructor deletes the temporary file
 * whenever Finish did not get as far as the rename.
 */
#include "reverse/output_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/file_handle.h"
#include "common/limits.h"
#include "reverse/commit/file_access.h"

namespace flip {
namespace {

std::string Reason(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

}  // namespace

OutputCopy::~OutputCopy() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) RemoveFile(temporary_);
}

bool OutputCopy::Begin(const char* copyName, int sourceFd, std::string* why) {
  copy_ = copyName;
  const size_t slash = copy_.rfind('/');
  // A name ending in a slash, such as "out/", leaves an empty base and is refused.
  const std::string base = slash == std::string::npos ? copy_ : copy_.substr(slash + 1);
  if (base.empty()) {
    *why = "not a file name";
    return false;
  }
  folder_ = FolderOf(copy_);
  // For "out/a.tif" this gives "out/.a.tif.ifdflip-XXXXXX", which keeps the temporary file in
  // COPY's folder so the rename never crosses folders.
  std::string pattern = copy_.substr(0, slash == std::string::npos ? 0 : slash + 1) + "." + base + ".ifdflip-XXXXXX";
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) {
    *why = Reason("can't create a file beside it", errno);
    return false;
  }
  // mkostemp wrote the real name over the Xs in pattern.
  temporary_ = pattern;

  // Every byte of the source, a buffer at a time, then synced.
  FileAccess source(FileHandle(::fcntl(sourceFd, F_DUPFD_CLOEXEC, 0)), false);
  FileAccess copy(FileHandle(::fcntl(fd_, F_DUPFD_CLOEXEC, 0)), false);
  FileIdentity identity;
  if (const int error = source.Identify(&identity); error != 0) {
    *why = Reason("can't read the file", error);
    return false;
  }
  std::vector<unsigned char> buffer(limits::kOutputBufferBytes);
  // The size is read once, so a source that shrinks while it is copied shows up as kEndOfFile.
  for (uint64_t position = 0; position < identity.size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), identity.size - position));
    if (const int error = source.ReadAt(position, buffer.data(), n); error != 0) {
      *why = error == kEndOfFile ? "the file got shorter while it was copied" : Reason("can't read the file", error);
      return false;
    }
    if (const int error = copy.WriteAt(position, buffer.data(), n); error != 0) {
      *why = Reason("can't write the copy", error);
      return false;
    }
    position += n;
  }
  if (const int error = copy.Sync(); error != 0) {
    *why = Reason("can't write the copy", error);
    return false;
  }
  return true;
}

bool OutputCopy::Finish(std::string* why) {
  // The umask can only be read by setting it, so it is put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  FileAccess copy(FileHandle(::fcntl(fd_, F_DUPFD_CLOEXEC, 0)), false);
  if (const int error = copy.Sync(); error != 0) {
    *why = Reason("can't write the copy", error);
    return false;
  }
  // With a umask of 022 the mode is 0644.
  if (::fchmod(fd_, 0666 & ~mask) != 0) {
    *why = Reason("can't write the copy", errno);
    return false;
  }
  if (const int error = RenameFile(temporary_, copy_); error != 0) {
    *why = Reason("can't rename the copy into place", error);
    return false;
  }
  // Once the rename succeeds, the destructor has no temporary file left to delete.
  temporary_.clear();
  // The new name lasts once the folder that holds it is on the disk.
  SyncFolder(folder_);
  return true;
}

}  // namespace flip
