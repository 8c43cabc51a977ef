// The first-directory reader, directly on files and end to end through the
// ifdprobe driver: what it files, what it prints, how each walk end leads
// into it, and the exit status that follows.

#include "info/tiff_info_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/output.h"
#include "common/tiff_types.h"
#include "common/type_size.h"
#include "dump/ifdprobe_driver.h"
#include "open_file.h"
#include "reading_every_value.h"
#include "support/probe_run.h"
#include "support/scratch_dir.h"
#include "support/tiff_builder.h"

namespace {

using namespace testing_tiff;

// Printed when GtTiffEntry refuses an entry's type, as in the big-endian type 7 trails below.
const std::string W20 =
    "warning #20: bad TIFF type (not BYTE or ASCII or SHORT or LONG or RATIONAL)\n";
const std::string W32 = "warning #32: no NewSubfileType\n";
// CheckTiff's ending for a directory with neither NewSubfileType nor ImageWidth; most of the
// direct reads below end with it after their own lines.
const std::string kNoWidth = W32 + "CheckTiff: no width\n";

// The mark GtTiffInfo must file in info.ByteOrder for each order the builder writes.
uint16_t Mark(Order order) { return order == Order::kLittle ? INTELTIFF : MOTOROLATIFF; }
const char* Name(Order order) { return order == Order::kLittle ? "little-endian" : "big-endian"; }


// What the driver prints after the walk's normal end and the "\n\n" that
// follows it; "(no second phase)" when there is none.
std::string SecondPhase(const std::string& text) {
  // Tries the four lines that end the driver's walk in this order and returns what follows the
  // first one found, together with its two newlines; in the example run below that is the warning
  // and the CheckTiff line. A walk ended any other way, such as by an entry it cannot dump,
  // matches none of them.
  for (const char* end : {"ifd at 0. quit.\n", "can't read # of entries\n",
                          "number of entries is 0. quit.\n", "visited before. quit.\n"}) {
    const std::string marker = std::string(end) + "\n\n";
    const size_t at = text.find(marker);
    if (at != std::string::npos) return text.substr(at + marker.size());
  }
  return "(no second phase)";
}

struct Read {
  int16_t status;
  std::string text;
};

// GtTiffInfo on the file; the caller releases info's blocks.
Read ReadInfo(const std::vector<uint8_t>& bytes, TiffInfo* info) {
  // file must outlive the call because dl() points into it; the capture begins after the open, so
  // only GtTiffInfo's output is kept.
  OpenFile file(bytes);
  OutputCapture capture;
  const int16_t status = GtTiffInfo(file.dl(), info);
  return {status, capture.Text()};
}

TEST(SecondPhase, TypicalRunOfTheExampleFile) {
  const ProbeRun little = Probe(ExampleFile(Order::kLittle));
  EXPECT_EQ(little.text,
            "FILE: x.tif\nTiffStart=0\nByteOrder=4949\n"
            "     0  ByteOrder = INTELTIFF\n     2  Version = 42\n     4  IfdOffset = 8\n"
            "\n     8  Entries = 2\n"
            "    10  tag=  256 [ImageWidth          ] type=3 length=1 val=0x000006c0\n"
            "1728 \n"
            "    22  tag=  282 [XResolution         ] type=5 length=1 val=0x00000026\n"
            "200 1 \n"
            "    34  next ifd at 0\n"
            "ifd at 0. quit.\n"
            "\n\n"
            "warning #32: no NewSubfileType\n"
            "CheckTiff: no length\n");
  // The driver exits 1 for this file, although GtTiffInfo itself returns 5 for it, as the loop
  // below checks.
  EXPECT_EQ(little.status, 1);

  for (Order order : {Order::kLittle, Order::kBig}) {
    SCOPED_TRACE(Name(order));
    TiffInfo info;
    const Read read = ReadInfo(ExampleFile(order), &info);
    EXPECT_EQ(read.status, 5);
    EXPECT_EQ(read.text, W32 + "CheckTiff: no length\n");
    EXPECT_EQ(info.ByteOrder, Mark(order));
    EXPECT_EQ(info.Version, 42);
    EXPECT_EQ(info.ImageWidth.Ttype, SHORT);
    EXPECT_EQ(ShortValue(info.ImageWidth), 1728);
    // XResolution 200/1 comes back as one FLOAT, which fits the 4 inline bytes (Talloc 0); 22 is
    // the second entry's position, 8 + 2 + 12.
    EXPECT_EQ(info.XResolution.Ttype, FLOAT);
    EXPECT_EQ(info.XResolution.Talloc, 0);
    EXPECT_EQ(FloatValue(info.XResolution), 200.0f);
    EXPECT_EQ(info.XResolution.Tentryoffset, 22u);
    FreeTiffInfo(&info);
  }
}

// An RGB image in 4 strips of 30 rows that meets every check, with fields
// of every storage kind and one tag that is not kept.
std::vector<uint8_t> CompleteImage(Order order, uint32_t next = 0) {
  // Worked numbers: 100 rows at 30 per strip give strips of 30, 30, 30 and 10 rows, and 16 pixels
  // of 3 bytes give 1440 and 480 bytes per strip. Arrays too large for an entry sit at 300 to 360,
  // and YResolution 0/1 is there to take the fallback.
  return TiffBuilder(order)
      .Header(8)
      .Ifd(8,
           {E(254, LONG, {0}), E(256, SHORT, {16}), E(257, LONG, {100}),
            E(258, SHORT, {8, 8, 8}, 300), E(259, SHORT, {5}), E(262, SHORT, {2}),
            E(273, LONG, {1000, 2000, 3000, 4000}, 310), E(277, SHORT, {3}), E(278, LONG, {30}),
            E(279, SHORT, {1440, 1440, 1440, 480}, 330), E(282, RATIONAL, {72, 1}, 340),
            E(283, RATIONAL, {0, 1}, 348), E(284, SHORT, {1}), E(296, SHORT, {2}),
            E(305, ASCII, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}, 360), E(317, SHORT, {2})},
           next)
      .Build();
}

// Reads Tlength host-order LONGs from the block, so a match in both byte orders shows the reader
// converted the file's order; callers assert Talloc first because inline values have no block.
std::vector<uint32_t> Longs(const TField& field) {
  std::vector<uint32_t> values(field.Tlength);
  std::memcpy(values.data(), MMLock(field.Thandle), 4 * values.size());
  return values;
}

TEST(SecondPhase, CompleteImageInBothByteOrders) {
  for (Order order : {Order::kLittle, Order::kBig}) {
    SCOPED_TRACE(Name(order));
    TiffInfo info;
    const Read read = ReadInfo(CompleteImage(order), &info);
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.text, "");
    EXPECT_EQ(info.ByteOrder, Mark(order));
    EXPECT_EQ(info.NewSubfileType.Texists, 1);
    EXPECT_EQ(info.NewSubfileType.Ttype, LONG);
    EXPECT_EQ(ShortValue(info.ImageWidth), 16);
    EXPECT_EQ(info.ImageWidth.Tentryoffset, 22u);
    // ImageLength was written as a LONG and StripByteCounts as SHORTs; each is filed in the other
    // type.
    EXPECT_EQ(info.ImageLength.Ttype, SHORT);
    EXPECT_EQ(ShortValue(info.ImageLength), 100);
    // Three SHORTs take 6 bytes, more than the 4 inline bytes, so they must be in a block.
    ASSERT_EQ(info.BitsPerSample.Talloc, 1);
    EXPECT_EQ(info.BitsPerSample.Tlength, 3u);
    EXPECT_EQ(std::memcmp(MMLock(info.BitsPerSample.Thandle), "\x08\0\x08\0\x08\0", 6), 0);
    ASSERT_EQ(info.StripOffsets.Talloc, 1);
    EXPECT_EQ(Longs(info.StripOffsets), (std::vector<uint32_t>{1000, 2000, 3000, 4000}));
    EXPECT_EQ(info.StripByteCounts.Ttype, LONG);
    ASSERT_EQ(info.StripByteCounts.Talloc, 1);
    EXPECT_EQ(Longs(info.StripByteCounts), (std::vector<uint32_t>{1440, 1440, 1440, 480}));
    EXPECT_EQ(ShortValue(info.RowsPerStrip), 30);
    EXPECT_EQ(FloatValue(info.XResolution), 72.0f);
    // The entry says 0/1; a zero resolution is filed as 300.
    EXPECT_EQ(FloatValue(info.YResolution), 300.0f);
    EXPECT_EQ(info.PlanarConfiguration.Texists, 1);
    EXPECT_EQ(ShortValue(info.ResolutionUnit), 2);
    EXPECT_EQ(ShortValue(info.Predictor), 2);
    // GrayResponseUnit has no entry here and stays absent.
    EXPECT_EQ(info.GrayResponseUnit.Texists, 0);
    FreeTiffInfo(&info);

    // The driver's run of the same file prints nothing after its walk and exits 0.
    const ProbeRun run = Probe(CompleteImage(order));
    EXPECT_EQ(SecondPhase(run.text), "");
    EXPECT_EQ(run.status, 0);
  }
}

TEST(SecondPhase, LaterDuplicateReplacesAndFailedOneLeavesTheSlot) {
  for (Order order : {Order::kLittle, Order::kBig}) {
    SCOPED_TRACE(Name(order));
    TiffInfo info;
    const Read read = ReadInfo(TiffBuilder(order)
                                   .Header(8)
                                   .Ifd(8,
                                        {E(256, SHORT, {1, 2, 3}, 200), E(256, SHORT, {20}),
                                         E(256, ASCII, {'a', 0}), E(257, LONG, {5}),
                                         E(257, SHORT, {7})},
                                        0)
                                   .Build(),
                               &info);
    EXPECT_EQ(read.text,
              "TypeConvert: type problem. fromtype=2 totype=3\nGtTiffInfo: NicefyTField\n" + W32 +
                  "CheckTiff: no offsets\n");
    EXPECT_EQ(read.status, 6);
    // Trace: the three-SHORT width gets a block, the single 20 replaces it inline, and the ASCII
    // one fails to convert, leaving 20 and the offset 22 of the second entry. For ImageLength the
    // later SHORT 7 wins, from the fifth entry at 10 + 4 × 12 = 58.
    EXPECT_EQ(ShortValue(info.ImageWidth), 20);
    EXPECT_EQ(info.ImageWidth.Talloc, 0);
    EXPECT_EQ(info.ImageWidth.Tentryoffset, 22u);
    EXPECT_EQ(ShortValue(info.ImageLength), 7);
    EXPECT_EQ(info.ImageLength.Tentryoffset, 58u);
    FreeTiffInfo(&info);
  }
}

struct ResolutionCase {
  const char* what;
  Entry entry;
  float value;
  uint16_t texists;
  std::string lines;  // of the reading, before the validation's
};

TEST(SecondPhase, ResolutionsAndTheFallbackFor0AndNotANumber) {
  // Zero, a zero denominator, negative zero and a not-a-number FLOAT all end as 300 in the slot,
  // while SHORT and LONG resolutions fail to convert and leave the slot empty with the value 0.
  const ResolutionCase cases[] = {
      {"72/1", E(282, RATIONAL, {72, 1}, 100), 72.0f, 1, ""},
      {"0/1", E(282, RATIONAL, {0, 1}, 100), 300.0f, 1, ""},
      {"1/0", E(282, RATIONAL, {1, 0}, 100), 300.0f, 1, ""},
      {"YResolution 0/1", E(283, RATIONAL, {0, 1}, 100), 300.0f, 1, ""},
      {"FLOAT 150", Raw(282, FLOAT, 1, 0x43160000), 150.0f, 1, ""},
      {"FLOAT -0.0", Raw(282, FLOAT, 1, 0x80000000), 300.0f, 1, ""},
      {"FLOAT not a number", Raw(282, FLOAT, 1, 0x7FC00001), 300.0f, 1, ""},
      {"SHORT cannot be converted", E(282, SHORT, {72}), 0.0f, 0,
       "TypeConvert: type problem. fromtype=3 totype=-32768\nGtTiffInfo: NicefyTField\n"},
      {"LONG cannot be converted", E(282, LONG, {72}), 0.0f, 0,
       "TypeConvert: type problem. fromtype=4 totype=-32768\nGtTiffInfo: NicefyTField\n"},
  };
  for (Order order : {Order::kLittle, Order::kBig}) {
    for (const ResolutionCase& c : cases) {
      SCOPED_TRACE(std::string(Name(order)) + ", " + c.what);
      TiffInfo info;
      const Read read = ReadInfo(TiffBuilder(order).Header(8).Ifd(8, {c.entry}, 0).Build(), &info);
      EXPECT_EQ(read.text, c.lines + kNoWidth);
      const TField& slot = c.entry.tag == 282 ? info.XResolution : info.YResolution;
      EXPECT_EQ(slot.Texists, c.texists);
      EXPECT_EQ(FloatValue(slot), c.value);
      // Also catches a negative zero passing through as the filed value.
      EXPECT_FALSE(std::signbit(FloatValue(slot)));
      FreeTiffInfo(&info);
    }
  }
}

TEST(SecondPhase, FallbackResolutionLeavesTheBlockAlone) {
  TiffInfo info;
  // Two rationals, 0/1 and 5/1, need an 8-byte FLOAT block; only the value FloatValue reads turns
  // into 300, while the block keeps 0 and 5.
  ReadInfo(TiffBuilder(Order::kBig).Header(8).Ifd(8, {E(282, RATIONAL, {0, 1, 5, 1}, 100)}, 0).Build(),
           &info);
  EXPECT_EQ(FloatValue(info.XResolution), 300.0f);
  ASSERT_EQ(info.XResolution.Talloc, 1);
  float block[2];
  std::memcpy(block, MMLock(info.XResolution.Thandle), sizeof block);
  EXPECT_EQ(block[0], 0.0f);
  EXPECT_EQ(block[1], 5.0f);
  FreeTiffInfo(&info);
}

struct TrailCase {
  const char* what;
  Order order;
  std::vector<Entry> entries;
  std::string text;
};

TEST(SecondPhase, EntriesThatCannotBeUsedAreSkipped) {
  // The type 7 entry ends differently by byte order: little-endian it reaches FillTField,
  // big-endian GtTiffEntry already refuses it, and either way the next entry is still read. In the
  // last case 4 LONGs at 4000 need 16 bytes the file lacks, yet ImageWidth after them is filed, so
  // CheckTiff stops later, at no length.
  const TrailCase cases[] = {
      {"only tags that are not kept", Order::kLittle,
       {E(305, ASCII, {'s', 'o', 'f', 't', 'w', 'a', 'r', 'e', 0}, 100), E(300, SHORT, {1})},
       kNoWidth},
      {"type 7, little-endian", Order::kLittle, {Raw(256, 7, 1, 0), E(257, SHORT, {1})},
       "GtTiffSizeof: n=7\nFillTField: unknown type\nGtTiffInfo: FillTField\n" + kNoWidth},
      {"type 7, big-endian", Order::kBig, {Raw(256, 7, 1, 0), E(257, SHORT, {1})},
       "GtTiffSizeof: n=7\nGtTiffEntry: GtTiffSizeof\n" + W20 + "GtTiffInfo: can't read entry.\n" +
           kNoWidth},
      {"ImageWidth as ASCII, in a block", Order::kBig, {E(256, ASCII, {'1', '2', '8', 0, 0}, 100)},
       "TypeConvert: type problem. fromtype=2 totype=3\nGtTiffInfo: NicefyTField\n" + kNoWidth},
      {"values past the end", Order::kLittle, {Raw(273, LONG, 4, 4000), E(256, SHORT, {1})},
       "VRead: fread error\n err=0 pos=4000 BytesToRead=16\n"
       "GtData: VRead\n err=65535 pos=4000 BytesToRead=16\n"
       "GtHugeData: GtData\nFillTField: GtHugeData\nGtTiffInfo: FillTField\n" +
           W32 + "CheckTiff: no length\n"},
  };
  for (const TrailCase& c : cases) {
    SCOPED_TRACE(c.what);
    TiffInfo info;
    const Read read = ReadInfo(TiffBuilder(c.order).Header(8).Ifd(8, c.entries, 0).Build(), &info);
    EXPECT_EQ(read.text, c.text);
    FreeTiffInfo(&info);
  }
}

struct EndCase {
  const char* what;
  std::vector<uint8_t> file;
  std::string secondPhase;
  int status;
};

TEST(SecondPhase, FollowsEveryNormalEndOfTheWalkOnly) {
  // Each case gives what the driver prints after its walk and its exit status. A directory whose
  // next offset is 8 points back at itself, so the walk ends as visited before and GtTiffInfo
  // still reads the clean image with status 0. The type 7 entry ends the walk in a way that none
  // of SecondPhase's markers match.
  const EndCase cases[] = {
      {"wrong version", TiffBuilder(Order::kBig).Header(8, 43).Ifd(8, {E(256, SHORT, {1})}, 0).Build(),
       "GtTiffInfo: wrong version\n", 1},
      {"next directory past the end", TiffBuilder(Order::kLittle).Header(8).Ifd(8, {E(256, SHORT, {1})}, 5000).Build(),
       "VRead: fread error\n err=0 pos=5000 BytesToRead=2\n"
       "GtData: VRead\n err=65535 pos=5000 BytesToRead=2\n"
       "GtTiffInfo: can't read next IFD\n",
       1},
      {"first directory past the end", TiffBuilder(Order::kBig).Header(5000).Build(),
       "VRead: fread error\n err=0 pos=5000 BytesToRead=2\n"
       "GtData: VRead\n err=65535 pos=5000 BytesToRead=2\n"
       "GtTiffInfo: can't read # of dir entries\n",
       1},
      {"no entries", TiffBuilder(Order::kLittle).Header(8).Ifd(8, {}, 0).Build(), kNoWidth, 1},
      {"a directory visited before, then a clean image", CompleteImage(Order::kBig, 8), "", 0},
      {"walk ended by an entry it cannot dump",
       TiffBuilder(Order::kLittle).Header(8).Ifd(8, {Raw(256, 7, 1, 0)}, 0).Build(),
       "(no second phase)", 1},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ProbeRun run = Probe(c.file);
    EXPECT_EQ(SecondPhase(run.text), c.secondPhase) << run.text;
    EXPECT_EQ(run.status, c.status);
  }

  // GtTiffInfo files the byte order before checking the version and returns before filing the
  // version, so a version of 43 leaves Version at 0.
  TiffInfo info;
  ReadInfo(cases[0].file, &info);
  EXPECT_EQ(info.ByteOrder, MOTOROLATIFF);
  EXPECT_EQ(info.Version, 0);
  FreeTiffInfo(&info);
}

// The trail for an entry at pos that cannot be read: the failing 4-byte read at pos is reported
// once by VRead and once by GtData.
std::string EntryUnreadable(uint32_t pos) {
  const std::string at = " pos=" + std::to_string(pos) + " BytesToRead=4\n";
  return "VRead: fread error\n err=0" + at + "GtData: VRead\n err=65535" + at +
         "GtTiffEntry: A\nGtTiffInfo: can't read entry.\n";
}

// Searching again from one past each hit counts overlapping occurrences too.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// With a first-directory offset of 0 the mark is read as the entry count,
// and the entries run from position 2 over the header and far past the end.
TEST(SecondPhase, OffsetZeroDirectoryTakesTheMarkAsItsCount) {
  // count is the byte-order mark taken as the entry count; firstEntry is the trail of the entry at
  // position 2, which lies over the header.
  struct Case {
    Order order;
    uint32_t count;
    std::string firstEntry;
  };
  const Case cases[] = {
      {Order::kLittle, 18761, "GtTiffSizeof: n=0\nFillTField: unknown type\nGtTiffInfo: FillTField\n"},
      {Order::kBig, 19789,
       "GtTiffSizeof: n=0\nGtTiffEntry: GtTiffSizeof\n" + W20 + "GtTiffInfo: can't read entry.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.order));
    const ProbeRun run = Probe(TiffBuilder(c.order).Header(0).Build());
    const std::string text = SecondPhase(run.text);
    // Worked: for the little-endian count 18761 the last entry is at 2 + 12 × 18760 = 225122, and
    // the next-directory offset would be read at 225134.
    const std::string end = " pos=" + std::to_string(2 + 12 * c.count) + " BytesToRead=4\n";
    EXPECT_EQ(text.substr(0, c.firstEntry.size() + EntryUnreadable(14).size()),
              c.firstEntry + EntryUnreadable(14));
    // Little-endian, the entry at 2 fails in FillTField rather than on reading, so one fewer entry
    // is reported unreadable; every entry from 14 on cannot be read.
    EXPECT_EQ(Count(text, "GtTiffInfo: can't read entry.\n"),
              c.order == Order::kLittle ? c.count - 1 : c.count);
    EXPECT_NE(text.find(EntryUnreadable(2 + 12 * (c.count - 1))), std::string::npos);
    const std::string tail = "VRead: fread error\n err=0" + end + "GtData: VRead\n err=65535" + end +
                             "GtTiffInfo: can't read next-IFD-offset\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(run.status, 1);
  }
}

// Every entry of the offset-0 directory is an ImageWidth with a block of its
// own; each replaces the one before, and no block is left behind.
TEST(SecondPhase, OffsetZeroDirectoryOfReplacedBlocks) {
  // The same count as the little-endian case above.
  const uint32_t count = 18761;
  TiffBuilder builder(Order::kLittle);
  builder.Header(0);
  // The entry at 2 lies over the header and is left to it; each later entry but the last is an
  // ImageWidth whose values are at offset 0, and the last is an inline ImageLength of 9.
  for (uint32_t k = 1; k < count; ++k) {
    const uint32_t pos = 2 + 12 * k;
    const bool last = k == count - 1;
    builder.U16(pos, last ? 257 : 256).U16(pos + 2, SHORT).U32(pos + 4, last ? 1 : 3);
    builder.U32(pos + 8, last ? 9 : 0);  // three SHORTs read from the header
  }
  // A readable next-directory offset of 0 lets the reader finish, so CheckTiff runs and reports no
  // offsets.
  builder.U32(2 + 12 * count, 0);
  TiffInfo info;
  const Read read = ReadInfo(builder.Build(), &info);
  EXPECT_EQ(read.text, "GtTiffSizeof: n=0\nFillTField: unknown type\nGtTiffInfo: FillTField\n" + W32 +
                           "CheckTiff: no offsets\n");
  EXPECT_EQ(read.status, 6);
  // The last width filed comes from entry count − 2, and its first SHORT is the file's first two
  // bytes, the mark.
  EXPECT_EQ(ShortValue(info.ImageWidth), INTELTIFF);
  EXPECT_EQ(info.ImageWidth.Tentryoffset, 2 + 12 * (count - 2));
  EXPECT_EQ(ShortValue(info.ImageLength), 9);
  FreeTiffInfo(&info);
}

TEST(SecondPhase, EntryCountAbove32767IsUnsigned) {
  std::vector<Entry> entries(40000, E(300, SHORT, {1}));
  entries[39998] = E(256, SHORT, {8});
  entries[39999] = E(257, SHORT, {8});
  const ProbeRun run = Probe(TiffBuilder(Order::kBig).Header(8).Ifd(8, entries, 0).Build());
  // 40000 entries exceed 32767: the driver prints the count as signed, 40000 − 65536 = −25536,
  // while GtTiffInfo still reaches the last two entries and reports only the missing
  // NewSubfileType and offsets.
  EXPECT_NE(run.text.find("     8  Entries = -25536\n"), std::string::npos);
  EXPECT_EQ(SecondPhase(run.text), W32 + "CheckTiff: no offsets\n");
}

// 20,000 one-row strips: 80,000 bytes of offsets fit one block. One LONG
// beyond the largest block is refused, and the offsets count as absent.
TEST(SecondPhase, ManyStripsFitABlockAndTooManyDoNot) {
  // 20000 offsets of 4 bytes are 80000 bytes, from 1000 to 81000, clear of the counts at 90000.
  std::vector<uint64_t> offsets(20000);
  std::vector<uint64_t> counts(20000, 1);
  for (uint32_t i = 0; i < offsets.size(); ++i) offsets[i] = 200000 + i;
  const std::vector<Entry> image = {E(254, LONG, {0}),   E(256, SHORT, {8}),
                                    E(257, SHORT, {20000}), E(259, SHORT, {5}),
                                    E(262, SHORT, {1}),  E(273, LONG, offsets, 1000),
                                    E(278, SHORT, {1}),  E(279, LONG, counts, 90000)};
  for (Order order : {Order::kLittle, Order::kBig}) {
    SCOPED_TRACE(Name(order));
    const ProbeRun run = Probe(TiffBuilder(order).Header(8).Ifd(8, image, 0).Build());
    EXPECT_EQ(SecondPhase(run.text), "");
    EXPECT_EQ(run.status, 0);
  }

  // 65537 LONGs need 262148 bytes, one LONG over 262144; no read error is printed although the
  // values lie past the 300-byte file.
  const ProbeRun tooMany = Probe(
      TiffBuilder(Order::kLittle).Header(8).Ifd(8, {E(256, SHORT, {8}), E(257, SHORT, {1}), Raw(273, LONG, 65537, 100)}, 0)
          .PadTo(300)
          .Build());
  EXPECT_EQ(SecondPhase(tooMany.text),
            "FillTField: h\nGtTiffInfo: FillTField\n" + W32 + "CheckTiff: no offsets\n");
  EXPECT_EQ(tooMany.status, 1);
}

}  // namespace

namespace {

// n consecutive values from first, so arrays are easy to tell apart.
std::vector<uint64_t> Series(uint32_t n, uint64_t first) {
  std::vector<uint64_t> values(n);
  for (uint32_t i = 0; i < n; ++i) values[i] = first + i;
  return values;
}

struct Reading {
  int16_t status;
  std::string text;
};

Reading ReadWith(int16_t (*reader)(DataLoc*, TiffInfo*), const std::vector<uint8_t>& bytes,
                 uint32_t tiffStart, bool full, TiffInfo* info) {
  OpenFile file(bytes);
  file.dl()->dlFull = full;
  // Set only after OpenFile, whose constructor resets it to 0, and reset again after the read
  // because later reads start from this shared value.
  TiffStart = tiffStart;
  OutputCapture capture;
  const int16_t status = reader(file.dl(), info);
  Reading reading{status, capture.Text()};
  TiffStart = 0;
  return reading;
}

// GtTiffInfo must print, return and file what reading every value at its
// entry does, with the default types or all of them (--full); returns how
// many slots hold a block.
int ExpectSameAsReadingEveryValue(const std::vector<uint8_t>& bytes, uint32_t tiffStart, bool full = false) {
  // Both readers see the same bytes, TiffStart and dlFull; slots are compared field by field
  // through the kKeptTags member pointers, and block contents over Tlength values of the type's
  // size.
  TiffInfo expected, actual;
  const Reading every = ReadWith(GtTiffInfoReadingEveryValue, bytes, tiffStart, full, &expected);
  const Reading read = ReadWith(GtTiffInfo, bytes, tiffStart, full, &actual);
  EXPECT_EQ(read.text, every.text);
  EXPECT_EQ(read.status, every.status);
  int blocks = 0;
  for (const KeptTag& kept : kKeptTags) {
    SCOPED_TRACE("tag " + std::to_string(kept.tag));
    const TField& want = expected.*kept.slot;
    const TField& got = actual.*kept.slot;
    EXPECT_EQ(got.Texists, want.Texists);
    EXPECT_EQ(got.Ttag, want.Ttag);
    EXPECT_EQ(got.Ttype, want.Ttype);
    EXPECT_EQ(got.Tlength, want.Tlength);
    EXPECT_EQ(got.Tentryoffset, want.Tentryoffset);
    EXPECT_EQ(std::memcmp(got.Tval, want.Tval, 4), 0);
    EXPECT_EQ(got.Talloc, want.Talloc);
    // Talloc was already compared, so a mismatch there is reported; only slots where both hold a
    // block are compared byte for byte.
    if (want.Talloc == 0 || got.Talloc == 0) continue;
    ++blocks;
    uint16_t size = 0;
    EXPECT_EQ(GtTiffSizeof(want.Ttype, &size), 0);
    // For example, 5 LONGs compare 4 × 5 = 20 bytes.
    EXPECT_EQ(std::memcmp(MMLock(got.Thandle), MMLock(want.Thandle), size * size_t{want.Tlength}), 0);
  }
  FreeTiffInfo(&expected);
  FreeTiffInfo(&actual);
  return blocks;
}

struct SameCase {
  const char* what;
  std::vector<Entry> entries;
  uint32_t fileSize;
  int blocks;          // slots that end with a block
  int blocksFull;  // the same with every type known (--full)
};

// Values outside their entries are checked where they are named, and only
// the values of the fields filed last are read in full: what that prints
// and files must be what reading them all at once gives, for every kind of
// field, every way a read can end and every block the limit refuses.
TEST(SecondPhase, ReadingOnlyWhatIsLookedAtChangesNothing) {
  const SameCase cases[] = {
      {"kept arrays of every conversion",
       {E(273, LONG, Series(5, 1000), 400), E(279, SHORT, Series(5, 7), 440),
        E(256, BYTE, {200, 3, 4, 5, 6, 7, 8}, 460), E(257, LONG, {70000, 5, 6}, 470),
        E(282, RATIONAL, {300, 1, 1, 3, 7, 0}, 490), E(283, RATIONAL, {0, 1, 5, 1, 9, 2}, 520),
        E(278, RATIONAL, {5, 2, 3, 2, 70000, 1}, 550), E(254, SHORT, {1, 2, 3}, 580),
        E(291, BYTE, {1, 2, 3, 4, 5}, 590), E(258, FLOAT, {8, 8, 8}, 600), E(317, 6, {1, 2, 3}, 620),
        E(290, LONG, {3, 4}, 630), E(296, RATIONAL, {7, 2, 9, 4}, 640), E(262, SHORT, {2, 2, 2}, 660)},
       700, 10, 10},
      {"a resolution given as FLOAT values, not a number first",
       {E(282, FLOAT, {0x7FC00001, 0x40000000, 0}, 100), E(283, FLOAT, {0x80000000, 0}, 120)}, 200, 2, 0},
      {"values cut short by the end of the file, or not there",
       {Raw(273, LONG, 10, 99992), Raw(300, RATIONAL, 100, 100100), Raw(279, LONG, 20000, 40000),
        Raw(282, RATIONAL, 3, 0x80000000u), Raw(256, SHORT, 5, 99999), Raw(257, SHORT, 5, 100000),
        Raw(301, SHORT, 5, 99999)},
       100000, 2, 2},
      {"blocks at and over the limit",
       {Raw(273, LONG, 65537, 100), Raw(256, BYTE, 140000, 100), Raw(257, BYTE, 131072, 100),
        Raw(282, RATIONAL, 32768, 100), Raw(283, RATIONAL, 32769, 100), Raw(279, SHORT, 131073, 100)},
       300000, 2, 2},
      {"the last field filed stays; one that fails leaves the slot",
       {E(273, LONG, Series(5, 10), 400), E(273, LONG, Series(6, 20), 430),
        E(273, ASCII, {'a', 'b', 'c', 'd', 'e', 'f', 'g', 0}, 460), E(282, RATIONAL, {1, 1, 2, 1, 3, 1}, 480),
        E(282, RATIONAL, {5, 1}, 510), E(279, LONG, Series(4, 1), 520), E(279, LONG, {4}),
        E(256, SHORT, Series(3, 1), 540), Raw(256, SHORT, 3, 200000)},
       600, 2, 2},
      {"fields that are not kept",
       {E(305, ASCII, {'s', 'o', 'f', 't', 0}, 400), E(700, BYTE, Series(50, 1), 410),
        Raw(33432, 7, 3, 0), E(301, SHORT, Series(9, 1), 470), E(318, RATIONAL, {1, 2, 3, 4}, 490),
        Raw(400, 6, 5, 100), Raw(401, FLOAT, 5, 100), Raw(402, LONG, 0xFFFFFFFFu, 100)},
       600, 0, 0},
  };
  // Each case is read in both byte orders, with and without a 6-byte prefix that is passed as
  // TiffStart so every offset counts from it, and with and without --full: 8 comparisons per case.
  // In the FLOAT case blocksFull is 0 because the reference skips types outside BYTE to RATIONAL
  // when dlFull is set; 32768 RATIONALs fill 262144 bytes exactly, and 32769 go one over.
  for (Order order : {Order::kLittle, Order::kBig}) {
    for (const SameCase& c : cases) {
      for (uint32_t prefix : {0u, 6u}) {
        const std::vector<uint8_t> file = TiffBuilder(order, std::vector<uint8_t>(prefix, 0x55))
                                              .Header(8)
                                              .Ifd(8, c.entries, 0)
                                              .PadTo(c.fileSize)
                                              .Build();
        for (const bool full : {false, true}) {
          SCOPED_TRACE(std::string(Name(order)) + ", " + c.what + ", prefix " + std::to_string(prefix) +
                       (full ? ", --full" : ""));
          EXPECT_EQ(ExpectSameAsReadingEveryValue(file, prefix, full), full ? c.blocksFull : c.blocks);
        }
      }
    }
  }
}

// Many entries naming one array, and the offset-0 directory whose entries
// lie over the header, read both ways.
TEST(SecondPhase, RepeatedArraysAndTheOffsetZeroDirectoryChangeNothing) {
  std::vector<Entry> entries;
  // Forty entries for each of five tags name the same 1000 values at 3000; tag 300 is not kept,
  // hence 4 blocks.
  for (const uint16_t tag : {uint16_t{282}, uint16_t{273}, uint16_t{283}, uint16_t{279}, uint16_t{300}}) {
    const uint16_t type = tag == 273 || tag == 279 ? LONG : RATIONAL;
    for (int i = 0; i < 40; ++i) entries.push_back(Raw(tag, type, 1000, 3000));
  }
  for (Order order : {Order::kLittle, Order::kBig}) {
    SCOPED_TRACE(Name(order));
    TiffBuilder builder(order);
    builder.Header(8).Ifd(8, entries, 0);
    // Even words hold their index and odd words 3, so the RATIONALs read 0/3, 2/3, 4/3 and so on;
    // 2000 words cover 3000 to 11000, exactly 1000 RATIONALs of 8 bytes.
    for (uint32_t i = 0; i < 2000; ++i) builder.U32(3000 + 4 * i, i % 2 ? 3 : i);
    EXPECT_EQ(ExpectSameAsReadingEveryValue(builder.Build(), 0), 4);
    // The offset-0 directory over a 600-byte file keeps no block.
    EXPECT_EQ(ExpectSameAsReadingEveryValue(TiffBuilder(order).Header(0).PadTo(600).Build(), 0), 0);
  }
}

}  // namespace
