// The page cache both programs read through: reads across pages, where the
// file ends inside a page, at and past its end, and a file the system
// cannot read.

#include "common/page_cache.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <vector>

#include "common/file_handle.h"
#include "common/limits.h"
#include "support/scratch_dir.h"

namespace {

using testing_tiff::ScratchDir;

constexpr uint64_t kPage = limits::kPageBytes;

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 256);
  return bytes;
}

TEST(PageCache, ReadsWhereverTheyFall) {
  ScratchDir dir;
  // Three and a half pages: the last one partly held.
  const std::vector<uint8_t> file = Counting(3 * kPage + kPage / 2);
  const FileHandle fd(open(dir.Write("f.tif", file).c_str(), O_RDONLY));
  PageCache cache(fd.Get());
  EXPECT_TRUE(cache.SizeKnown());
  EXPECT_EQ(cache.Size(), file.size());
  struct Case {
    const char* what;
    uint64_t offset;
    size_t n;
    size_t got;
  } cases[] = {
      {"inside the first page", 10, 100, 100},
      {"across two pages", kPage - 3, 7, 7},
      {"across three pages", kPage - 1, kPage + 2, kPage + 2},
      {"the last page, within", 3 * kPage + 10, 20, 20},
      {"ending where the file ends", file.size() - 5, 5, 5},
      {"cut short by the file's end", file.size() - 5, 50, 5},
      {"at the end", file.size(), 4, 0},
      {"past the end", file.size() + kPage * 10, 4, 0},
      {"far past any offset", UINT64_MAX - 3, 2, 0},
      {"again across two pages, from cached pages", kPage - 3, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> dst(c.n, 0xEE);
    ASSERT_EQ(cache.ReadAt(c.offset, dst.data(), c.n), c.got);
    EXPECT_TRUE(std::equal(dst.begin(), dst.begin() + static_cast<long>(c.got), file.begin() + static_cast<long>(c.offset)));
    EXPECT_FALSE(cache.ReadFailed());
  }
  EXPECT_TRUE(cache.Holds(0, file.size()));
  EXPECT_FALSE(cache.Holds(1, file.size()));
  EXPECT_FALSE(cache.Holds(file.size() + 1, 0));
}

TEST(PageCache, AFailedReadIsNoEndOfFile) {
  ScratchDir dir;
  // The system refuses to read a folder's descriptor: that is a failure,
  // not an empty file.
  const FileHandle folder(open(dir.Path("").c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(folder.IsOpen());
  PageCache cache(folder.Get());
  unsigned char dst[4];
  EXPECT_EQ(cache.ReadAt(0, dst, sizeof dst), 0u);
  EXPECT_TRUE(cache.ReadFailed());
  EXPECT_FALSE(cache.SizeKnown());
}

}  // namespace
