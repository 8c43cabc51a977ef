// Located reads: positions after TiffStart, byte-order fix-up, and the exact
// trail of lines each failure leaves.

#include "common/located_reads.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>

#include "common/file_handle.h"
#include "common/output.h"
#include "common/page_cache.h"
#include "support/scratch_dir.h"
#include "support/tiff_builder.h"

namespace {

using testing_tiff::ScratchDir;

// An open file with a DataLoc over it, and TiffStart set for the test.
class ReadFixture : public ::testing::Test {
 protected:
  // Writes the bytes to a scratch file, opens a page cache over it and sets the global TiffStart,
  // which each read adds to its position. TearDown puts TiffStart back to 0 so that later tests
  // count from the file's start.
  void Open(const std::vector<uint8_t>& bytes, uint32_t tiffStart = 0) {
    file_.Reset(open(dir_.Write("f.tif", bytes).c_str(), O_RDONLY));
    ASSERT_TRUE(file_.IsOpen());
    source_ = std::make_unique<PageCache>(file_.Get());
    dl_ = DataLoc{INFILE, source_.get()};
    TiffStart = tiffStart;
  }
  void TearDown() override { TiffStart = 0; }

  ScratchDir dir_;
  FileHandle file_;
  std::unique_ptr<PageCache> source_;
  DataLoc dl_{};
};

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}

// With TiffStart 6, position 4 is file byte 10, and Counting makes each byte equal its offset.
TEST_F(ReadFixture, PositionsCountFromTheHeader) {
  Open(Counting(32), 6);
  unsigned char got[2];
  ASSERT_EQ(VRead(&dl_, 4, 2, got), 0);
  EXPECT_EQ(got[0], 10);
  EXPECT_EQ(got[1], 11);
}

// 00 2A read as a big-endian SHORT is 42. The LONG 00 00 01 00 is 256 big-endian and 0x00010000
// little-endian. A RATIONAL is two LONGs, each reversed on its own: 0x002A0102 and 0x00000100.
TEST_F(ReadFixture, ByteOrderFixUpByType) {
  Open({0x00, 0x2A, 0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0xAB, 0xCD});
  uint16_t shorts[2];
  ASSERT_EQ(GtData(&dl_, MOTOROLATIFF, 0, 2, SHORT, shorts), 0);
  EXPECT_EQ(shorts[0], 42);
  EXPECT_EQ(shorts[1], 0x0102);
  uint32_t longValue;
  ASSERT_EQ(GtData(&dl_, MOTOROLATIFF, 4, 1, LONG, &longValue), 0);
  EXPECT_EQ(longValue, 256u);
  ASSERT_EQ(GtData(&dl_, INTELTIFF, 4, 1, LONG, &longValue), 0);
  EXPECT_EQ(longValue, 0x00010000u);
  unsigned char bytes[2];
  ASSERT_EQ(GtData(&dl_, MOTOROLATIFF, 8, 2, BYTE, bytes), 0);
  EXPECT_EQ(bytes[0], 0xAB);
  uint32_t rational[2];
  ASSERT_EQ(GtData(&dl_, MOTOROLATIFF, 0, 1, RATIONAL, rational), 0);
  EXPECT_EQ(rational[0], 0x002A0102u);
  EXPECT_EQ(rational[1], 0x00000100u);
}

// With a count of zero, GtData returns 0 before it looks at the type or mark, so type 99 and mark
// 0x1234 print nothing. GtHugeData still checks the type and fails with 1 and two lines.
TEST_F(ReadFixture, ZeroValuesReadNothing) {
  Open(Counting(4));
  OutputCapture capture;
  unsigned char untouched = 0x55;
  EXPECT_EQ(GtData(&dl_, 0x1234, 0, 0, 99, &untouched), 0);
  EXPECT_EQ(untouched, 0x55);
  EXPECT_EQ(GtHugeData(&dl_, INTELTIFF, 0, 0, SHORT, &untouched), 0);
  EXPECT_EQ(capture.Text(), "");
  EXPECT_EQ(GtHugeData(&dl_, INTELTIFF, 0, 0, 99, &untouched), 1);
  EXPECT_EQ(capture.Text(), "GtTiffSizeof: n=99\nGtHugeData: bad dtype\n");
}

struct TrailCase {
  const char* what;
  uint32_t tiffStart;
  uint32_t pos;
  uint16_t n;
  uint16_t dtype;
  uint16_t order;
  int16_t status;
  const char* lines;
};

TEST_F(ReadFixture, FailureTrails) {
  // In the last case, 32768 SHORTs are 65536 bytes, which a 16-bit byte count holds as 0. VRead
  // then fails the empty request with BytesToRead=0, as VReadRefusesTablesAndEmptyRequests shows.
  const TrailCase cases[] = {
      {"wholly past the end", 0, 100, 2, SHORT, INTELTIFF, -1,
       "VRead: fread error\n err=0 pos=100 BytesToRead=4\n"
       "GtData: VRead\n err=65535 pos=100 BytesToRead=4\n"},
      {"negative seek", 6, 0x7FFFFFFA, 1, LONG, INTELTIFF, -1,
       "VRead: fseek error\n err=65535 pos=2147483642 BytesToRead=4\n"
       "GtData: VRead\n err=65535 pos=2147483642 BytesToRead=4\n"},
      {"bad dtype", 0, 0, 1, 7, INTELTIFF, 1, "GtTiffSizeof: n=7\nGtData: bad dtype\n"},
      {"bad mark", 0, 0, 1, SHORT, 42, 1, "GtData: bad byte order: 42\n"},
      {"16-bit byte count wraps to 0", 0, 0, 32768, SHORT, INTELTIFF, -1,
       "VRead: fread error\n err=0 pos=0 BytesToRead=0\n"
       "GtData: VRead\n err=65535 pos=0 BytesToRead=0\n"},
  };
  for (const TrailCase& c : cases) {
    Open(Counting(16), c.tiffStart);
    OutputCapture capture;
    // dst holds the largest request any case can make, so a read that does land stays inside it.
    std::vector<unsigned char> dst(65536 * 2);
    EXPECT_EQ(GtData(&dl_, c.order, c.pos, c.n, c.dtype, dst.data()), c.status) << c.what;
    EXPECT_EQ(capture.Text(), c.lines) << c.what;
  }
}

// Asking for 8 bytes at 6 in a 10-byte file finds only 4. The read still succeeds, the rest of dst
// becomes zeros, and nothing is printed.
TEST_F(ReadFixture, ShortReadSucceedsAndZeroFills) {
  Open(Counting(10));
  unsigned char dst[8];
  std::memset(dst, 0xEE, sizeof dst);
  OutputCapture capture;
  ASSERT_EQ(GtData(&dl_, INTELTIFF, 6, 2, LONG, dst), 0);
  const unsigned char expected[8] = {6, 7, 8, 9, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(dst, expected, 8), 0);
  EXPECT_EQ(capture.Text(), "");
}

// INTABLE is refused with a bad dlWhere line. A request for zero bytes fails as a read error with
// BytesToRead=0.
TEST_F(ReadFixture, VReadRefusesTablesAndEmptyRequests) {
  Open(Counting(8));
  OutputCapture capture;
  unsigned char dst[4];
  dl_.dlWhere = INTABLE;
  EXPECT_EQ(VRead(&dl_, 0, 4, dst), -1);
  dl_.dlWhere = INFILE;
  EXPECT_EQ(VRead(&dl_, 0, 0, dst), -1);
  EXPECT_EQ(capture.Text(),
            "VRead: bad dlWhere\nVRead: fread error\n err=0 pos=0 BytesToRead=0\n");
}

// 20000 SHORTs are 40000 bytes: a first chunk of 32768 bytes at 8, then 7232 bytes.
TEST_F(ReadFixture, HugeDataReadsInChunksOf32768Bytes) {
  // 20000 big-endian SHORTs at 8: the second chunk starts at 8 + 32768.
  testing_tiff::TiffBuilder builder(testing_tiff::Order::kBig);
  for (uint32_t i = 0; i < 20000; ++i) builder.U16(8 + 2 * i, i * 3);
  const std::vector<uint8_t> file = builder.Build();
  Open(file);
  std::vector<uint16_t> values(20000);
  ASSERT_EQ(GtHugeData(&dl_, MOTOROLATIFF, 8, 20000, SHORT, values.data()), 0);
  for (uint32_t i = 0; i < 20000; ++i) ASSERT_EQ(values[i], static_cast<uint16_t>(i * 3)) << i;

  // With the file cut inside the first chunk, the second chunk's own read
  // fails and its trail names its position and size.
  Open(std::vector<uint8_t>(file.begin(), file.begin() + 1000));
  // The first chunk's short read succeeds with zeros, as in ShortReadSucceedsAndZeroFills, so the
  // trail holds only the second chunk's lines and GtHugeData's own.
  OutputCapture capture;
  EXPECT_EQ(GtHugeData(&dl_, MOTOROLATIFF, 8, 20000, SHORT, values.data()), -1);
  EXPECT_EQ(capture.Text(),
            "VRead: fread error\n err=0 pos=32776 BytesToRead=7232\n"
            "GtData: VRead\n err=65535 pos=32776 BytesToRead=7232\n"
            "GtHugeData: GtData\n");
}

// 2A 00 is no mark, so the first read fails with 1 and GtTiffHdr adds its AA line. The big-endian
// header after it takes IfdOffset 256 from 00 00 01 00.
TEST_F(ReadFixture, HeaderTrails) {
  Open({0x2A, 0x00, 0x2A, 0x00, 8, 0, 0, 0});
  {
    OutputCapture capture;
    TiffHdr hdr;
    EXPECT_EQ(GtTiffHdr(&dl_, &hdr), 1);
    EXPECT_EQ(capture.Text(), "GtData: bad byte order: 42\nGtTiffHdr: AA\n");
  }
  Open({0x4D, 0x4D, 0x00, 0x2A, 0, 0, 1, 0});
  TiffHdr hdr;
  ASSERT_EQ(GtTiffHdr(&dl_, &hdr), 0);
  EXPECT_EQ(hdr.ByteOrder, MOTOROLATIFF);
  EXPECT_EQ(hdr.Version, 42);
  EXPECT_EQ(hdr.IfdOffset, 256u);
  // Six bytes leave the LONG at 4 half present; the short read fills the rest with zeros, so
  // IfdOffset is 8.
  Open({0x49, 0x49, 0x2A, 0x00, 8, 0});
  OutputCapture capture;
  EXPECT_EQ(GtTiffHdr(&dl_, &hdr), 0);  // cut short, zero-filled
  EXPECT_EQ(hdr.IfdOffset, 8u);
  // An empty file fails the first read with -1, and the trail ends with GtTiffHdr's A line. The
  // capture holds nothing before it, because the cut header printed nothing.
  Open({});
  EXPECT_EQ(GtTiffHdr(&dl_, &hdr), -1);
  EXPECT_EQ(capture.Text(),
            "VRead: fread error\n err=0 pos=0 BytesToRead=2\n"
            "GtData: VRead\n err=65535 pos=0 BytesToRead=2\nGtTiffHdr: A\n");
}

struct EntryCase {
  uint16_t type;
  uint32_t count;
  std::vector<uint8_t> field;
  uint32_t val;  // expected, as host bytes
};

// One SHORT 00 2A comes back as 42, and with two SHORTs the second lands in the high half. BYTEs
// keep file order in memory. Three SHORTs need 6 bytes and one RATIONAL needs 8, so those fields
// are positions read as a LONG (256 and 38).
TEST_F(ReadFixture, BigEndianEntriesPutInlineValuesInHostOrder) {
  const EntryCase cases[] = {
      {SHORT, 1, {0x00, 0x2A, 0x00, 0x00}, 42},
      {SHORT, 2, {0x00, 0x2A, 0x01, 0x00}, 42 | 256u << 16},
      {LONG, 1, {0x00, 0x00, 0x01, 0x00}, 256},
      {BYTE, 3, {0x01, 0x02, 0x03, 0x00}, 0x00030201},  // file order in memory
      {SHORT, 3, {0x00, 0x00, 0x01, 0x00}, 256},        // a position
      {RATIONAL, 1, {0x00, 0x00, 0x00, 0x26}, 38},
  };
  for (const EntryCase& c : cases) {
    testing_tiff::TiffBuilder builder(testing_tiff::Order::kBig);
    builder.U16(0, 256).U16(2, c.type).U32(4, c.count).Bytes(8, c.field);
    Open(builder.Build());
    TiffEntry entry;
    ASSERT_EQ(GtTiffEntry(&dl_, MOTOROLATIFF, 0, &entry), 0);
    EXPECT_EQ(entry.tag, 256);
    EXPECT_EQ(entry.type, c.type);
    EXPECT_EQ(entry.length, c.count);
    EXPECT_EQ(entry.val, c.val) << c.type << "/" << c.count;
  }
}

// In a big-endian file, type 9 has no size, so GtTiffEntry fails with 1 and prints warning 20. In
// a little-endian file the same entry reads with status 0, no line, and the field's LONG 7.
TEST_F(ReadFixture, UnknownTypeRefusedOnlyInBigEndianFiles) {
  Open(testing_tiff::TiffBuilder(testing_tiff::Order::kBig).U16(0, 300).U16(2, 9).U32(4, 1).U32(8, 0).Build());
  TiffEntry entry;
  {
    OutputCapture capture;
    EXPECT_EQ(GtTiffEntry(&dl_, MOTOROLATIFF, 0, &entry), 1);
    EXPECT_EQ(capture.Text(),
              "GtTiffSizeof: n=9\nGtTiffEntry: GtTiffSizeof\n"
              "warning #20: bad TIFF type (not BYTE or ASCII or SHORT or LONG or RATIONAL)\n");
  }
  Open(testing_tiff::TiffBuilder(testing_tiff::Order::kLittle).U16(0, 300).U16(2, 9).U32(4, 1).U32(8, 7).Build());
  OutputCapture capture;
  EXPECT_EQ(GtTiffEntry(&dl_, INTELTIFF, 0, &entry), 0);
  EXPECT_EQ(entry.val, 7u);
  EXPECT_EQ(capture.Text(), "");
}

}  // namespace
