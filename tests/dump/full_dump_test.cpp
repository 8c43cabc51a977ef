// ifdprobe --full: every TIFF 6.0 type, the directories hanging off the
// chain with names from their own numbering, the same output as the default
// where both apply, and the bounds of the walk over the whole tree.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "support/json_run.h"
#include "support/probe_run.h"
#include "support/off_chain_file.h"
#include "support/tiff_builder.h"

namespace {

using namespace testing_tiff;

ProbeRun Full(const std::vector<uint8_t>& bytes) { return Probe(bytes, false, "--full"); }

// The output with each entry line's raw value field, which differs between
// the byte orders, replaced by "*".
std::string WithoutFields(std::string text) {
  for (size_t at = text.find(" val=0x"); at != std::string::npos; at = text.find(" val=0x", at)) {
    text.replace(at + 5, 10, "*");
  }
  return text;
}

// The structure dump: what comes before the second phase's empty lines.
std::string Dump(const ProbeRun& run) { return run.text.substr(0, run.text.find("\n\n\n") + 1); }

std::string Head(Order order) {
  return order == Order::kLittle
             ? "FILE: x.tif\nTiffStart=0\nByteOrder=4949\n     0  ByteOrder = INTELTIFF\n     2  Version = 42\n"
               "     4  IfdOffset = 8\n"
             : "FILE: x.tif\nTiffStart=0\nByteOrder=4d4d\n     0  ByteOrder = MOTOROLATIFF\n     2  Version = 42\n"
               "     4  IfdOffset = 8\n";
}

uint64_t Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}
uint64_t Bits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  return bits;
}

TEST(FullDump, EveryTypeOfTiff6) {
  for (const Order order : {Order::kLittle, Order::kBig}) {
    SCOPED_TRACE(order == Order::kLittle ? "little-endian" : "big-endian");
    const auto file = TiffBuilder(order)
                          .Header(8)
                          .Ifd(8,
                               {Raw(65000, 6, 3, 0), E(65001, 7, {1, 0x0A, 0xFF, 0, 0x10}, 200),
                                E(65002, 8, {0xFFFE, 3}), E(65003, 9, {0xFFFFFFFF}),
                                E(65004, 10, {0xFFFFFFFD, 2}, 210),
                                E(65005, 11, {Bits(0.1f), Bits(1e38f * 10), 0x7FC00000}, 220),
                                E(65006, 12, {Bits(1e300), Bits(-0.0)}, 240), E(65007, 13, {256}), Raw(65008, 14, 1, 0),
                                Raw(65009, 0x8000, 1, 0), E(256, 3, {7})},
                               0)
                          .Bytes(18, {0xFF, 0x01, 0x80})  // the SBYTE values, in the first entry's field
                          .Ifd(256, {E(256, 3, {5})}, 0)   // a private directory: its tags have no names
                          .Build();
    const ProbeRun run = Full(file);
    EXPECT_EQ(WithoutFields(Dump(run)),
              Head(order) +
                  "\n     8  Entries = 11\n"
                  "    10  tag=65000 [(no string avail)   ] type=6 length=3 val=*\n-1 1 -128 \n"
                  "    22  tag=65001 [(no string avail)   ] type=7 length=5 val=*\n0x01 0x0a 0xff 0x00 0x10 \n"
                  "    34  tag=65002 [(no string avail)   ] type=8 length=2 val=*\n-2 3 \n"
                  "    46  tag=65003 [(no string avail)   ] type=9 length=1 val=*\n-1 \n"
                  "    58  tag=65004 [(no string avail)   ] type=10 length=1 val=*\n-3 2 \n"
                  "    70  tag=65005 [(no string avail)   ] type=11 length=3 val=*\n0.1 inf nan \n"
                  "    82  tag=65006 [(no string avail)   ] type=12 length=2 val=*\n1e+300 -0 \n"
                  "    94  tag=65007 [(no string avail)   ] type=13 length=1 val=*\n256 \n"
                  "   106  tag=65008 [(no string avail)   ] type=14 length=1 val=*\n"
                  "values of type 14 cannot be shown\n"
                  "   118  tag=65009 [(no string avail)   ] type=32768 length=1 val=*\n"
                  "values of type 32768 cannot be shown\n"
                  "   130  tag=  256 [ImageWidth          ] type=3 length=1 val=*\n7 \n"
                  "   142  next ifd at 0\nifd at 0. quit.\n"
                  "\nprivate ifd at 256, from tag 65007 in the ifd at 8\n\n   256  Entries = 1\n"
                  "   258  tag=  256 [(no string avail)   ] type=3 length=1 val=*\n5 \n"
                  "   270  next ifd at 0\nifd at 0. quit.\n");
    // The second phase runs, and leaves alone the types it keeps no field in.
    EXPECT_EQ(run.text.substr(Dump(run).size()), "\n\nwarning #32: no NewSubfileType\nCheckTiff: no length\n");
    EXPECT_EQ(run.status, 1);
  }
}

// Directories hanging off the chain, walked once the chain has ended, in
// the order they were found; a GPS and an Interoperability directory each
// name their tags from their own numbering (tag 1 is GPSLatitudeRef in one,
// InteroperabilityIndex in the other).
TEST(FullDump, DirectoriesHangingOffTheChain) {
  for (const Order order : {Order::kLittle, Order::kBig}) {
    SCOPED_TRACE(order == Order::kLittle ? "little-endian" : "big-endian");
    const auto file = OffChainFile(order, 0);
    const ProbeRun run = Full(file);
    EXPECT_EQ(WithoutFields(Dump(run)),
              Head(order) +
                  "\n     8  Entries = 4\n"
                  "    10  tag=  256 [ImageWidth          ] type=3 length=1 val=*\n4 \n"
                  "    22  tag=  330 [SubIFDs             ] type=4 length=2 val=*\n100 140 \n"
                  "    34  tag=34665 [ExifIFDPointer      ] type=4 length=1 val=*\n180 \n"
                  "    46  tag=34853 [GPSInfoIFDPointer   ] type=4 length=1 val=*\n240 \n"
                  "    58  next ifd at 300\n"
                  "\n   300  Entries = 1\n"
                  "   302  tag=  256 [ImageWidth          ] type=3 length=1 val=*\n2 \n"
                  "   314  next ifd at 0\nifd at 0. quit.\n"
                  "\nSubIFD at 100, from tag 330 in the ifd at 8\n"
                  "\n   100  Entries = 1\n"
                  "   102  tag=  254 [NewSubfileType      ] type=4 length=1 val=*\n1 \n"
                  "   114  next ifd at 8\nifd at 8 visited before. quit.\n"
                  "\nSubIFD at 140, from tag 330 in the ifd at 8\n"
                  "\n   140  Entries = 1\n"
                  "   142  tag=  256 [ImageWidth          ] type=3 length=1 val=*\n2 \n"
                  "   154  next ifd at 0\nifd at 0. quit.\n"
                  "\nExif ifd at 180, from tag 34665 in the ifd at 8\n"
                  "\n   180  Entries = 2\n"
                  "   182  tag=36864 [ExifVersion         ] type=7 length=4 val=*\n0x30 0x32 0x33 0x30 \n"
                  "   194  tag=40965 [InteroperabilityIFDP] type=13 length=1 val=*\n220 \n"
                  "   206  next ifd at 0\nifd at 0. quit.\n"
                  "\nGPS ifd at 240, from tag 34853 in the ifd at 8\n"
                  "\n   240  Entries = 2\n"
                  "   242  tag=    0 [GPSVersionID        ] type=1 length=4 val=*\n0x02 0x03 0x00 0x00 \n"
                  "   254  tag=    1 [GPSLatitudeRef      ] type=2 length=2 val=*\nN\n"
                  "   266  next ifd at 0\nifd at 0. quit.\n"
                  "\nInteroperability ifd at 220, from tag 40965 in the ifd at 180\n"
                  "\n   220  Entries = 1\n"
                  "   222  tag=    1 [InteroperabilityInde] type=2 length=4 val=*\nR98\n"
                  "   234  next ifd at 0\nifd at 0. quit.\n");
  }
}

// Where the default mode has nothing to leave out, --full prints the same.
TEST(FullDump, SameAsTheDefaultForBaselineFiles) {
  const std::vector<std::vector<uint8_t>> files = {
      ExampleFile(Order::kLittle),
      ExampleFile(Order::kBig),
      ExampleFile(Order::kLittle, {1, 2, 3, 4, 5, 6}),
      TiffBuilder(Order::kBig).Header(8).Ifd(8, {E(256, 3, {1}), E(257, 4, {2})}, 40).Ifd(40, {E(258, 3, {8, 8, 8}, 80)}, 8).Build(),
      TiffBuilder(Order::kLittle).Header(8).Ifd(8, {}, 0).Build(),
  };
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    const ProbeRun plain = Probe(files[i]);
    const ProbeRun full = Full(files[i]);
    EXPECT_EQ(full.text, plain.text);
    EXPECT_EQ(full.status, plain.status);
  }
}

// A list longer than the values shown ends with how many were left out,
// counted in values of its type; a list that fits has no mark. The default
// mode shows the same file as it always has.
TEST(FullDump, CutListsSayHowManyValuesWereLeftOut) {
  std::vector<uint64_t> bytes(101), shorts(200), rationals(26), text(300, 'a');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = i;
  for (size_t i = 0; i < shorts.size(); ++i) shorts[i] = i;
  for (size_t i = 0; i < rationals.size(); ++i) rationals[i] = i;
  text[3] = 0;  // the text stops there; the count still says 300
  const auto file = TiffBuilder(Order::kBig)
                        .Header(8)
                        .Ifd(8,
                             {E(65000, 1, bytes, 100), E(65001, 3, shorts, 210), E(65002, 5, rationals, 610),
                              E(65003, 2, text, 820), E(65004, 7, std::vector<uint64_t>(100, 0xAB), 1120)},
                             0)
                        .Build();
  // "0 1 2 ... " up to n, in decimal or as 0x.. bytes.
  const auto numbers = [](int n, const char* format) {
    std::string list;
    for (int i = 0; i < n; ++i) {
      char one[8];
      std::snprintf(one, sizeof one, format, i);
      list += one;
    }
    return list;
  };
  std::string undefinedBytes;
  for (int i = 0; i < 100; ++i) undefinedBytes += "0xab ";
  const std::string full = WithoutFields(Dump(Full(file)));
  struct Case {
    const char* what;
    std::string line;  // the entry's value line
  };
  const std::vector<Case> cases = {
      {"101 bytes", numbers(100, "0x%02x ") + "(1 value left out)\n"},
      {"200 SHORTs", numbers(50, "%d ") + "(150 values left out)\n"},
      {"13 RATIONALs", numbers(24, "%d ") + "(1 value left out)\n"},
      {"300 bytes of text", "aaa (200 values left out)\n"},
      {"100 UNDEFINED bytes, all shown", undefinedBytes + "\n"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string entry = "tag=" + std::to_string(65000 + i);
    const size_t at = full.find(entry);
    ASSERT_NE(at, std::string::npos);
    const size_t start = full.find('\n', at) + 1;
    EXPECT_EQ(full.substr(start, full.find('\n', start) + 1 - start), cases[i].line);
  }
  // Without --full: bytes run together, nothing says the list was cut.
  const std::string plain = Probe(file).text;
  EXPECT_EQ(plain.find("left out"), std::string::npos);
  EXPECT_NE(plain.find("\n0123456789abcdef10111213"), std::string::npos) << plain;
  // The JSON report, drawn back as --full's text, says the same.
  ReportChecker checker;
  checker.Add(ProbeJson(file, "--full").text, Full(file), "--full");
  EXPECT_REPORTS_CHECK_OUT(checker);
}

// Many entries naming one long array of positions: each position followed
// counts against the bound on what the file can hold.
TEST(FullDump, PositionsCountAgainstTheEntryBudget) {
  std::vector<Entry> entries;
  for (uint16_t i = 0; i < 100; ++i) entries.push_back(Raw(330, 4, 1000, 1300));
  const auto file = TiffBuilder(Order::kLittle).Header(8).Ifd(8, entries, 0).PadTo(5300).Build();
  const ProbeRun run = Full(file);
  EXPECT_EQ(run.status, 1);
  const std::string tail = "\nSubIFD at 0, from tag 330 in the ifd at 8\nifd at 0. quit.\n"
                           "more entries than the file can hold. quit.\n";
  ASSERT_GE(run.text.size(), tail.size());
  EXPECT_EQ(run.text.substr(run.text.size() - tail.size()), tail);
  // 5300 bytes hold 441 entries side by side; the bound adds 65,535.
  size_t followed = 0;
  for (size_t at = run.text.find("SubIFD at "); at != std::string::npos; at = run.text.find("SubIFD at ", at + 1)) ++followed;
  EXPECT_EQ(followed, 65976u - 100u);
}

TEST(FullDump, PositionsPastTheEndFailTheWalk) {
  // 2,000 positions from 40 on: the first 1,024 are read (past the end as
  // zeros), the rest lie wholly past the end of the file.
  const auto file = TiffBuilder(Order::kLittle).Header(8).Ifd(8, {Raw(330, 4, 2000, 40)}, 0).PadTo(200).Build();
  const ProbeRun run = Full(file);
  EXPECT_EQ(run.status, 1);
  const std::string tail =
      "ifd at 0. quit.\nVRead: fread error\n err=0 pos=4136 BytesToRead=3904\nGtData: VRead\n"
      " err=65535 pos=4136 BytesToRead=3904\ncan't read the positions given by tag 330 in the ifd at 8\n";
  EXPECT_EQ(run.text.substr(run.text.size() - tail.size()), tail);
}

// Values that do not all lie in the file, or whose end passes what a
// position can say, are not read: the entry is shown with a note and the
// dump goes on with the next entry and the next directory.
TEST(FullDump, ReadsOnPastValuesOutsideTheFile) {
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::string lines;  // what the dump shows for the entry and after it
  };
  const std::vector<Case> cases = {
      {"wholly past the end", TiffBuilder(Order::kBig).Header(8).Ifd(8, {Raw(273, 4, 3, 0xFFFFFF00), E(256, 3, {7})}, 0).Build(),
       "values at 4294967040 lie outside the file\n    22  tag=  256 [ImageWidth          ] type=3 length=1 val=*\n7 \n"
       "    34  next ifd at 0\nifd at 0. quit.\n"},
      {"partly past the end",
       TiffBuilder(Order::kLittle).Header(8).Ifd(8, {Raw(273, 4, 4, 30), E(256, 3, {7})}, 0).PadTo(44).Build(),
       "values at 30 lie outside the file\n    22  tag=  256 [ImageWidth          ] type=3 length=1 val=*\n7 \n"},
      {"a sum passing 2^32",
       TiffBuilder(Order::kLittle).Header(8).Ifd(8, {Raw(273, 4, 8, 0xFFFFFFF0), E(256, 3, {7})}, 0).Build(),
       "values at 4294967280 lie outside the file\n    22  tag=  256"},
      {"a BigTIFF sum passing 2^64",
       TiffBuilder(Order::kLittle).BigHeader(16).BigIfd(16, {Raw(273, 16, 2, 0xFFFFFFFFFFFFFFF8ull), E(256, 3, {7})}, 0).Build(),
       "values at 18446744073709551608 lie outside the file\n    44  tag=  256"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeRun run = Full(c.file);
    EXPECT_NE(WithoutFields(run.text).find("\n" + c.lines), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("\n\n\n"), std::string::npos) << "the walk ended normally, the check follows";
  }
}

// An Exif directory whose next position is 0xFFFFFFFF, in a file whose
// header follows 6 other bytes: the position is not read round to before
// the header (which would show entries of garbage), its chain ends there,
// and the GPS directory given beside it is still shown.
TEST(FullDump, SiblingsFollowedPastABadNextPosition) {
  const auto file = TiffBuilder(Order::kLittle, {1, 2, 3, 4, 5, 6})
                        .Header(8)
                        .Ifd(8, {E(34665, 4, {40}), E(34853, 4, {80})}, 0)
                        .Ifd(40, {E(33434, 5, {1, 100}, 60)}, 0xFFFFFFFF)
                        .Ifd(80, {E(1, 2, {'N', 0})}, 0)
                        .Build();
  const ProbeRun run = Full(file);
  EXPECT_NE(run.text.find("    54  next ifd at 4294967295\nVRead: fseek error\n"), std::string::npos) << run.text;
  EXPECT_NE(run.text.find("can't read # of entries\n\nGPS ifd at 80, from tag 34853 in the ifd at 8\n\n    80  Entries = 1\n"),
            std::string::npos)
      << run.text;
  // No directory is shown between the bad position and the GPS directory.
  EXPECT_EQ(run.text.find("Entries = ", run.text.find("4294967295")), run.text.find("    80  Entries = 1") + 8);
}

}  // namespace
