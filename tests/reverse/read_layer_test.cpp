// Lines of the read layer that no file can bring about through the walk:
// another source than the file, a type without a size, no values at all;
// and the entry as the walk takes it, its field's values in host order.

#include "reverse/plan/read_layer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "flip_run.h"
#include "common/output.h"

namespace {

using testing_tiff::ScratchDir;

TEST(ReadLayer, RefusalsAndTheirLines) {
  ScratchDir dir;
  const int fd = open(dir.Write("f.tif", {0x00, 0x2A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}).c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  PageCache reader(fd);
  TiffStart = 0;
  struct {
    uint16_t where;
    uint16_t count;
    uint16_t type;
    Status status;
    const char* output;
  } cases[] = {
      {INTABLE, 1, SHORT, kStatusFailed, "GtData: INTABLE not implemented here.\n"},
      {0, 1, SHORT, kStatusFailed, "GtData: bad dlWhere\n"},
      {INFILE, 1, 6, kStatusFailed, "GtData: bad dtype\n"},
      {INFILE, 1, 0x8000, kStatusFailed, "GtData: bad dtype\n"},
      {INTABLE, 0, 99, kStatusOk, ""},  // no values: nothing is looked at
      {INFILE, 5, LONG, kStatusFailed, "GtData: fread error\n"},
  };
  for (const auto& c : cases) {
    const flip::DataLoc dl{c.where, &reader, MOTOROLATIFF};
    unsigned char dst[32] = {0x55};
    OutputCapture capture;
    EXPECT_EQ(flip::GtData(&dl, 0, c.count, c.type, dst), c.status);
    EXPECT_EQ(capture.Text(), c.output);
    if (c.count == 0) {
      EXPECT_EQ(dst[0], 0x55);
    }
  }
  const flip::DataLoc motorola{INFILE, &reader, MOTOROLATIFF};
  uint16_t shorts[2];
  ASSERT_EQ(flip::GtData(&motorola, 0, 2, SHORT, shorts), kStatusOk);
  EXPECT_EQ(shorts[0], 42);
  EXPECT_EQ(shorts[1], 0x0102);
  uint32_t rational[2];
  ASSERT_EQ(flip::GtData(&motorola, 0, 1, RATIONAL, rational), kStatusOk);
  EXPECT_EQ(rational[0], 0x002A0102u);
  EXPECT_EQ(rational[1], 0x03040506u);
  close(fd);
}

// Values that fit in the field come out in host order in their own units,
// with zeros after them, in either layout and from either byte order; a
// field that holds a position, or the values of a type not known, stays as
// it lies, and `offset` is the field read as a position.
TEST(ReadLayer, EntryFieldInHostOrder) {
  using Bytes = std::vector<uint8_t>;
  struct {
    const char* name;
    uint16_t order;
    bool bigTiff;
    Bytes entry;  // tag 0x0100, then type, count and field in the file's order
    Bytes field;
    uint64_t offset;
  } cases[] = {
      {"SHORT 1", MOTOROLATIFF, false, {1, 0, 0, 3, 0, 0, 0, 1, 0, 0x2A, 0xEE, 0xEE}, {0x2A, 0, 0, 0}, 0x002AEEEE},
      {"SHORT 2", MOTOROLATIFF, false, {1, 0, 0, 3, 0, 0, 0, 2, 0, 1, 0, 2}, {1, 0, 2, 0}, 0x00010002},
      {"LONG 1", MOTOROLATIFF, false, {1, 0, 0, 4, 0, 0, 0, 1, 0, 0, 1, 0}, {0, 1, 0, 0}, 0x100},
      {"BYTE 3", MOTOROLATIFF, false, {1, 0, 0, 1, 0, 0, 0, 3, 1, 2, 3, 4}, {1, 2, 3, 0}, 0x01020304},
      {"SHORT 1 little", INTELTIFF, false, {0, 1, 3, 0, 1, 0, 0, 0, 0x2A, 0, 0xEE, 0xEE}, {0x2A, 0, 0, 0}, 0xEEEE002A},
      {"LONG 2: a position", MOTOROLATIFF, false, {1, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 0x40}, {0, 0, 0, 0x40}, 0x40},
      {"type 99", MOTOROLATIFF, false, {1, 0, 0, 99, 0, 0, 0, 1, 0, 0, 1, 2}, {0, 0, 1, 2}, 0x102},
      {"RATIONAL 1 BigTIFF", MOTOROLATIFF, true, {1, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 2},
       {1, 0, 0, 0, 2, 0, 0, 0}, 0x100000002},
      {"LONG8 1 BigTIFF", MOTOROLATIFF, true, {1, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 2},
       {2, 1, 0, 0, 0, 0, 0, 0}, 0x102},
  };
  ScratchDir dir;
  TiffStart = 0;
  for (const auto& c : cases) {
    const int fd = open(dir.Write("e.tif", c.entry).c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    PageCache reader(fd);
    const flip::DataLoc dl{INFILE, &reader, c.order};
    LaidEntry entry;
    ASSERT_EQ(flip::GtEntry(&dl, c.bigTiff ? kBigTiffLayout : kClassicLayout, 0, &entry), kStatusOk) << c.name;
    EXPECT_EQ(entry.tag, 0x100) << c.name;
    EXPECT_EQ(Bytes(entry.field, entry.field + c.field.size()), c.field) << c.name;
    EXPECT_EQ(entry.offset, c.offset) << c.name;
    close(fd);
  }
}

}  // namespace
