// Opening ifdprobe's input: files are read in place, pipes are copied into
// memory up to a bound, directories are refused.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/input_file.h"
#include "support/pipe_feeder.h"
#include "support/scratch_dir.h"

namespace {

using namespace testing_tiff;

// The i / 251 term keeps bytes 65536 apart from matching, because 65536 * 7 is a multiple of 256;
// a 64 KiB chunk copied to the wrong place therefore differs from the pattern.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

// Reads with pread at growing offsets until a read returns 0 or fails, so the descriptor must also
// answer positioned reads.
std::vector<uint8_t> ReadWhole(int fd) {
  std::vector<uint8_t> bytes;
  unsigned char chunk[4096];
  for (ssize_t got; (got = pread(fd, chunk, sizeof chunk, static_cast<off_t>(bytes.size()))) > 0;) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

// Sizes around the bound and around the copy's 64 KiB chunks.
TEST(InputFile, PipesUpToTheBoundAreHeldWholeAndLargerOnesRefused) {
  constexpr uint64_t kBound = 200000;
  struct Case {
    size_t size;
    InputStatus status;
  } cases[] = {
      {0, InputStatus::kOpen},
      {1, InputStatus::kOpen},
      {65536, InputStatus::kOpen},
      {65537, InputStatus::kOpen},
      {kBound, InputStatus::kOpen},
      {kBound + 1, InputStatus::kTooLarge},
      {3 * kBound, InputStatus::kTooLarge},
  };
  // Each case feeds a fresh pipe. Only inputs that open are compared byte for byte, and their copy
  // must be a regular file of the same size.
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = Pattern(c.size);
    PipeFeeder pipe(bytes);
    InputFile input;
    ASSERT_EQ(input.Open(pipe.Name().c_str(), kBound), c.status) << c.size << " bytes";
    if (c.status != InputStatus::kOpen) continue;
    EXPECT_EQ(ReadWhole(input.Descriptor()), bytes) << c.size << " bytes";
    struct stat info;
    ASSERT_EQ(fstat(input.Descriptor(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the copy must answer positioned reads and its size";
    EXPECT_EQ(static_cast<uint64_t>(info.st_size), c.size);
  }
}

TEST(InputFile, FilesAreReadInPlaceAndDirectoriesRefused) {
  ScratchDir dir;
  const std::vector<uint8_t> bytes = Pattern(1000);
  const std::string path = dir.Write("x.tif", bytes);
  InputFile file;
  // A bound of 10 would refuse a 1000-byte pipe, so success here shows that a regular file is not
  // copied.
  ASSERT_EQ(file.Open(path.c_str(), /*maxPipedBytes=*/10), InputStatus::kOpen) << "the bound is for pipes only";
  EXPECT_EQ(ReadWhole(file.Descriptor()), bytes);

  // A directory, the root and a missing path all give kCannotOpen and leave the descriptor at -1.
  for (const std::string& refused : {dir.Path(""), std::string("/"), dir.Path("missing.tif")}) {
    InputFile input;
    EXPECT_EQ(input.Open(refused.c_str()), InputStatus::kCannotOpen) << refused;
    EXPECT_EQ(input.Descriptor(), -1);
  }
}

}  // namespace
