#include "reverse/commit/file_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>

#include "common/progress.h"

namespace flip {
namespace {

FaultHook faultHook = nullptr;

// 0 to go ahead with the call, or the error it is to fail with.
int Injected(DiskCall call, size_t* length = nullptr) {
  if (faultHook == nullptr) return 0;
  size_t ignored = 0;
  return faultHook(call, length != nullptr ? length : &ignored);
}

// The attribute that holds the mark; "user." attributes are the ones the
// owner of a file (anyone who may write it) may set.
constexpr char kMarkName[] = "user.ifdflip.journal";

// No offset of a file reaches this: a range past it is nothing to read.
constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());

bool Beyond(uint64_t offset, size_t n) { return offset > kMaxOffset || n > kMaxOffset - offset; }

}  // namespace

void SetFaultHook(FaultHook hook) { faultHook = hook; }

FileAccess::FileAccess(FileHandle file, bool cached, bool straight)
    : file_(std::move(file)), straight_(cached || straight) {
  if (cached) cache_.emplace(file_.Get());
}

int FileAccess::ReadAt(uint64_t offset, void* dst, size_t n) {
  if (cache_) {
    // The walk's reads and these share the cache, which tells a read the
    // system failed from the end of the file.
    if (cache_->ReadAt(offset, dst, n) == n) return 0;
    return cache_->ReadFailed() ? EIO : kEndOfFile;
  }
  if (Beyond(offset, n)) return kEndOfFile;
  auto* out = static_cast<unsigned char*>(dst);
  for (size_t done = 0; done < n;) {
    size_t ask = n - done;
    if (const int error = Injected(DiskCall::kRead, &ask); error != 0) return error;
    const ssize_t got = ::pread(Descriptor(), out + done, ask, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) return kEndOfFile;
    done += static_cast<size_t>(got);
  }
  return 0;
}

int FileAccess::DirectDescriptor() {
  if (!direct_.IsOpen() && !noDirect_) {
    // The same open file, through the name the system gives its descriptor.
    const std::string self = "/proc/self/fd/" + std::to_string(Descriptor());
    direct_.Reset(::open(self.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC | O_NOCTTY));
    noDirect_ = !direct_.IsOpen();
  }
  return noDirect_ ? -1 : direct_.Get();
}

int FileAccess::WriteAt(uint64_t offset, const void* src, size_t n) {
  const auto* in = static_cast<const unsigned char*>(src);
  int error = Beyond(offset, n) ? EFBIG : 0;
  // Straight to the disk only for large writes on the boundaries it needs.
  constexpr size_t kDirect = 64 << 10, kAlign = 512;
  int fd = Descriptor();
  if (straight_ && n >= kDirect && offset % kAlign == 0 && n % kAlign == 0 &&
      reinterpret_cast<uintptr_t>(in) % kAlign == 0 && DirectDescriptor() >= 0) {
    fd = direct_.Get();
  }
  for (size_t done = 0; error == 0 && done < n;) {
    size_t ask = n - done;
    error = Injected(DiskCall::kWrite, &ask);
    if (error == EINTR) {
      error = 0;
      continue;
    }
    if (error != 0) break;
    const ssize_t put = ::pwrite(fd, in + done, ask, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EINVAL && fd != Descriptor()) {
      // The file system takes no writes straight to the disk after all.
      noDirect_ = true;
      fd = Descriptor();
      continue;
    }
    if (put < 0) {
      error = errno;
    } else if (put == 0) {
      error = ENOSPC;  // nothing stored and no reason given: no room
    } else {
      done += static_cast<size_t>(put);
    }
  }
  // Whatever reached the file, the pages that held those bytes are gone.
  if (cache_) cache_->Forget(offset, n);
  if (cache_ && error == 0) ProgressReached(offset + n);
  return error;
}

int FileAccess::Sync() {
  for (;;) {
    int error = Injected(DiskCall::kSync);
    if (error == 0 && ::fsync(Descriptor()) != 0) error = errno;
    if (error != EINTR) return error;
  }
}

int FileAccess::SyncData() {
  for (;;) {
    int error = Injected(DiskCall::kSyncData);
    if (error == 0 && ::fdatasync(Descriptor()) != 0) error = errno;
    if (error != EINTR) return error;
  }
}

int FileAccess::Truncate(uint64_t length) {
  if (length > kMaxOffset) return EFBIG;
  for (;;) {
    int error = Injected(DiskCall::kTruncate);
    if (error == 0 && ::ftruncate(Descriptor(), static_cast<off_t>(length)) != 0) error = errno;
    if (error != EINTR) {
      if (cache_) cache_->Reload();
      return error;
    }
  }
}

int FileAccess::Identify(FileIdentity* identity) const {
  struct stat info;
  if (::fstat(Descriptor(), &info) != 0) return errno;
  identity->device = static_cast<uint64_t>(info.st_dev);
  identity->inode = static_cast<uint64_t>(info.st_ino);
  identity->size = static_cast<uint64_t>(info.st_size);
  identity->links = static_cast<uint64_t>(info.st_nlink);
  identity->owner = static_cast<uint64_t>(info.st_uid);
  identity->mode = static_cast<uint32_t>(info.st_mode);
  identity->modifiedSeconds = static_cast<int64_t>(info.st_mtim.tv_sec);
  identity->modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_nsec);
  return 0;
}

int FileAccess::Lock() {
  while (::flock(Descriptor(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

int FileAccess::SetMark(const std::string& journalPath) {
  if (const int error = Injected(DiskCall::kSetMark); error != 0) return error;
  return ::fsetxattr(Descriptor(), kMarkName, journalPath.data(), journalPath.size(), 0) == 0 ? 0 : errno;
}

int FileAccess::ReadMark(std::string* journalPath) {
  // A path, at most PATH_MAX; anything longer is no mark of ours.
  char value[4096];
  const ssize_t got = ::fgetxattr(Descriptor(), kMarkName, value, sizeof value);
  if (got < 0) return errno == ERANGE ? EINVAL : errno;
  journalPath->assign(value, static_cast<size_t>(got));
  return 0;
}

int FileAccess::RemoveMark() {
  if (const int error = Injected(DiskCall::kRemoveMark); error != 0) return error;
  return ::fremovexattr(Descriptor(), kMarkName) == 0 ? 0 : errno;
}

void FileAccess::Reload() {
  if (cache_) cache_->Reload();
}

int CreateJournal(const std::string& path, std::optional<FileAccess>* journal) {
  if (const int error = Injected(DiskCall::kCreate); error != 0) return error;
  FileHandle file(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
  if (!file.IsOpen()) return errno;
  journal->emplace(std::move(file), false, true);
  return 0;
}

int OpenJournal(const std::string& path, std::optional<FileAccess>* journal) {
  FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (!file.IsOpen()) return errno;
  journal->emplace(std::move(file), false);
  return 0;
}

int RemoveJournal(const std::string& path) {
  if (const int error = Injected(DiskCall::kRemove); error != 0) return error;
  return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int RenameFile(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int SyncFolder(const std::string& folder) {
  if (const int error = Injected(DiskCall::kSyncFolder); error != 0) return error;
  const FileHandle dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.IsOpen()) return errno;
  while (::fsync(dir.Get()) != 0) {
    if (errno == EINTR) continue;
    return errno == EINVAL || errno == ENOTSUP ? 0 : errno;
  }
  return 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace flip
