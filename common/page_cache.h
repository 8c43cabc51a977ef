#pragma once
// The one place where either program reads its file after opening it:
// positioned reads served from a few cached pages, so that the many small
// reads of a directory walk cost a memory copy instead of a system call
// each. A read the system fails is told from the file's end.
//
// ifdprobe only reads. ifdflip writes its file through its own file-access
// layer (reverse/commit/file_access.h), which owns this cache and drops the
// pages each write touches (Forget), so no read can return what the file
// held before a write.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "common/limits.h"

class PageCache {
 public:
  // Reads through the open descriptor fd, which stays the caller's. The
  // pages are allocated here, once: reading never allocates.
  explicit PageCache(int fd);

  // Copies up to n bytes found at the absolute offset into dst and returns
  // how many there were: fewer than n where the file ends, 0 at or past its
  // end or where the file cannot be read.
  size_t ReadAt(uint64_t offset, void* dst, size_t n) {
    if (last_ != nullptr && offset / kPageBytes == last_->index && offset % kPageBytes + n <= last_->valid) {
      std::memcpy(dst, last_->bytes.get() + offset % kPageBytes, n);  // the usual case
      return n;
    }
    return ReadThroughPages(offset, dst, n);
  }

  // True when the file holds all n bytes from the absolute offset on. For a
  // regular file its size, taken at the start, answers without a read.
  bool Holds(uint64_t offset, uint64_t n) {
    if (sizeKnown_) return offset <= size_ && n <= size_ - offset;
    return HoldsByReading(offset, n);
  }

  // The file's size when it was opened, for a regular file; 0 otherwise.
  uint64_t Size() const { return size_; }
  bool SizeKnown() const { return sizeKnown_; }

  // True once the system has reported a read of the file as failed (not as
  // its end). A read cut short by such a failure must not pass for one cut
  // short by the end of the file.
  bool ReadFailed() const { return readFailed_; }

  int Descriptor() const { return fd_; }

  // Drops every cached page that holds a byte of [offset, offset + n): the
  // next read of them asks the file. Called after each write of the file.
  void Forget(uint64_t offset, uint64_t n);
  // Drops every page and takes the file's size again (after the file was
  // put back, and perhaps cut to its old length).
  void Reload();

 private:
  static constexpr size_t kPageBytes = limits::kPageBytes;

  struct Page {
    uint64_t index = UINT64_MAX;  // no page
    size_t valid = 0;             // bytes the file holds in this page
    uint64_t lastUse = 0;
    std::unique_ptr<unsigned char[]> bytes;
  };

  const Page& Load(uint64_t index);
  bool HoldsByReading(uint64_t offset, uint64_t n);
  size_t ReadThroughPages(uint64_t offset, void* dst, size_t n);

  int fd_;
  bool sizeKnown_ = false;
  uint64_t size_ = 0;
  std::array<Page, limits::kPageCount> pages_;
  uint64_t clock_ = 0;
  Page* last_ = nullptr;  // the page used last
  bool readFailed_ = false;
};

// What CopyStream did.
enum class StreamCopy { kCopied, kCannotRead, kTooLarge, kCannotWrite };

// Copies everything the stream `from` (a pipe: it cannot be positioned)
// holds into the file `to`, refusing more than maxBytes. Here beside the
// positioned reads, so that one place reads the input.
StreamCopy CopyStream(int from, int to, uint64_t maxBytes);
