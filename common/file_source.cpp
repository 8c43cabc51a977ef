/*
 * Serves positioned reads of a descriptor through four cached pages of 8 KiB, replacing the least
 * recently used one. ReadAt splits a request at page edges and asks Fetch for each page; Fetch
 * either finds the page or refills the oldest one with pread. A failed read is remembered in
 * readFailed_.
 */
#include "common/file_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

// Size stays 0 when fstat fails or the descriptor is not a regular file.
FileSource::FileSource(std::FILE* file) : fd_(fileno(file)) {
  struct stat info;
  if (::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) size_ = static_cast<uint64_t>(info.st_size);
}

const FileSource::Page& FileSource::Fetch(uint64_t index) {
  // Unused pages keep lastUse 0, so they are filled before any page is evicted.
  Page* victim = &pages_[0];
  for (Page& page : pages_) {
    if (page.index == index) {
      page.lastUse = ++useClock_;
      return page;
    }
    if (page.lastUse < victim->lastUse) victim = &page;
  }
  if (!victim->bytes) victim->bytes = std::make_unique<unsigned char[]>(kPageSize);
  victim->index = index;
  victim->valid = 0;
  victim->lastUse = ++useClock_;

  const uint64_t start = index * kPageSize;
  // A page beyond what off_t can address keeps valid 0, so ReadAt returns nothing for it.
  if (start > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - kPageSize) return *victim;
  while (victim->valid < kPageSize) {
    const ssize_t n = ::pread(fd_, victim->bytes.get() + victim->valid, kPageSize - victim->valid,
                              static_cast<off_t>(start + victim->valid));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Not kept: a later read of the page asks the system again.
      readFailed_ = true;
      victim->index = kNoPage;
      break;
    }
    if (n == 0) break;  // end of file
    victim->valid += static_cast<size_t>(n);
  }
  return *victim;
}

size_t FileSource::ReadAt(uint64_t offset, void* dst, size_t n) {
  auto* out = static_cast<unsigned char*>(dst);
  size_t done = 0;
  while (done < n) {
    const uint64_t at = offset + done;
    const Page& page = Fetch(at / kPageSize);
    const size_t inPage = static_cast<size_t>(at % kPageSize);
    if (inPage >= page.valid) break;
    // For example, ReadAt(8000, dst, 500) takes 192 bytes from page 0, then 308 from page 1.
    const size_t take = std::min(n - done, page.valid - inPage);
    std::memcpy(out + done, page.bytes.get() + inPage, take);
    done += take;
    if (page.valid < kPageSize) break;  // the file ends in this page
  }
  return done;
}
