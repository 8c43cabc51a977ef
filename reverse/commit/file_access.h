#pragma once
// The one owner of what a conversion reads and changes on disk: the TIFF
// file, its journal, the journal's folder, and the mark on the file that
// says where its journal is. No other part of ifdflip calls the system for
// any of them.
//
//  - Reads of the file are served from its page cache, the pages the walk
//    reads too. A write drops the cached pages it touches before it
//    returns, whether it succeeded or not, so a read after a write always
//    asks the file: a stale read cannot happen.
//  - A write is whole or it fails: the loop goes on after a short write and
//    after EINTR. Syncs are retried after EINTR.
//  - Every failure comes back as the system's error number, 0 when the
//    call was done; nothing here prints.
//  - Tests can make any of the calls that change or sync what is on disk
//    fail, or end the process there (SetFaultHook).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "common/file_handle.h"
#include "common/page_cache.h"
#include "reverse/commit/file_identity.h"

namespace flip {

// The calls a test can make fail.
enum class DiskCall {
  kRead,        // a read of the journal
  kWrite,       // one write of the file or the journal (a loop makes several)
  kSync,        // fsync of the file or the journal
  kSyncData,    // fdatasync of the journal
  kTruncate,    // the file cut back to its old length
  kCreate,      // the journal created
  kRemove,      // the journal removed
  kSyncFolder,  // the journal's folder synced
  kSetMark,     // the mark set on the file
  kRemoveMark,  // the mark removed
};

// Called before each of those calls. Returns 0 to let the call go ahead
// (for a write, *length may be made smaller: a short write), or an error
// number for the call to fail with instead, without being made. It may
// also end the process, as a kill would.
using FaultHook = int (*)(DiskCall call, size_t* length);
// nullptr (the default) lets every call go ahead.
void SetFaultHook(FaultHook hook);

// What ReadAt returns when the file ends before the last byte asked for.
inline constexpr int kEndOfFile = -1;

// One open file: the file being converted (with its page cache) or its
// journal (without).
class FileAccess {
 public:
  // Takes over the open descriptor; it is closed when this goes. Large
  // writes go straight to the disk for a cached file, and for another when
  // `straight` says so (the journal a conversion writes, read back only
  // after a crash).
  FileAccess(FileHandle file, bool cached, bool straight = false);
  FileAccess(FileAccess&&) = default;
  FileAccess& operator=(FileAccess&&) = default;

  // The cache the walk reads the file through (cached files only).
  PageCache& Reader() { return *cache_; }

  // Reads exactly n bytes at the offset: 0, kEndOfFile, or the error.
  int ReadAt(uint64_t offset, void* dst, size_t n);
  // Writes all n bytes at the offset: 0 or the error. A large write whose
  // offset, length and bytes lie on 512-byte boundaries goes straight to
  // the disk (O_DIRECT) where the file system allows it: no copy into the
  // system's cache, and nothing left for the final sync to write; the
  // system's cached pages of the range are dropped as well.
  int WriteAt(uint64_t offset, const void* src, size_t n);
  int Sync();
  int SyncData();
  // Cuts the file to `length` bytes.
  int Truncate(uint64_t length);

  int Identify(FileIdentity* identity) const;
  // The advisory lock every ifdflip run holds on its file for as long as it
  // has it open, taken without waiting: 0, EWOULDBLOCK when another process
  // holds it, or the reason it cannot be taken.
  int Lock();

  // The mark: an extended attribute of the file naming its journal while a
  // conversion is unfinished, so that a run through another name of the
  // same file (a hard link, a bind mount) finds the journal. ENOTSUP when
  // the file system keeps no such attributes.
  int SetMark(const std::string& journalPath);
  // ENODATA when there is none.
  int ReadMark(std::string* journalPath);
  int RemoveMark();

  // Drops the cached pages and takes the file's size again.
  void Reload();

 private:
  int Descriptor() const { return file_.Get(); }
  // The file opened again for writes straight to the disk, or -1 when that
  // cannot be done (then every write goes through the system's cache).
  int DirectDescriptor();

  FileHandle file_;
  std::optional<PageCache> cache_;
  FileHandle direct_;
  bool straight_;
  bool noDirect_ = false;
};

// Creates the journal, which must not exist yet, for writing and reading;
// never follows a link planted under its name.
int CreateJournal(const std::string& path, std::optional<FileAccess>* journal);
// Opens a journal found under `path` for reading: never follows a link,
// never waits (a FIFO under the name), never takes a terminal.
int OpenJournal(const std::string& path, std::optional<FileAccess>* journal);
// The journal's name removed from its folder.
int RemoveJournal(const std::string& path);
// ifdflip --output's copy: its temporary name moved over COPY, or removed
// when the copy is given up.
int RenameFile(const std::string& from, const std::string& to);
int RemoveFile(const std::string& path);
// Makes the folder's entries (a journal created or removed) last through a
// power cut. A folder that cannot be synced on its own is taken as it is.
int SyncFolder(const std::string& folder);

// The folder a path lies in, as SyncFolder takes it.
std::string FolderOf(const std::string& path);

}  // namespace flip
