// Whole runs of ifdflip: every line printed, the exit status and the file's
// bytes afterwards, in both byte orders. A converted file is compared with
// the same file built in the other byte order, and converting it back must
// give the input again.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/tiff_types.h"
#include "flip_run.h"

namespace {

using namespace testing_tiff;

constexpr int kConverted = 0;
constexpr int kUnchanged = 1;

struct Case {
  std::vector<uint8_t> input;
  std::string output;
  int status;
  std::vector<uint8_t> after;  // for kUnchanged, the input
};

// A file with one directory at 8, nothing after it.
std::vector<uint8_t> OneDirectory(Order order, const std::vector<Entry>& entries, uint32_t padTo = 0) {
  return TiffBuilder(order).Header(8).Ifd(8, entries, 0).PadTo(padTo).Build();
}

// One directory at 8 that converts: its lines, and the file in the other order.
Case Converts(Order order, const std::vector<Entry>& entries, uint32_t padTo = 0) {
  const int n = static_cast<int>(entries.size());
  return {OneDirectory(order, entries, padTo), HeaderLines(order, 8) + DirectoryLines(8, n, 0) + "ifd at 0. quit.\n",
          kConverted, OneDirectory(Other(order), entries, padTo)};
}

// One directory at 8 whose last entry fails with `trail`; nothing changes.
Case Fails(Order order, const std::vector<Entry>& entries, const std::string& trail, uint32_t padTo = 0) {
  const auto input = OneDirectory(order, entries, padTo);
  return {input, HeaderLines(order, 8) + EntriesLine(8, static_cast<int>(entries.size())) + trail, kUnchanged, input};
}

// One directory at 8 that walks normally but may not be converted.
Case Refused(Order order, const std::vector<Entry>& entries, const std::string& line, uint32_t padTo = 0) {
  const auto input = OneDirectory(order, entries, padTo);
  const int n = static_cast<int>(entries.size());
  return {input, HeaderLines(order, 8) + DirectoryLines(8, n, 0) + "ifd at 0. quit.\n" + line, kUnchanged, input};
}

std::vector<uint64_t> Series(size_t n, uint64_t step) {
  std::vector<uint64_t> values(n);
  for (size_t i = 0; i < n; ++i) values[i] = 0x01020304u + step * i;
  return values;
}

Entry Shorts(size_t n) {
  auto v = Series(n, 0x0101);
  for (auto& x : v) x &= 0xFFFF;
  return E(273, SHORT, v, 64);
}
Entry Longs(size_t n) { return E(273, LONG, Series(n, 0x01010101), 64); }
Entry Rationals(size_t n) { return E(282, RATIONAL, Series(2 * n, 0x00010203), 64); }

const std::string kTooLarge = "RevInFile: too large\n";
const std::string kBadType = "RevEntry: GtTiffSizeof error\ncan't reverse entry\n";
const std::string kWide = "can't convert: samples wider than 8 bits\n";

// Three directories whose BYTE samples cover 100-104, 101-105 and 99-106;
// only the last range reaches the byte at 106.
std::vector<uint8_t> ByteSamplesSeenTwice(Order order, uint8_t at106) {
  return TiffBuilder(order)
      .Header(8)
      .Ifd(8, {E(258, BYTE, {8, 8, 8, 8, 8}, 100)}, 40)
      .Ifd(40, {Raw(258, BYTE, 5, 101)}, 60)
      .Ifd(60, {Raw(258, BYTE, 8, 99)}, 0)
      .Bytes(99, {1})
      .Bytes(105, {2, at106})
      .Build();
}

std::string ByteSamplesSeenTwiceWalk(Order order) {
  return HeaderLines(order, 8) + DirectoryLines(8, 1, 40) + DirectoryLines(40, 1, 60) + DirectoryLines(60, 1, 0) +
         "ifd at 0. quit.\n";
}

// Two SHORT arrays of 2,100 samples of 8 at 100 and 102; the value the
// second one adds at 4300 is `last`.
std::vector<Entry> SlidingSamples(uint64_t last) {
  std::vector<uint64_t> first(2100, 8), second(2100, 8);
  second.back() = last;
  return {E(258, SHORT, first, 100), E(258, SHORT, second, 102)};
}

// BYTE samples of 8 in pieces with gaps, the last one across offset 4096,
// where its byte at 4097 is `across`.
std::vector<Entry> BytePieces(uint64_t across) {
  std::vector<uint64_t> tail(10, 8);
  tail[7] = across;
  return {E(258, BYTE, {8, 8, 8, 8, 8}, 100), E(258, BYTE, {8, 8, 8, 8, 8}, 110), E(258, BYTE, {8, 8, 8, 8, 8}, 106),
          E(258, BYTE, tail, 4090)};
}

struct NamedCase {
  const char* name;
  std::function<Case(Order)> make;
};

const std::vector<NamedCase>& Cases() {
  static const std::vector<NamedCase> cases = {
      {"Example", [](Order o) { return Converts(o, {E(256, SHORT, {1728}), E(282, RATIONAL, {200, 1}, 38)}); }},
      {"SixBytesBeforeHeader",
       [](Order o) {
         const std::vector<uint8_t> prefix = {1, 2, 3, 4, 5, 6};
         return Case{ExampleFile(o, prefix), HeaderLines(o, 8, 6) + DirectoryLines(8, 2, 0) + "ifd at 0. quit.\n",
                     kConverted, ExampleFile(Other(o), prefix)};
       }},
      // With 6 bytes before the header, a 32-bit sum would wrap round to
      // the header's own bytes; formed in 64 bits the position lies past
      // the end of the file.
      {"FirstIfdWrapsPastTheEnd",
       [](Order o) {
         const std::vector<uint8_t> prefix = {1, 2, 3, 4, 5, 6};
         return Case{TiffBuilder(o, prefix).Header(0xFFFFFFFC).Build(),
                     HeaderLines(o, 0xFFFFFFFC, 6) + "GtData: fread error\ncan't read # of entries\n", kConverted,
                     TiffBuilder(Other(o), prefix).Header(0xFFFFFFFC).Build()};
       }},
      {"ValuesWrapPastTheEnd",
       [](Order o) {
         const std::vector<uint8_t> prefix = {1, 2, 3, 4, 5, 6};
         const auto input = TiffBuilder(o, prefix).Header(8).Ifd(8, {Raw(273, SHORT, 3, 0xFFFFFFFA)}, 0).Build();
         return Case{input,
                     HeaderLines(o, 8, 6) + EntriesLine(8, 1) +
                         "RevInFile: fread error\nerror reversing SHORT values\ncan't reverse entry\n",
                     kUnchanged, input};
       }},
      {"Shorts16383", [](Order o) { return Converts(o, {Shorts(16383)}); }},
      {"Shorts16384",
       [](Order o) { return Fails(o, {Shorts(16384)}, kTooLarge + "error reversing SHORT values\ncan't reverse entry\n"); }},
      {"Longs8191", [](Order o) { return Converts(o, {Longs(8191)}); }},
      {"Longs8192",
       [](Order o) { return Fails(o, {Longs(8192)}, kTooLarge + "error reversing LONG values\ncan't reverse entry\n"); }},
      {"Rationals4095", [](Order o) { return Converts(o, {Rationals(4095)}); }},
      {"Rationals4096",
       [](Order o) {
         return Fails(o, {Rationals(4096)}, kTooLarge + "error reversing RATIONAL values\ncan't reverse entry\n");
       }},
      // 65,537 values: a count cut to 16 bits would be 1 and fit.
      {"Shorts65537",
       [](Order o) {
         return Fails(o, {Raw(273, SHORT, 65537, 64)}, kTooLarge + "error reversing SHORT values\ncan't reverse entry\n",
                      200);
       }},
      {"Type0", [](Order o) { return Fails(o, {E(256, SHORT, {1}), Raw(300, 0, 1, 0)}, kBadType); }},
      {"Type6", [](Order o) { return Fails(o, {Raw(300, 6, 1, 0)}, kBadType); }},
      {"Type7", [](Order o) { return Fails(o, {Raw(300, 7, 1, 0)}, kBadType); }},
      {"BytesAndAscii",
       [](Order o) {
         return Converts(o, {E(290, BYTE, {1, 2, 3}), E(291, BYTE, {1, 2, 3, 4, 5}, 100), E(305, ASCII, {'a', 'b', 'c', 0}),
                             E(306, ASCII, {'h', 'e', 'l', 'l', 'o', 0}, 110), E(307, SHORT, {1, 2}),
                             E(308, LONG, {0x11223344})});
       }},
      {"CountZeroOfShorts",
       // Only tag, type and count are reversed; the field is left alone.
       [](Order o) {
         auto input = OneDirectory(o, {Raw(300, SHORT, 0, 0x11223344)});
         auto after = OneDirectory(Other(o), {Raw(300, SHORT, 0, 0)});
         std::copy(input.begin() + 18, input.begin() + 22, after.begin() + 18);
         return Case{input, HeaderLines(o, 8) + DirectoryLines(8, 1, 0) + "ifd at 0. quit.\n", kConverted, after};
       }},
      {"Entries40000",
       [](Order o) {
         std::vector<Entry> entries;
         for (uint32_t i = 0; i < 40000; ++i) entries.push_back(E(static_cast<uint16_t>(1000 + i % 1000), BYTE, {i & 0xFF}));
         return Case{OneDirectory(o, entries),
                     HeaderLines(o, 8) + "\n     8  Entries = -25536\n480010  next ifd at 0\nifd at 0. quit.\n", kConverted,
                     OneDirectory(Other(o), entries)};
       }},
      {"TwoDirectories",
       [](Order o) {
         auto build = [](Order b) {
           return TiffBuilder(b).Header(8).Ifd(8, {E(256, SHORT, {1728})}, 200).Ifd(200, {E(257, LONG, {99999})}, 0).Build();
         };
         return Case{build(o), HeaderLines(o, 8) + DirectoryLines(8, 1, 200) + DirectoryLines(200, 1, 0) + "ifd at 0. quit.\n",
                     kConverted, build(Other(o))};
       }},
      {"FirstIfdZero",
       [](Order o) {
         return Case{TiffBuilder(o).Header(0).Build(), HeaderLines(o, 0) + "ifd at 0. quit.\n", kConverted,
                     TiffBuilder(Other(o)).Header(0).Build()};
       }},
      {"NoEntries",
       // The directory's next offset is read by nobody and stays as it was.
       [](Order o) {
         auto input = TiffBuilder(o).Header(8).Ifd(8, {}, 0x01020304).Build();
         auto after = input;
         const auto header = TiffBuilder(Other(o)).Header(8).Build();
         std::copy(header.begin(), header.end(), after.begin());
         return Case{input, HeaderLines(o, 8) + EntriesLine(8, 0) + "number of entries is 0. quit.\n", kConverted, after};
       }},
      {"ChainLeavesTheFile",
       // A count that cannot be read ends the chain normally; a count cut
       // short by the file's end cannot be read.
       [](Order o) {
         auto build = [](Order b) { return TiffBuilder(b).Header(8).Ifd(8, {E(256, SHORT, {7})}, 27).Build(); };
         auto input = build(o);
         input.push_back(0x01);
         auto after = build(Other(o));
         after.push_back(0x01);
         return Case{input,
                     HeaderLines(o, 8) + DirectoryLines(8, 1, 27) + "GtData: fread error\ncan't read # of entries\n",
                     kConverted, after};
       }},
      {"EntryCutShort",
       // The second directory fails; the first, already walked, is not converted either.
       [](Order o) {
         auto input = TiffBuilder(o).Header(8).Ifd(8, {E(256, SHORT, {7})}, 30).Ifd(30, {E(256, SHORT, {7})}, 0).Build();
         input.resize(30 + 2 + 10);
         return Case{input,
                     HeaderLines(o, 8) + DirectoryLines(8, 1, 30) + EntriesLine(30, 1) +
                         "GtData: fread error\ncan't read entry\n",
                     kUnchanged, input};
       }},
      {"NextOffsetCutShort",
       [](Order o) {
         auto input = OneDirectory(o, {E(256, SHORT, {7})});
         input.resize(input.size() - 1);
         return Case{input,
                     HeaderLines(o, 8) + EntriesLine(8, 1) + "GtData: fread error\n    22  can't read location of the next ifd\n",
                     kUnchanged, input};
       }},
      {"ValuesPastTheEnd",
       [](Order o) {
         // Half of the two LONGs at 34 lie in the file: a short read fails.
         return Fails(o, {E(256, SHORT, {7}), Raw(273, LONG, 2, 34)},
                      "RevInFile: fread error\nerror reversing LONG values\ncan't reverse entry\n");
       }},
      {"HeaderCutShort",
       [](Order o) {
         auto input = TiffBuilder(o).Header(8).Build();
         input.resize(6);
         return Case{input,
                     Fmt("FILE: f.tif\nTiffStart=0\nByteOrder=%s\n", o == Order::kLittle ? "4949" : "4d4d") +
                         "GtData: fread error\ncan't read header\n",
                     kUnchanged, input};
       }},
      {"HeaderAtOddOffset",
       [](Order o) {
         std::vector<uint8_t> input = {0};
         const auto file = ExampleFile(o);
         input.insert(input.end(), file.begin(), file.end());
         input.resize(40);  // no even-offset word happens to be a mark
         const unsigned last = input[38] | input[39] << 8;
         return Case{input, Fmt("FILE: f.tif\nTiffStart=40\nByteOrder=%x\ncan't find ByteOrder\n", last), kUnchanged, input};
       }},
      {"EmptyFile",
       [](Order) {
         return Case{{}, "FILE: f.tif\nTiffStart=0\nByteOrder=0\ncan't find ByteOrder\n", kUnchanged, {}};
       }},
      // Values that two entries share are reversed once.
      {"SharedValues",
       [](Order o) {
         return Converts(o, {E(282, RATIONAL, {200, 1}, 70), E(283, RATIONAL, {200, 1}, 70), E(273, LONG, {5, 6}, 78),
                             E(279, LONG, {5, 6}, 78)});
       }},
      // SHORT values that are the directory's own count, tag and type.
      {"ValuesOnTheDirectory",
       [](Order o) {
         auto input = OneDirectory(o, {Raw(300, SHORT, 3, 8)});
         auto after = OneDirectory(Other(o), {Raw(300, SHORT, 3, 8)});
         return Case{input, HeaderLines(o, 8) + DirectoryLines(8, 1, 0) + "ifd at 0. quit.\n", kConverted, after};
       }},
      // One more SHORT reaches the entry's count, a LONG.
      {"ValuesOverlapTheCount",
       [](Order o) {
         return Fails(o, {Raw(300, SHORT, 4, 8)},
                      "RevInFile: overlap\nerror reversing SHORT values\ncan't reverse entry\n");
       }},
      // The new mark is a 2-byte value at 0, so a LONG there conflicts.
      {"ValuesOverlapTheMark",
       [](Order o) {
         return Fails(o, {Raw(300, LONG, 2, 0)}, "RevInFile: overlap\nerror reversing LONG values\ncan't reverse entry\n");
       }},
      {"SecondEntryOverlapsFirstValues",
       [](Order o) {
         return Fails(o, {E(273, LONG, {1, 2}, 40), E(274, SHORT, {1, 2, 3}, 42)},
                      "RevInFile: overlap\nerror reversing SHORT values\ncan't reverse entry\n", 48);
       }},
      {"NextOffsetOverlaps",
       // SHORT values at 22 meet the next offset, a LONG: its own line is the last.
       [](Order o) {
         auto input = OneDirectory(o, {E(273, SHORT, {1, 2, 3}, 22)});
         return Case{input, HeaderLines(o, 8) + DirectoryLines(8, 1, 0) + "RevInFile: overlap\n", kUnchanged, input};
       }},
      // The count of the directory at 102 is 0 in either order, but it lies
      // under a LONG of the directory before: reversed, that LONG would make
      // it another count, and the conversion could not be undone.
      {"CountUnderAReversedValue",
       [](Order o) {
         const uint64_t first = o == Order::kLittle ? 0x2211 : 0x22110000;
         const auto input =
             TiffBuilder(o).Header(8).Ifd(8, {E(273, LONG, {first, 0x04030201}, 100)}, 102).Build();
         return Case{input,
                     HeaderLines(o, 8) + DirectoryLines(8, 1, 102) + EntriesLine(102, 0) +
                         "RevInFile: overlap\ncan't reverse number of entries\n",
                     kUnchanged, input};
       }},
      // A version other than 42 is not a layout this program converts.
      {"Version43",
       [](Order o) {
         const auto input = TiffBuilder(o).Header(8, 43).Ifd(8, {E(256, SHORT, {1})}, 0).Build();
         std::string lines = HeaderLines(o, 8);
         lines.replace(lines.find("Version = 42"), 12, "Version = 43");
         return Case{input, lines + "can't convert: not a classic TIFF file (version 43, not 42)\n", kUnchanged, input};
       }},
      {"LoopToItself",
       [](Order o) {
         auto build = [](Order b) { return TiffBuilder(b).Header(8).Ifd(8, {E(256, SHORT, {1})}, 8).Build(); };
         return Case{build(o), HeaderLines(o, 8) + DirectoryLines(8, 1, 8) + "ifd at 8 visited before. quit.\n", kConverted,
                     build(Other(o))};
       }},
      {"LoopOfTwo",
       [](Order o) {
         auto build = [](Order b) {
           return TiffBuilder(b).Header(8).Ifd(8, {E(256, SHORT, {1})}, 40).Ifd(40, {E(257, SHORT, {2})}, 8).Build();
         };
         return Case{build(o),
                     HeaderLines(o, 8) + DirectoryLines(8, 1, 40) + DirectoryLines(40, 1, 8) +
                         "ifd at 8 visited before. quit.\n",
                     kConverted, build(Other(o))};
       }},
      // Files that a conversion of their structure alone would damage are refused.
      {"SixteenBitSamples", [](Order o) { return Refused(o, {E(258, SHORT, {16})}, kWide); }},
      {"EightBitSamples", [](Order o) { return Converts(o, {E(258, SHORT, {8, 8, 8}, 40)}); }},
      {"WideLongSamples", [](Order o) { return Refused(o, {E(258, LONG, {12})}, kWide); }},
      {"WideByteSamples", [](Order o) { return Refused(o, {E(258, BYTE, {8, 8, 8, 8, 9}, 40)}, kWide); }},
      {"WideByteSamplesPastTheEnd",
       [](Order o) {
         // The count, 65,792 in either order, reaches past the file's end.
         auto c = Converts(o, {E(258, BYTE, {8, 8, 8, 8, 8}, 30)});
         const uint8_t count[] = {0x00, 0x01, 0x01, 0x00};
         std::copy(count, count + 4, c.input.begin() + 14);
         std::copy(count, count + 4, c.after.begin() + 14);
         return c;
       }},
      // The same bytes looked at again: bytes seen before are skipped, new ones are read.
      {"ByteSamplesSeenTwice",
       [](Order o) {
         const auto input = ByteSamplesSeenTwice(o, 9);
         return Case{input, ByteSamplesSeenTwiceWalk(o) + kWide, kUnchanged, input};
       }},
      {"ByteSamplesSeenTwiceNarrow",
       [](Order o) {
         return Case{ByteSamplesSeenTwice(o, 8), ByteSamplesSeenTwiceWalk(o), kConverted, ByteSamplesSeenTwice(Other(o), 8)};
       }},
      // BYTE samples over part of a RATIONAL's numerator, 0x30: in one order
      // the bytes under the samples are zeros, in the other 0x30. Both are
      // refused, so that every conversion can be undone.
      {"ByteSamplesOverAReversedValue",
       [](Order o) { return Refused(o, {E(258, BYTE, {0, 0, 0, 0, 0}, 40), E(282, RATIONAL, {0x30, 1}, 42)}, kWide); }},
      // Arrays of samples named again, one value further each time: what
      // was read before is not read again, and the value beyond it is.
      {"SlidingSamplesReachAWideValue",
       [](Order o) { return Refused(o, SlidingSamples(16), kWide); }},
      {"SlidingSamplesNarrow", [](Order o) { return Converts(o, SlidingSamples(8)); }},
      // BYTE samples in pieces apart, one across a 4 KiB boundary.
      {"ByteSamplesInPiecesOneWide", [](Order o) { return Refused(o, BytePieces(9), kWide, 4200); }},
      {"ByteSamplesInPiecesNarrow", [](Order o) { return Converts(o, BytePieces(8), 4200); }},
      {"ExifPointer", [](Order o) { return Refused(o, {E(34665, LONG, {40})}, "can't convert: tag 34665 points to a directory outside the chain\n", 60); }},
      {"FirstFindingWins",
       [](Order o) {
         auto build = [](Order b) {
           return TiffBuilder(b).Header(8).Ifd(8, {E(330, LONG, {60})}, 40).Ifd(40, {E(258, SHORT, {16})}, 0).Build();
         };
         return Case{build(o),
                     HeaderLines(o, 8) + DirectoryLines(8, 1, 40) + DirectoryLines(40, 1, 0) + "ifd at 0. quit.\n" +
                         "can't convert: tag 330 points to a directory outside the chain\n",
                     kUnchanged, build(o)};
       }},
      {"GpsAndInteroperability",
       [](Order o) {
         return Refused(o, {E(34853, LONG, {40}), E(40965, LONG, {40})},
                        "can't convert: tag 34853 points to a directory outside the chain\n", 60);
       }},
      // Private directories the chain does not hold: Kodak's and TIFF-FX's.
      {"KodakAndGlobalParameters",
       [](Order o) {
         return Refused(o, {E(400, LONG, {40}), E(33424, LONG, {40})},
                        "can't convert: tag 400 points to a directory outside the chain\n", 60);
       }},
      {"OldStyleJpeg",
       [](Order o) {
         return Refused(o, {E(259, SHORT, {6})},
                        "can't convert: the ifd at 8 holds old-style JPEG data (compression 6), which decoders piece "
                        "together by guesswork\n");
       }},
      // IPTC's bytes are a stream read in file order, whatever type the
      // entry claims: they stay as they are.
      {"IptcAsLongKeepsItsBytes",
       [](Order o) {
         const std::vector<Entry> entries = {E(33723, LONG, {0x1C020000, 0x02000441}, 40)};
         Case c = Converts(o, entries);
         std::copy(c.input.begin() + 40, c.input.begin() + 48, c.after.begin() + 40);
         return c;
       }},
  };
  return cases;
}

class ConversionCase : public ::testing::TestWithParam<std::tuple<size_t, Order>> {};

TEST_P(ConversionCase, OutputStatusAndBytes) {
  const auto [index, order] = GetParam();
  const Case c = Cases()[index].make(order);
  ScratchDir dir;
  const FlipRun run = FlipBytes(dir, c.input);
  EXPECT_EQ(run.output, c.output);
  EXPECT_EQ(run.status, c.status);
  EXPECT_TRUE(run.after == c.after) << "file bytes differ from the expected ones";
  if (c.status == kConverted) {
    const FlipRun back = RunFlipOn(dir, "f.tif");
    EXPECT_EQ(back.status, kConverted) << back.output;
    EXPECT_TRUE(back.after == c.input) << "converting back does not give the input";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConversionCase,
                         ::testing::Combine(::testing::Range<size_t>(0, Cases().size()),
                                            ::testing::Values(Order::kLittle, Order::kBig)),
                         [](const auto& info) {
                           return std::string(Cases()[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) == Order::kLittle ? "_Intel" : "_Motorola");
                         });

// The example file given byte for byte, and its conversion both ways.
TEST(ConversionExample, XTifBothWays) {
  const std::vector<uint8_t> intel = {
      0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x01, 0x03, 0x00, 0x01, 0x00,
      0x00, 0x00, 0xC0, 0x06, 0x00, 0x00, 0x1A, 0x01, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x26, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  const std::vector<uint8_t> motorola = {
      0x4D, 0x4D, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08, 0x00, 0x02, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00,
      0x00, 0x01, 0x06, 0xC0, 0x00, 0x00, 0x01, 0x1A, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,
      0x00, 0x26, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC8, 0x00, 0x00, 0x00, 0x01};
  const std::string walk = "\n     8  Entries = 2\n    34  next ifd at 0\nifd at 0. quit.\n";
  ScratchDir dir;
  const FlipRun there = FlipBytes(dir, intel, "x.tif");
  EXPECT_EQ(there.output,
            "FILE: x.tif\nTiffStart=0\nByteOrder=4949\n     0  ByteOrder = INTELTIFF  (converting to MOTOROLATIFF)\n"
            "     2  Version = 42\n     4  IfdOffset = 8\n" + walk);
  EXPECT_EQ(there.status, 0);
  EXPECT_EQ(there.after, motorola);
  const FlipRun back = RunFlipOn(dir, "x.tif");
  EXPECT_EQ(back.output,
            "FILE: x.tif\nTiffStart=0\nByteOrder=4d4d\n     0  ByteOrder = MOTOROLATIFF  (converting to INTELTIFF)\n"
            "     2  Version = 42\n     4  IfdOffset = 8\n" + walk);
  EXPECT_EQ(back.status, 0);
  EXPECT_EQ(back.after, intel);
}

// Any file with "II" or "MM" at an even offset has a header to this
// program; its version tells a text from a TIFF file.
TEST(ConversionRefusals, TextFileIsLeftAlone) {
  ScratchDir dir;
  const std::string text = "SUMMARY of results\n";
  const FlipRun run = FlipBytes(dir, std::vector<uint8_t>(text.begin(), text.end()), "s.txt");
  EXPECT_EQ(run.output,
            "FILE: s.txt\nTiffStart=2\nByteOrder=4d4d\n     0  ByteOrder = MOTOROLATIFF  (converting to INTELTIFF)\n"
            "     2  Version = 16722\n     4  IfdOffset = 1495297894\n"
            "can't convert: not a classic TIFF file (version 16722, not 42)\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(std::string(run.after.begin(), run.after.end()), text);
}

TEST(CommandLine, UsageAndOpenFailures) {
  ScratchDir dir;
  const std::string missing = dir.Path("missing.tif");
  struct {
    std::vector<const char*> argv;
    std::string output;
  } cases[] = {
      {{"ifdflip"}, "usage: filename\n"},
      {{"ifdflip", missing.c_str()}, "can't open " + missing + "\n"},
  };
  for (const auto& c : cases) {
    OutputCapture capture;
    EXPECT_EQ(RunIfdflip(static_cast<int>(c.argv.size()), c.argv.data()), 2);
    EXPECT_EQ(capture.Text(), c.output);
  }
}

// Directories laid over one another share their entries; the second one
// runs into the first one's next-directory offset, so the walk ends there
// and the file is left alone, after two directories rather than thousands.
TEST(ConversionBounds, StackedDirectoriesEndAtTheFirstConflict) {
  ScratchDir dir;
  const std::vector<uint8_t> before = StackedDirectories();
  const FlipRun run = FlipBytes(dir, before);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, HeaderLines(Order::kLittle, 0x10000) + EntriesLine(0x10000, -1) +
                            "851958  next ifd at 65548\n" + EntriesLine(0x1000C, -1) +
                            "RevInFile: overlap\nRevEntry: tag,type\ncan't reverse entry\n");
  EXPECT_EQ(run.after, before);
}

}  // namespace
