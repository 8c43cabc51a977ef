// ifdprobe end to end: files built in either byte order, run through the
// program's driver, compared with the whole text of the structure dump.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/output.h"
#include "dump/ifdprobe_driver.h"
#include "support/probe_run.h"
#include "support/scratch_dir.h"
#include "support/tiff_builder.h"

namespace {

using namespace testing_tiff;


// The structure dump is the first part of the output; what the field check
// prints after a normal end starts with an empty line of its own.
void ExpectDump(const ProbeRun& run, const std::string& dump) {
  // Asserting first guards the substr at 593: substr(dump.size()) throws std::out_of_range when
  // the text is shorter than the expected dump, and the failed ASSERT returns from this helper
  // before that.
  ASSERT_GE(run.text.size(), dump.size()) << run.text;
  EXPECT_EQ(run.text.substr(0, dump.size()), dump);
  const std::string rest = run.text.substr(dump.size());
  // A starts-with test: the dump ends in its own newline, so the field check's empty line makes
  // the rest begin with two newlines, as in "...quit.\n" followed by "\nwarning...".
  EXPECT_TRUE(rest.empty() || rest.rfind("\n\n", 0) == 0) << rest;
}

// Declared here because the byte-value test uses it; the definition is at the end of this
// namespace.
std::string ValueHex(uint32_t v);

// The little-endian header as the walk prints it; EveryEndOfTheWalk drops its first 12 characters,
// "FILE: x.tif\n", to reuse the rest after a differing FILE line.
const char kLittleHead[] =
    "FILE: x.tif\nTiffStart=0\nByteOrder=4949\n"
    "     0  ByteOrder = INTELTIFF\n     2  Version = 42\n     4  IfdOffset = 8\n";

// The val field is the entry's four raw value bytes read least significant first, whatever the
// file's order. For example, SHORT 1728 inline is stored big-endian as 06 C0 00 00 and shows as
// 0x0000c006, and offset 38 (0x26) stored as 00 00 00 26 shows as 0x26000000.
TEST(IfdprobeDump, ExampleFileInBothByteOrders) {
  ExpectDump(Probe(ExampleFile(Order::kLittle)),
             std::string(kLittleHead) +
                 "\n     8  Entries = 2\n"
                 "    10  tag=  256 [ImageWidth          ] type=3 length=1 val=0x000006c0\n"
                 "1728 \n"
                 "    22  tag=  282 [XResolution         ] type=5 length=1 val=0x00000026\n"
                 "200 1 \n"
                 "    34  next ifd at 0\n"
                 "ifd at 0. quit.\n");
  // Only the mark, the val fields and the mark's name differ from the little-endian run; positions
  // and decoded values are the same.
  ExpectDump(Probe(ExampleFile(Order::kBig)),
             "FILE: x.tif\nTiffStart=0\nByteOrder=4d4d\n"
             "     0  ByteOrder = MOTOROLATIFF\n     2  Version = 42\n     4  IfdOffset = 8\n"
             "\n     8  Entries = 2\n"
             "    10  tag=  256 [ImageWidth          ] type=3 length=1 val=0x0000c006\n"
             "1728 \n"
             "    22  tag=  282 [XResolution         ] type=5 length=1 val=0x26000000\n"
             "200 1 \n"
             "    34  next ifd at 0\n"
             "ifd at 0. quit.\n");
}

// Six bytes before the header move every read by 6, while printed positions stay relative to the
// header, so the entry lines read 10, 22 and 34 as with no prefix.
TEST(IfdprobeDump, PrefixBytesShiftReadsButNotPrintedPositions) {
  const ProbeRun run = Probe(ExampleFile(Order::kLittle, {1, 2, 3, 4, 5, 6}));
  // 40 characters cover the FILE line (12), "TiffStart=6\n" (12), "ByteOrder=4949\n" (15) and the
  // first space of the next line.
  EXPECT_EQ(run.text.substr(0, 40), "FILE: x.tif\nTiffStart=6\nByteOrder=4949\n ");
  EXPECT_NE(run.text.find("    10  tag=  256 [ImageWidth          ] type=3 length=1 val=0x000006c0\n"
                          "1728 \n    22  tag=  282"),
            std::string::npos);
  EXPECT_NE(run.text.find("200 1 \n    34  next ifd at 0\nifd at 0. quit.\n"), std::string::npos);
}

// One way the structure walk can end, with the output expected after the FILE line.
struct EndCase {
  const char* what;
  std::vector<uint8_t> file;
  std::string dump;  // everything after the FILE line
  int status;        // -1: a normal end, whose status depends on the field check
};

// The header and directory builders lay out 8 header bytes, a 2-byte count and 12 bytes per entry,
// so a one-entry directory ends at 8+2+12 = 22.
TEST(IfdprobeDump, EveryEndOfTheWalk) {
  const std::string head = std::string(kLittleHead).substr(12);
  // Cut at 22, the file ends exactly where the next-directory position would be read, which gives
  // the "pos=22" read failure below.
  std::vector<uint8_t> cutAfterEntry = TiffBuilder(Order::kLittle).Header(8).Ifd(8, {E(256, 3, {5})}, 0).Build();
  cutAfterEntry.resize(22);
  // With two entries, the same cut at 22 falls where the second entry starts, so the failure comes
  // while reading an entry, not the next position.
  std::vector<uint8_t> cutInsideDirectory = TiffBuilder(Order::kLittle).Header(8).Ifd(8, {E(256, 3, {5}), E(257, 3, {6})}, 0).Build();
  cutInsideDirectory.resize(22);

  // In the last case the prefix MM 00 00 is taken as the header, so version 0 comes from the two
  // zero bytes and the offset is the real header's bytes 49 49 2A 00 read big-endian: 0x4949 ×
  // 65536 + 0x2A00 = 1229531648.
  const std::vector<EndCase> cases = {
      {"empty file", {}, "TiffStart=0\nByteOrder=0\ncan't find ByteOrder\n", 1},
      {"header at an odd offset", [] {
         auto f = ExampleFile(Order::kLittle);
         f.insert(f.begin(), 0);
         return f;
       }(),
       "TiffStart=46\nByteOrder=0\ncan't find ByteOrder\n", 1},
      {"only the mark", {0x49, 0x49},
       "TiffStart=0\nByteOrder=4949\n"
       "VRead: fread error\n err=0 pos=2 BytesToRead=2\nGtData: VRead\n err=65535 pos=2 BytesToRead=2\n"
       "GtTiffHdr: AA\ncan't read header\n", 1},
      {"first directory at 0", TiffBuilder(Order::kLittle).Header(0).Build(),
       "TiffStart=0\nByteOrder=4949\n     0  ByteOrder = INTELTIFF\n     2  Version = 42\n"
       "     4  IfdOffset = 0\nifd at 0. quit.\n", -1},
      {"directory of no entries", TiffBuilder(Order::kLittle).Header(8).Ifd(8, {}, 0).Build(),
       head + "\n     8  Entries = 0\nnumber of entries is 0. quit.\n", -1},
      {"count past the end", TiffBuilder(Order::kLittle).Header(8).Build(),
       head + "VRead: fread error\n err=0 pos=8 BytesToRead=2\nGtData: VRead\n err=65535 pos=8 BytesToRead=2\n"
              "can't read # of entries\n", -1},
      {"entry past the end", cutInsideDirectory,
       head + "\n     8  Entries = 2\n"
              "    10  tag=  256 [ImageWidth          ] type=3 length=1 val=0x00000005\n5 \n"
              "VRead: fread error\n err=0 pos=22 BytesToRead=4\nGtData: VRead\n err=65535 pos=22 BytesToRead=4\n"
              "GtTiffEntry: A\ncan't read entry\n", 1},
      {"next offset past the end", cutAfterEntry,
       head + "\n     8  Entries = 1\n"
              "    10  tag=  256 [ImageWidth          ] type=3 length=1 val=0x00000005\n5 \n"
              "VRead: fread error\n err=0 pos=22 BytesToRead=4\nGtData: VRead\n err=65535 pos=22 BytesToRead=4\n"
              "    22  can't read location of the next ifd\n", 1},
      {"a directory leading to itself", TiffBuilder(Order::kLittle).Header(8).Ifd(8, {E(256, 3, {5})}, 8).Build(),
       head + "\n     8  Entries = 1\n"
              "    10  tag=  256 [ImageWidth          ] type=3 length=1 val=0x00000005\n5 \n"
              "    22  next ifd at 8\nifd at 8 visited before. quit.\n", -1},
      {"type 7, little-endian", TiffBuilder(Order::kLittle).Header(8).Ifd(8, {Raw(256, 7, 1, 3)}, 0).Build(),
       head + "\n     8  Entries = 1\n"
              "    10  tag=  256 [ImageWidth          ] type=7 length=1 val=0x00000003\n"
              "GtTiffSizeof: n=7\ndumpentry: GtTiffSizeof error\ndumpentry error\n", 1},
      {"type 7, big-endian", TiffBuilder(Order::kBig).Header(8).Ifd(8, {Raw(256, 7, 1, 3)}, 0).Build(),
       "TiffStart=0\nByteOrder=4d4d\n     0  ByteOrder = MOTOROLATIFF\n     2  Version = 42\n"
       "     4  IfdOffset = 8\n\n     8  Entries = 1\n"
       "GtTiffSizeof: n=7\nGtTiffEntry: GtTiffSizeof\n"
       "warning #20: bad TIFF type (not BYTE or ASCII or SHORT or LONG or RATIONAL)\n"
       "can't read entry\n", 1},
      {"a mark inside the bytes before the header",
       ExampleFile(Order::kLittle, {0x4D, 0x4D, 0, 0}),
       "TiffStart=0\nByteOrder=4d4d\n     0  ByteOrder = MOTOROLATIFF\n     2  Version = 0\n"
       "     4  IfdOffset = 1229531648\n"
       "VRead: fread error\n err=0 pos=1229531648 BytesToRead=2\n"
       "GtData: VRead\n err=65535 pos=1229531648 BytesToRead=2\ncan't read # of entries\n", -1},
  };
  // SCOPED_TRACE names the case in any failure from this iteration, since one loop checks every
  // case.
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ProbeRun run = Probe(c.file);
    ExpectDump(run, "FILE: x.tif\n" + c.dump);
    // Cases marked -1 end normally, so the field check may print more and set the status. Those
    // get only the prefix check; every other case must print nothing after its dump and return its
    // own status.
    if (c.status >= 0) {
      EXPECT_EQ(run.text, "FILE: x.tif\n" + c.dump);  // nothing follows a failed walk
      EXPECT_EQ(run.status, c.status);
    }
  }
}

// A nonzero next position is followed: each directory's block starts with an empty line and its
// own position, here 8 and then 200.
TEST(IfdprobeDump, ChainOfTwoDirectories) {
  const ProbeRun run = Probe(TiffBuilder(Order::kLittle)
                            .Header(8)
                            .Ifd(8, {E(256, 3, {1})}, 200)
                            .Ifd(200, {E(257, 4, {2})}, 0)
                            .Build());
  ExpectDump(run, std::string(kLittleHead) +
                      "\n     8  Entries = 1\n"
                      "    10  tag=  256 [ImageWidth          ] type=3 length=1 val=0x00000001\n1 \n"
                      "    22  next ifd at 200\n"
                      "\n   200  Entries = 1\n"
                      "   202  tag=  257 [ImageLength         ] type=4 length=1 val=0x00000002\n2 \n"
                      "   214  next ifd at 0\nifd at 0. quit.\n");
}

// At most 100 bytes of values are shown. 200 SHORTs give 50 values (2 bytes each), 13 RATIONALs
// give 12 (8 bytes each: 96 fits, 104 would not), and 65536 BYTEs give 100.
TEST(IfdprobeDump, ValueCountsAreCappedAtOneHundredBytes) {
  std::vector<uint64_t> shorts, rationals, bytes;
  std::string shortLine, rationalLine, byteLine;
  for (uint64_t i = 0; i < 200; ++i) {
    shorts.push_back(i + 1000);
    if (i < 50) shortLine += std::to_string(i + 1000) + " ";
  }
  for (uint64_t i = 0; i < 13; ++i) {
    // Each RATIONAL is a numerator i+1 and a denominator 7, printed as the pair "i+1 7".
    rationals.insert(rationals.end(), {i + 1, 7});
    if (i < 12) rationalLine += std::to_string(i + 1) + " 7 ";
  }
  // Big-endian offsets show reversed in val: 1000 (0x3e8) appears as 0xe8030000, 1500 as
  // 0xdc050000 and 2000 as 0xd0070000.
  TiffBuilder builder(Order::kBig);
  builder.Header(8).Ifd(8,
                        {E(258, 3, shorts, 1000), E(282, 5, rationals, 1500), Raw(273, 1, 65536, 2000),
                         Raw(270, 2, 0, 0), Raw(1, 1, 0, 0), Raw(2, 3, 0, 0), Raw(3, 4, 0, 0), Raw(4, 5, 0, 0)},
                        0);
  // Bytes 1 to 120 are placed at 2000 for the 65536-byte entry; the expected line holds only the
  // first 100, written as unpadded hex run together, such as "9a" for 9 then 10.
  for (uint32_t i = 0; i < 120; ++i) {
    builder.Bytes(2000 + i, {static_cast<uint8_t>(i + 1)});
    if (i < 100) byteLine += ValueHex(i + 1);
  }
  const ProbeRun run = Probe(builder.Build());
  SCOPED_TRACE(run.text);
  EXPECT_NE(run.text.find("    10  tag=  258 [BitsPerSample       ] type=3 length=200 val=0xe8030000\n" +
                          shortLine + "\n"),
            std::string::npos);
  EXPECT_NE(run.text.find("[XResolution         ] type=5 length=13 val=0xdc050000\n" + rationalLine + "\n"),
            std::string::npos);
  EXPECT_NE(run.text.find("[StripOffsets        ] type=1 length=65536 val=0xd0070000\n" + byteLine + "\n"),
            std::string::npos);
  // An empty ASCII value prints no line at all; the other types an empty one.
  EXPECT_NE(run.text.find("[ImageDescription    ] type=2 length=0 val=0x00000000\n"
                          "    58  tag=    1 [(no string avail)   ] type=1 length=0 val=0x00000000\n\n"
                          "    70  tag=    2 [(no string avail)   ] type=3 length=0 val=0x00000000\n\n"
                          "    82  tag=    3 [(no string avail)   ] type=4 length=0 val=0x00000000\n\n"
                          "    94  tag=    4 [(no string avail)   ] type=5 length=0 val=0x00000000\n\n"
                          "   106  next ifd at 0\n"),
            std::string::npos);
}

// BYTE values print as hex digits run together (1, 0x2A, 0xFF give "12aff"). A type 6 entry prints
// one message and the walk goes on with the next entry. Tag names are cut to 20 characters, so 319
// shows as "PrimaryChromaticitie".
TEST(IfdprobeDump, InlineValuesNamesAndOddTypes) {
  const ProbeRun run = Probe(TiffBuilder(Order::kBig)
                            .Header(8)
                            .Ifd(8,
                                 {E(270, 2, {'a', 'b', 'c', 0}), E(1, 1, {1, 0x2A, 0xFF}), Raw(300, 6, 1, 0x00050000),
                                  E(321, 3, {7}), E(319, 3, {1, 2})},
                                 0)
                            .Build());
  // Each entry line's position is 12 more than the last, from 10 after the 2-byte count at 8.
  ExpectDump(run,
             "FILE: x.tif\nTiffStart=0\nByteOrder=4d4d\n     0  ByteOrder = MOTOROLATIFF\n     2  Version = 42\n"
             "     4  IfdOffset = 8\n\n     8  Entries = 5\n"
             "    10  tag=  270 [ImageDescription    ] type=2 length=4 val=0x00636261\nabc\n"
             "    22  tag=    1 [(no string avail)   ] type=1 length=3 val=0x00ff2a01\n12aff\n"
             "    34  tag=  300 [(no string avail)   ] type=6 length=1 val=0x00000500\n"
             "dumpentry: can't get here\n"
             "    46  tag=  321 [(no string avail)   ] type=3 length=1 val=0x00000700\n7 \n"
             "    58  tag=  319 [PrimaryChromaticitie] type=3 length=2 val=0x02000100\n1 2 \n"
             "    70  next ifd at 0\nifd at 0. quit.\n");
}

TEST(IfdprobeDump, ValuesCutShortByTheEndOfTheFileReadAsZeros) {
  // The values start at 26, right after the one-entry directory (22) and its 4-byte next position.
  std::vector<uint8_t> file = TiffBuilder(Order::kLittle).Header(8).Ifd(8, {E(258, 3, {1, 2, 3}, 26)}, 0).Build();
  file.resize(29);  // the second value loses its high byte, the third is gone
  ExpectDump(Probe(file), std::string(kLittleHead) +
                              "\n     8  Entries = 1\n"
                              "    10  tag=  258 [BitsPerSample       ] type=3 length=3 val=0x0000001a\n"
                              "1 2 0 \n    22  next ifd at 0\nifd at 0. quit.\n");
}

// With terminal output, the control bytes ESC and BEL in an ASCII value become '?'; otherwise they
// are written as they are.
TEST(IfdprobeDump, ControlBytesOfAsciiValuesEscapedForATerminal) {
  const auto file = TiffBuilder(Order::kLittle).Header(8).Ifd(8, {E(305, 2, {'o', 'k', 0x1B, 'c', 0x07, 0}, 26)}, 0).Build();
  EXPECT_NE(Probe(file, /*terminal=*/true).text.find("\nok?c?\n"), std::string::npos);
  // The literal is split because "\x1bc" would read as a single hex escape that swallows the 'c'.
  EXPECT_NE(Probe(file, /*terminal=*/false).text.find("\nok\x1b" "c\x07\n"), std::string::npos);
}

// With no file argument the driver prints a usage line and returns 2. A missing file returns 2 and
// prints "can't open" on standard output and the system's reason on standard error. Standard
// output is captured for both runs, standard error only for the second.
TEST(IfdprobeDriver, UsageAndOpenFailures) {
  OutputCapture capture;
  const char* none[] = {"ifdprobe"};
  EXPECT_EQ(RunIfdprobe(1, none), 2);
  const char* missing[] = {"ifdprobe", "/nonexistent/dir/x.tif"};
  ErrorCapture errors;
  EXPECT_EQ(RunIfdprobe(2, missing), 2);
  EXPECT_EQ(capture.Text(), "usage: ifdprobe  filename\ncan't open /nonexistent/dir/x.tif\n");
  EXPECT_EQ(errors.Text(), "ifdprobe: can't open /nonexistent/dir/x.tif: No such file or directory\n");
}

// Lowercase hex with no prefix or padding; the do-while yields "0" for zero, and 100 gives 100 %
// 16 = 4, then 6, so "64".
std::string ValueHex(uint32_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), digits[v % 16]);
    v /= 16;
  } while (v != 0);
  return s;
}

}  // namespace

namespace {

// A chain of directories laid over one another may not print more entries
// than the file holds side by side.
TEST(IfdprobeDump, OverlappingDirectoriesCannotClaimMoreEntriesThanTheFileHolds) {
  // Both walks end here: this stream is also piped in by the input tests and stopped by the same
  // bound.
  const ProbeRun run = Probe(StackedDirectories());
  EXPECT_EQ(run.status, 1);
  // The walk prints the count line of the directory at 65560 and then stops with the bound
  // message, status 1.
  const std::string tail = "\n 65560  Entries = -1\nmore entries than the file can hold. quit.\n";
  ASSERT_GE(run.text.size(), tail.size());
  EXPECT_EQ(run.text.substr(run.text.size() - tail.size()), tail);
  // The earlier overlapping directories at 65536 and 65548, 12 bytes apart, are still printed
  // before the stop.
  EXPECT_NE(run.text.find(" 65536  Entries = -1\n"), std::string::npos);
  EXPECT_NE(run.text.find(" 65548  Entries = -1\n"), std::string::npos);
}

}  // namespace
