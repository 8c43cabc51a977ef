// Lines of the read layer that no file can bring about through the walk:
// another source than the file, a type without a size, no values at all.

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

}  // namespace
