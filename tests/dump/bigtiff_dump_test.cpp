// ifdprobe --full on BigTIFF files: the header, 20-byte entries with 8-byte
// counts and value fields, the 64-bit types, directories hanging off the
// chain, the check of the first directory, the header that is not BigTIFF,
// the bounds on what a file claims, and directories past 4 GiB.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "common/output.h"
#include "dump/ifdprobe_driver.h"
#include "support/probe_run.h"
#include "support/scratch_dir.h"
#include "support/tiff_builder.h"

namespace {

using namespace testing_tiff;

constexpr uint16_t kShort = 3, kLong = 4, kRational = 5, kAscii = 2, kUndefined = 7;
constexpr uint16_t kLong8 = 16, kSlong8 = 17, kIfd8 = 18;

ProbeRun Full(const std::vector<uint8_t>& bytes) { return Probe(bytes, false, "--full"); }

// The output with what differs between the byte orders taken out: the
// header's mark and each entry's raw value field.
std::string OrderFree(std::string text) {
  text = std::regex_replace(text, std::regex("ByteOrder=4949|ByteOrder=4d4d"), "ByteOrder=*");
  text = std::regex_replace(text, std::regex("INTELTIFF|MOTOROLATIFF"), "*");
  return std::regex_replace(text, std::regex(" val=0x[0-9a-f]{16}"), " val=*");
}

// An 8 x 2 grey image of two strips, with LONG8 strip offsets out of the
// entry, two LONG byte counts filling the 8-byte field, two IFD8 SubIFDs,
// an IFD8 Exif pointer held in the field, and LONG8 and SLONG8 values at
// their ends of range.
std::vector<uint8_t> SmallBigTiff(Order order) {
  return TiffBuilder(order)
      .BigHeader(16)
      .BigIfd(16,
              {E(256, kShort, {8}), E(257, kShort, {2}), E(258, kShort, {8}), E(262, kShort, {1}),
               E(273, kLong8, {400, 408}, 300), E(278, kShort, {1}), E(279, kLong, {8, 8}),
               E(282, kRational, {72, 1}), E(330, kIfd8, {500, 600}, 320), E(34665, kIfd8, {700}),
               E(65000, kSlong8, {UINT64_MAX, uint64_t{1} << 63}, 336), E(65001, kLong8, {UINT64_MAX})},
              0)
      .Bytes(400, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16})
      .BigIfd(500, {E(254, kLong, {1})}, 0)
      .BigIfd(600, {E(256, kShort, {4})}, 0)
      .BigIfd(700, {E(36864, kUndefined, {'0', '2', '3', '2'})}, 0)
      .Build();
}

TEST(BigTiffDump, WholeFileInBothByteOrders) {
  const ProbeRun little = Full(SmallBigTiff(Order::kLittle));
  EXPECT_EQ(little.status, 0);
  EXPECT_EQ(little.text,
            "FILE: x.tif\nTiffStart=0\nByteOrder=4949\n"
            "     0  ByteOrder = INTELTIFF\n"
            "     2  Version = 43\n"
            "     4  OffsetSize = 8\n"
            "     8  IfdOffset = 16\n"
            "\n"
            "    16  Entries = 12\n"
            "    24  tag=  256 [ImageWidth          ] type=3 length=1 val=0x0000000000000008\n8 \n"
            "    44  tag=  257 [ImageLength         ] type=3 length=1 val=0x0000000000000002\n2 \n"
            "    64  tag=  258 [BitsPerSample       ] type=3 length=1 val=0x0000000000000008\n8 \n"
            "    84  tag=  262 [PhotometricInterp   ] type=3 length=1 val=0x0000000000000001\n1 \n"
            "   104  tag=  273 [StripOffsets        ] type=16 length=2 val=0x000000000000012c\n400 408 \n"
            "   124  tag=  278 [RowsPerStrip        ] type=3 length=1 val=0x0000000000000001\n1 \n"
            "   144  tag=  279 [StripByteCounts     ] type=4 length=2 val=0x0000000800000008\n8 8 \n"
            "   164  tag=  282 [XResolution         ] type=5 length=1 val=0x0000000100000048\n72 1 \n"
            "   184  tag=  330 [SubIFDs             ] type=18 length=2 val=0x0000000000000140\n500 600 \n"
            "   204  tag=34665 [ExifIFDPointer      ] type=18 length=1 val=0x00000000000002bc\n700 \n"
            "   224  tag=65000 [(no string avail)   ] type=17 length=2 val=0x0000000000000150\n"
            "-1 -9223372036854775808 \n"
            "   244  tag=65001 [(no string avail)   ] type=16 length=1 val=0xffffffffffffffff\n"
            "18446744073709551615 \n"
            "   264  next ifd at 0\n"
            "ifd at 0. quit.\n"
            "\n"
            "SubIFD at 500, from tag 330 in the ifd at 16\n"
            "\n"
            "   500  Entries = 1\n"
            "   508  tag=  254 [NewSubfileType      ] type=4 length=1 val=0x0000000000000001\n1 \n"
            "   528  next ifd at 0\n"
            "ifd at 0. quit.\n"
            "\n"
            "SubIFD at 600, from tag 330 in the ifd at 16\n"
            "\n"
            "   600  Entries = 1\n"
            "   608  tag=  256 [ImageWidth          ] type=3 length=1 val=0x0000000000000004\n4 \n"
            "   628  next ifd at 0\n"
            "ifd at 0. quit.\n"
            "\n"
            "Exif ifd at 700, from tag 34665 in the ifd at 16\n"
            "\n"
            "   700  Entries = 1\n"
            "   708  tag=36864 [ExifVersion         ] type=7 length=4 val=0x0000000032333230\n0x30 0x32 0x33 0x32 \n"
            "   728  next ifd at 0\n"
            "ifd at 0. quit.\n"
            "\n"
            "\n"
            "warning #32: no NewSubfileType\n"
            "warning #30: no compression: file is unnecessarily large\n");

  // Big-endian: the same walk, values and check; the raw fields show the
  // file's bytes, values that fill part of the field at its start.
  const ProbeRun big = Full(SmallBigTiff(Order::kBig));
  EXPECT_EQ(big.status, 0);
  EXPECT_EQ(OrderFree(big.text), OrderFree(little.text));
  EXPECT_NE(big.text.find("type=3 length=1 val=0x0000000000000800\n8 \n"), std::string::npos) << big.text;
  EXPECT_NE(big.text.find("type=18 length=2 val=0x4001000000000000\n500 600 \n"), std::string::npos) << big.text;
  EXPECT_NE(big.text.find("type=4 length=2 val=0x0800000008000000\n8 8 \n"), std::string::npos) << big.text;
}

// The check counts the strips of LONG8 entries and of values that fill a
// BigTIFF entry's field: a count that disagrees with the rows is found.
TEST(BigTiffDump, CheckReadsWideAndInFieldStripCounts) {
  struct Case {
    const char* name;
    Entry offsets;
    Entry counts;
    const char* tail;  // what the check prints
    int status;
  };
  const char* const kPass = "\n\nwarning #32: no NewSubfileType\nwarning #30: no compression: file is unnecessarily large\n";
  const Case cases[] = {
      {"LONG8 offsets out of the entry", E(273, kLong8, {400, 408}, 300), E(279, kLong8, {8, 8}, 320), kPass, 0},
      {"LONG offsets in the field", E(273, kLong, {400, 408}), E(279, kShort, {8, 8}), kPass, 0},
      {"three LONG8 offsets for two strips", E(273, kLong8, {400, 404, 408}, 300), E(279, kLong, {8, 8}),
       "\n\nwarning #32: no NewSubfileType\nwarning #30: no compression: file is unnecessarily large\n"
       "CheckTiff: bad num offsets\n",
       1},
  };
  for (const Case& c : cases) {
    for (const Order order : {Order::kLittle, Order::kBig}) {
      const auto bytes = TiffBuilder(order)
                             .BigHeader(16)
                             .BigIfd(16,
                                     {E(256, kShort, {8}), E(257, kShort, {2}), E(258, kShort, {8}),
                                      E(262, kShort, {1}), c.offsets, E(278, kShort, {1}), c.counts},
                                     0)
                             .PadTo(416)
                             .Build();
      const ProbeRun run = Full(bytes);
      SCOPED_TRACE(std::string(c.name) + (order == Order::kLittle ? ", little-endian" : ", big-endian"));
      EXPECT_EQ(run.status, c.status);
      const std::string tail = run.text.substr(run.text.find("ifd at 0. quit.\n") + 16);
      EXPECT_EQ(tail, c.tail) << run.text;
    }
  }
}

// Version 43 without an offset size of 8 and a reserved word of 0 is not a
// BigTIFF header: one line, and nothing more is read. A header cut short
// before its first position cannot be read.
TEST(BigTiffDump, HeadersThatAreNotBigTiff) {
  struct Case {
    std::vector<uint8_t> bytes;
    const char* lines;  // after the version line
  };
  const Case cases[] = {
      {TiffBuilder(Order::kLittle).BigHeader(16, 4, 0).PadTo(64).Build(),
       "not a BigTIFF header: offset size 4, reserved 0\n"},
      {TiffBuilder(Order::kBig).BigHeader(16, 8, 1).PadTo(64).Build(),
       "not a BigTIFF header: offset size 8, reserved 1\n"},
      {TiffBuilder(Order::kLittle).Header(0, 43).U16(4, 8).Build(),
       "VRead: fread error\n err=0 pos=8 BytesToRead=8\nGtData: VRead\n err=65535 pos=8 BytesToRead=8\n"
       "GtBigTiffHdr: B\ncan't read header\n"},
  };
  for (const Case& c : cases) {
    const ProbeRun run = Full(c.bytes);
    EXPECT_EQ(run.status, 1);
    const size_t version = run.text.find("     2  Version = 43\n");
    ASSERT_NE(version, std::string::npos) << run.text;
    EXPECT_EQ(run.text.substr(version + 21), c.lines);
  }
}

// Without --full a BigTIFF file is read as it always was: the offset size
// and the reserved word pass for the first directory's position.
TEST(BigTiffDump, DefaultModeReadsVersion43AsBefore) {
  const ProbeRun run = Probe(SmallBigTiff(Order::kLittle));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.text.find("OffsetSize"), std::string::npos);
  EXPECT_NE(run.text.find("     2  Version = 43\n     4  IfdOffset = 8\n\n     8  Entries = 16\n"), std::string::npos)
      << run.text;
  EXPECT_EQ(Probe(TiffBuilder(Order::kLittle).BigHeader(16, 4, 0).PadTo(64).Build()).text.find("BigTIFF"),
            std::string::npos);
}

// Counts of billions, as an 8-byte count can claim: the walk's bound on
// entries stops a directory, values that cannot all lie in the file are
// not read, and the
// check refuses to hold a kept field of more than 32 bits of values.
TEST(BigTiffDump, HugeCountsStayBounded) {
  const auto manyEntries = TiffBuilder(Order::kLittle).BigHeader(16).BigIfd(16, {E(256, kShort, {8})}, 0)
                               .Number(16, uint64_t{1} << 40, 8).Build();
  const ProbeRun walk = Full(manyEntries);
  EXPECT_EQ(walk.status, 1);
  EXPECT_NE(walk.text.find("    16  Entries = 1099511627776\nmore entries than the file can hold. quit.\n"),
            std::string::npos)
      << walk.text;

  const auto manyValues = TiffBuilder(Order::kBig)
                              .BigHeader(16)
                              .BigIfd(16, {E(256, kShort, {8}), Raw(279, kLong8, 0, 64)}, 0)
                              .Number(48, uint64_t{1} << 33, 8)  // the second entry's count
                              .PadTo(256)
                              .Build();
  const ProbeRun values = Full(manyValues);
  EXPECT_NE(values.text.find("    44  tag=  279 [StripByteCounts     ] type=16 length=8589934592 "
                             "val=0x4000000000000000\nvalues at 64 lie outside the file\n"),
            std::string::npos)
      << values.text;
  EXPECT_NE(values.text.find("\n\nFillTField: h\nGtTiffInfo: FillTField\n"), std::string::npos) << values.text;
}

// Runs ifdprobe --full on a file that is already on disk.
ProbeRun FullOnPath(const ScratchDir& dir, const std::string& path) {
  OutputCapture capture;
  const char* argv[] = {"ifdprobe", "--full", path.c_str()};
  const int status = RunIfdprobe(3, argv);
  return {status, dir.Relative(capture.Text())};
}

void WriteAt(int fd, uint64_t at, const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(at)), static_cast<ssize_t>(bytes.size()));
}

// A sparse file of 6 GiB whose directories, values and image lie past
// 4 GiB: every position is read whole, none is cut to 32 bits.
TEST(BigTiffDump, DirectoriesPast4GiB) {
  constexpr uint64_t kDir = uint64_t{5} << 30;         // 5 GiB
  constexpr uint64_t kText = kDir + 4096;
  constexpr uint64_t kExif = (uint64_t{6} << 30) + 100;
  constexpr uint64_t kPixels = uint64_t{6} << 30;
  const std::string software = "written past 4 GiB";
  ScratchDir dir;
  const std::string path = dir.Path("x.tif");
  const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  WriteAt(fd, 0, TiffBuilder(Order::kLittle).BigHeader(kDir).Build());
  // Directories built at 0 and written where they belong: their own
  // positions are not in them, the ones they point to are given as numbers.
  WriteAt(fd, kDir,
          TiffBuilder(Order::kLittle)
              .BigIfd(0,
                      {E(256, kShort, {8}), E(257, kShort, {1}), E(258, kShort, {8}), E(262, kShort, {1}),
                       E(273, kLong8, {kPixels}), E(279, kLong8, {8}),
                       Raw(305, kAscii, static_cast<uint32_t>(software.size() + 1), kText),
                       E(34665, kIfd8, {kExif})},
                      0)
              .Build());
  WriteAt(fd, kText, std::vector<uint8_t>(software.begin(), software.end()));
  WriteAt(fd, kExif, TiffBuilder(Order::kLittle).BigIfd(0, {E(36864, kUndefined, {'0', '2', '3', '2'})}, 0).Build());
  WriteAt(fd, kPixels, {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kExif + 4096)), 0);
  close(fd);

  const ProbeRun run = FullOnPath(dir, path);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.text,
            "FILE: x.tif\nTiffStart=0\nByteOrder=4949\n"
            "     0  ByteOrder = INTELTIFF\n"
            "     2  Version = 43\n"
            "     4  OffsetSize = 8\n"
            "     8  IfdOffset = 5368709120\n"
            "\n"
            "5368709120  Entries = 8\n"
            "5368709128  tag=  256 [ImageWidth          ] type=3 length=1 val=0x0000000000000008\n8 \n"
            "5368709148  tag=  257 [ImageLength         ] type=3 length=1 val=0x0000000000000001\n1 \n"
            "5368709168  tag=  258 [BitsPerSample       ] type=3 length=1 val=0x0000000000000008\n8 \n"
            "5368709188  tag=  262 [PhotometricInterp   ] type=3 length=1 val=0x0000000000000001\n1 \n"
            "5368709208  tag=  273 [StripOffsets        ] type=16 length=1 val=0x0000000180000000\n6442450944 \n"
            "5368709228  tag=  279 [StripByteCounts     ] type=16 length=1 val=0x0000000000000008\n8 \n"
            "5368709248  tag=  305 [Software            ] type=2 length=19 val=0x0000000140001000\n"
            "written past 4 GiB\n"
            "5368709268  tag=34665 [ExifIFDPointer      ] type=18 length=1 val=0x0000000180000064\n6442451044 \n"
            "5368709288  next ifd at 0\n"
            "ifd at 0. quit.\n"
            "\n"
            "Exif ifd at 6442451044, from tag 34665 in the ifd at 5368709120\n"
            "\n"
            "6442451044  Entries = 1\n"
            "6442451052  tag=36864 [ExifVersion         ] type=7 length=4 val=0x0000000032333230\n0x30 0x32 0x33 0x32 \n"
            "6442451072  next ifd at 0\n"
            "ifd at 0. quit.\n"
            "\n"
            "\n"
            "warning #32: no NewSubfileType\n"
            "warning #30: no compression: file is unnecessarily large\n");
}

}  // namespace
