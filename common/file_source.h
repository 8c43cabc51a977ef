#pragma once
// The one place where ifdprobe reads its input after opening it: positioned
// reads served from a few cached pages, so that the many small reads of a
// directory walk cost a memory copy instead of a seek and a read each.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

class FileSource {
 public:
  explicit FileSource(std::FILE* file);

  // Copies up to n bytes found at the absolute offset into dst and returns
  // how many there were: fewer than n where the file ends, 0 at or past its
  // end or when the file cannot be read there.
  size_t ReadAt(uint64_t offset, void* dst, size_t n);

  // The file's size when it was opened; 0 for a stream without one.
  uint64_t Size() const { return size_; }

  // True once the system has reported a read of the file as failed (not as
  // its end). A read cut short by such a failure must not pass for one cut
  // short by the end of the file.
  bool ReadFailed() const { return readFailed_; }

 private:
  // Small enough that a read far from the last ones costs little: a
  // crafted file can send every entry's values to another part of the file.
  static constexpr size_t kPageSize = 8 * 1024;
  static constexpr size_t kPageCount = 4;
  static constexpr uint64_t kNoPage = UINT64_MAX;

  struct Page {
    uint64_t index = kNoPage;
    size_t valid = 0;  // bytes the file holds in this page
    uint64_t lastUse = 0;
    std::unique_ptr<unsigned char[]> bytes;
  };

  const Page& Fetch(uint64_t index);

  int fd_;
  uint64_t size_ = 0;
  std::array<Page, kPageCount> pages_;
  uint64_t useClock_ = 0;
  bool readFailed_ = false;
};
