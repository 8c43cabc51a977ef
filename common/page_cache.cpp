#include "common/page_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "common/progress.h"

PageCache::PageCache(int fd) : fd_(fd) {
  for (Page& page : pages_) page.bytes = std::make_unique<unsigned char[]>(kPageBytes);
  Reload();
}

void PageCache::Reload() {
  for (Page& page : pages_) page.index = UINT64_MAX;
  last_ = nullptr;
  struct stat info;
  sizeKnown_ = ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  size_ = sizeKnown_ ? static_cast<uint64_t>(info.st_size) : 0;
}

void PageCache::Forget(uint64_t offset, uint64_t n) {
  if (n == 0) return;
  const uint64_t first = offset / kPageBytes;
  const uint64_t last = (n - 1 > UINT64_MAX - offset ? UINT64_MAX : offset + n - 1) / kPageBytes;
  for (Page& page : pages_) {
    if (page.index != UINT64_MAX && page.index >= first && page.index <= last) page.index = UINT64_MAX;
  }
  last_ = nullptr;
}

bool PageCache::HoldsByReading(uint64_t offset, uint64_t n) {
  // A file whose size is not known is asked the slow way, a page at a time.
  unsigned char probe[4096];
  for (uint64_t done = 0; done < n;) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n - done, sizeof probe));
    if (ReadAt(offset + done, probe, chunk) != chunk) return false;
    done += chunk;
  }
  return true;
}

const PageCache::Page& PageCache::Load(uint64_t index) {
  Page* oldest = &pages_[0];
  for (Page& page : pages_) {
    if (page.index == index) {
      page.lastUse = ++clock_;
      last_ = &page;
      return page;
    }
    if (page.lastUse < oldest->lastUse) oldest = &page;
  }
  Page& page = *oldest;
  page.index = index;
  page.valid = 0;
  page.lastUse = ++clock_;
  last_ = &page;
  const uint64_t start = index * kPageBytes;
  // Past what a file offset can be, nothing is there to read.
  if (start > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - kPageBytes) return page;
  while (page.valid < kPageBytes) {
    const ssize_t got = ::pread(fd_, page.bytes.get() + page.valid, kPageBytes - page.valid,
                                static_cast<off_t>(start + page.valid));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Not kept: a later read of the page asks the system again.
      readFailed_ = true;
      page.index = UINT64_MAX;
      last_ = nullptr;
      break;
    }
    if (got == 0) break;  // end of file
    page.valid += static_cast<size_t>(got);
  }
  ProgressReached(start + page.valid);
  return page;
}

size_t PageCache::ReadThroughPages(uint64_t offset, void* dst, size_t n) {
  auto* out = static_cast<unsigned char*>(dst);
  size_t done = 0;
  // A read larger than all the pages together (the bytes of a write, a
  // piece of image data) goes to the system at once, past the pages.
  if (n >= kPageBytes * limits::kPageCount) {
    if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - n) return 0;  // nothing there
    while (done < n) {
      const ssize_t got = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) readFailed_ = true;
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    ProgressReached(offset + done);
    return done;
  }
  while (done < n) {
    const uint64_t at = offset + done;
    const Page& page = Load(at / kPageBytes);
    const size_t inPage = static_cast<size_t>(at % kPageBytes);
    if (inPage >= page.valid) break;
    const size_t take = std::min(n - done, page.valid - inPage);
    std::memcpy(out + done, page.bytes.get() + inPage, take);
    done += take;
    if (page.valid < kPageBytes) break;  // the file ends within this page
  }
  return done;
}

StreamCopy CopyStream(int from, int to, uint64_t maxBytes) {
  static constexpr size_t kChunk = 64 * 1024;
  unsigned char chunk[kChunk];
  uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(from, chunk, kChunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return StreamCopy::kCannotRead;
    if (got == 0) return StreamCopy::kCopied;
    total += static_cast<uint64_t>(got);
    if (total > maxBytes) return StreamCopy::kTooLarge;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(to, chunk + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return StreamCopy::kCannotWrite;
      done += put;
    }
  }
}
