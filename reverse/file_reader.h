#pragma once
// Positioned reads of the file being converted, served from a few cached
// pages so that the many small reads of a directory walk cost a memory copy
// rather than a system call each. Nothing is written to the file while the
// cache is in use for the walk, so every read sees the file as it was.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace flip {

class FileReader {
 public:
  explicit FileReader(int fd);

  // True when the file holds all n bytes from the absolute offset on. For a
  // regular file its size, taken at the start, answers without a read.
  bool Holds(uint64_t offset, uint64_t n);

  // Copies up to n bytes found at the absolute offset into dst and returns
  // how many there were: fewer than n where the file ends, 0 at or past its
  // end or where the file cannot be read.
  size_t ReadAt(uint64_t offset, void* dst, size_t n) {
    if (last_ != nullptr && offset / kPageSize == last_->index && offset % kPageSize + n <= last_->valid) {
      std::memcpy(dst, last_->bytes.get() + offset % kPageSize, n);  // the usual case
      return n;
    }
    return ReadThroughPages(offset, dst, n);
  }

  // The file's size, taken at the start, when it is a regular file.
  bool KnownSize(uint64_t* size) const {
    *size = size_;
    return sizeKnown_;
  }

  int Descriptor() const { return fd_; }

  // True once the system has reported a read of the file as failed (not as
  // its end): the walk's view of the file is then incomplete.
  bool ReadFailed() const { return readFailed_; }

 private:
  // Small enough that a read far from the last ones costs little: a
  // crafted file can send every entry's values to another part of the file.
  static constexpr size_t kPageSize = 8 * 1024;
  static constexpr size_t kPageCount = 4;

  struct Page {
    uint64_t index = UINT64_MAX;  // no page
    size_t valid = 0;             // bytes the file holds in this page
    uint64_t lastUse = 0;
    std::unique_ptr<unsigned char[]> bytes;
  };

  const Page& Load(uint64_t index);
  size_t ReadThroughPages(uint64_t offset, void* dst, size_t n);

  int fd_;
  bool sizeKnown_ = false;
  uint64_t size_ = 0;
  std::array<Page, kPageCount> pages_;
  uint64_t clock_ = 0;
  Page* last_ = nullptr;  // the page used last
  bool readFailed_ = false;
};

}  // namespace flip
