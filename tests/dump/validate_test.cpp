// ifdprobe --validate: for each rule, a small file that breaks it and one
// that keeps it, in both byte orders, with the findings (every error,
// warning and note but the baseline note) and the verdict each must give.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/output.h"
#include "dump/ifdprobe_driver.h"
#include "dump/validation_rules.h"
#include "support/json_run.h"
#include "support/probe_run.h"
#include "support/scratch_dir.h"
#include "support/tiff_builder.h"

namespace {

using namespace testing_tiff;
using Entries = std::vector<Entry>;
using Bytes = std::vector<uint8_t>;

// --- The files ---------------------------------------------------------------

std::vector<uint64_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// The entry given in place of the one with its tag, or added in tag order.
Entries With(Entries entries, const Entry& entry) {
  // With the entries sorted by tag, the first entry whose tag is not below the new one is either
  // the same tag, which is replaced, or the place to insert that keeps the order; adding 338 to
  // Grey() finds none past 296, so at is end and the entry is appended.
  const auto at = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.tag >= entry.tag; });
  // Only the first entry with the tag is replaced; any later entry with the same tag stays.
  if (at != entries.end() && at->tag == entry.tag) {
    *at = entry;
  } else {
    entries.insert(at, entry);
  }
  return entries;
}
// Entries are applied in turn, so when two in the list share a tag the later one wins.
Entries With(Entries entries, std::initializer_list<Entry> added) {
  for (const Entry& e : added) entries = With(entries, e);
  return entries;
}
Entries Without(Entries entries, uint16_t tag) {
  // Removes every entry with the tag, not only the first.
  std::erase_if(entries, [tag](const Entry& e) { return e.tag == tag; });
  return entries;
}

// A 4 x 2 greyscale image of 8-bit samples in one strip at 8: a baseline
// image, valid.
Entries Grey() {
  // The strip at 8 holds 8 bytes: 4 columns by 2 rows of one 8-bit sample, and RowsPerStrip 2 puts
  // both rows in that one strip.
  return {E(256, 3, {4}), E(257, 3, {2}),   E(258, 3, {8}),      E(259, 3, {1}),     E(262, 3, {1}),
          E(273, 4, {8}), E(277, 3, {1}),   E(278, 3, {2}),      E(279, 4, {8}),     E(282, 5, {72, 1}),
          E(283, 5, {72, 1}), E(296, 3, {2})};
}
// The strip's bytes, matching the StripByteCounts of 8 in Grey().
const Bytes kGreyData(8, 0x80);

// A 2 x 2 image of three 8-bit samples: RGB, or YCbCr (without
// subsampling, with its ReferenceBlackWhite).
Entries Rgb() {
  // Width 2 with three 8-bit samples: 2 columns by 2 rows (ImageLength kept from Grey) by 3 bytes
  // gives the byte count of 12.
  return With(Grey(), {E(256, 3, {2}), E(258, 3, {8, 8, 8}), E(262, 3, {2}), E(277, 3, {3}), E(279, 4, {12})});
}
Entries YCbCr() {
  // Photometric 6 with subsampling 1, 1 and twelve numbers for ReferenceBlackWhite, read as six
  // numerator and denominator pairs.
  return With(Rgb(), {E(262, 3, {6}), E(530, 3, {1, 1}), E(532, 5, {0, 1, 255, 1, 128, 1, 255, 1, 128, 1, 255, 1})});
}
// The 12 bytes of the 2 x 2 three-sample strip.
const Bytes kRgbData(12, 0x40);

// The 4 x 2 image as a palette image: a ColorMap of 3 x 256 entries.
Entries Palette() { return With(Grey(), {E(262, 3, {3}), E(320, 3, std::vector<uint64_t>(768, 0x8000))}); }

// A 16 x 16 greyscale image in one tile.
Entries Tiled() {
  // The three strip tags are removed before the tile tags are added: tiles of 16 by 16 (322, 323),
  // one tile at 8 of 16 x 16 x 1 = 256 bytes.
  return With(Without(Without(Without(Grey(), 273), 278), 279),
              {E(256, 3, {16}), E(257, 3, {16}), E(322, 3, {16}), E(323, 3, {16}), E(324, 4, {8}), E(325, 4, {256})});
}
// The single tile's 256 bytes, matching TileByteCounts.
const Bytes kTileData(256, 0x11);

// The greyscale image with 59 extra samples, each of the sizes given.
Entries Sixty(const std::vector<uint64_t>& bits) {
  // 60 samples of 8 bits over 4 x 2 pixels give 480 bytes; the 59 ExtraSamples cover every sample
  // after the first, and bits must hold 60 sizes for the counts to agree.
  return With(Grey(), {E(258, 3, bits), E(277, 3, {60}), E(279, 4, {480}), E(338, 3, std::vector<uint64_t>(59, 0))});
}

// A 2 x 1 image whose strip is at stripAt and its resolutions at valuesAt:
// for the directories a test places itself.
Entries SmallImage(uint32_t stripAt, uint32_t valuesAt) {
  // Two 8-bit pixels make a 2-byte strip; the two rationals take 8 bytes each, so YResolution goes
  // at valuesAt + 8 to sit right after XResolution without sharing its bytes.
  return {E(256, 3, {2}), E(257, 3, {1}), E(258, 3, {8}),  E(259, 3, {1}),  E(262, 3, {1}),
          E(273, 4, {stripAt}), E(277, 3, {1}), E(278, 3, {1}), E(279, 4, {2}), E(282, 5, {72, 1}, valuesAt),
          E(283, 5, {72, 1}, valuesAt + 8)};
}

Bytes File(Order order, const Entries& entries, const Bytes& data = kGreyData, uint32_t next = 0) {
  // data defaults to the greyscale strip; next is the position the directory points on to.
  return LaidOut(order, entries, data, next);
}

// The bytes with a number of `width` bytes written at pos, the file grown
// with zeros to reach it.
Bytes Put(Bytes bytes, Order order, uint32_t pos, uint64_t value, unsigned width) {
  // Zeros are added only when the write would run past the end; existing bytes are otherwise
  // overwritten in place.
  if (bytes.size() < pos + width) bytes.resize(pos + width, 0);
  for (unsigned i = 0; i < width; ++i) {
    // Little-endian puts the lowest byte first and big-endian the highest: 41 in 2 bytes becomes
    // {41, 0} or {0, 41}.
    const unsigned shift = order == Order::kLittle ? 8 * i : 8 * (width - 1 - i);
    // The cast keeps the low 8 bits of the shifted value, one byte of the number per step.
    bytes[pos + i] = static_cast<uint8_t>(value >> shift);
  }
  return bytes;
}

// --- Running the validator -------------------------------------------------------

struct Outcome {
  int status;
  // A multiset, so a finding given many times is counted each time, as
  // FindingsBeyondTheBoundAreCountedNotShown needs.
  std::multiset<std::string> ids;  // of every finding but BASELINE
  std::string verdict;             // the verdict line, without "x.tif: "
  std::string text;
};

// Runs --validate on the bytes as x.tif and sorts each output line into a finding or the verdict.
Outcome Validate(const Bytes& bytes) {
  const ProbeRun run = Probe(bytes, false, "--validate");
  Outcome outcome{run.status, {}, "", run.text};
  std::istringstream lines(run.text);
  for (std::string line; std::getline(lines, line);) {
    // rfind at position 0 is a starts-with test: every line must name the file.
    EXPECT_EQ(line.rfind("x.tif: ", 0), 0u) << line;
    // 7 is the length of "x.tif: ".
    const std::string rest = line.substr(7);
    // A finding reads "severity ID at place: text", so the head before " at " holds severity and
    // ID; "error FIELD-MISSING at ifd 16: ..." gives severity error and ID FIELD-MISSING.
    const size_t at = rest.find(" at ");
    const std::string head = rest.substr(0, at);
    const size_t blank = head.find(' ');
    const std::string severity = head.substr(0, blank);
    // A line with no " at ", or whose first word is not a severity, is taken as the verdict;
    // "valid" has no " at ", so at is npos and head is the whole line.
    if (at == std::string::npos || (severity != "error" && severity != "warning" && severity != "info")) {
      // Each such line overwrites the one before, so the last one is the verdict kept.
      outcome.verdict = rest;
      continue;
    }
    const std::string id = head.substr(blank + 1);
    // BASELINE notes are dropped, so a file that keeps every rule gives an empty set.
    if (id != "BASELINE") outcome.ids.insert(id);
  }
  return outcome;
}

struct Row {
  const char* rule;                         // what the row is about
  // Each file is built per byte order, so a row is tested little- and big-endian.
  std::function<Bytes(Order)> breaks;       // the file that breaks the rule
  std::function<Bytes(Order)> keeps;        // one that keeps it (nullptr: the greyscale image)
  std::set<std::string> ids;                // every finding the first gives
  const char* verdict;                      // and its verdict
  // false: the findings need only include ids, since the file may give others beside them.
  bool only = true;                         // false: among others
};

// These are compared with the verdict cut before " (", so the counts in brackets do not matter.
constexpr const char kNotWellFormed[] = "not well-formed";
constexpr const char kNotValid[] = "well-formed, not valid";
constexpr const char kValid[] = "valid";

Bytes GreyFile(Order order) { return File(order, Grey()); }
// The lambda owns copies of entries and data, so a row can build its file long after the table is
// made, in either byte order.
auto Changed(Entries entries, Bytes data = kGreyData) {
  return [entries = std::move(entries), data = std::move(data)](Order order) { return File(order, entries, data); };
}

const std::vector<Row>& Rows() {
  // A function-local static, built on the first call and shared by the instantiation, the coverage
  // test and the JSON test.
  static const std::vector<Row> rows = {
      // The structure: a reader cannot find its way through the file.
      {"no header", [](Order) { return Bytes{'h', 'e', 'l', 'l', 'o', '!'}; }, nullptr, {"HEADER"}, kNotWellFormed},
      {"a header cut short", [](Order o) { return Bytes{static_cast<uint8_t>(o == Order::kLittle ? 'I' : 'M'),
                                                        static_cast<uint8_t>(o == Order::kLittle ? 'I' : 'M')}; },
       nullptr, {"HEADER"}, kNotWellFormed},
      {"bytes before the header",
       [](Order o) {
         Bytes bytes = GreyFile(o);
         // Four bytes go in front of an otherwise valid file.
         bytes.insert(bytes.begin(), {'J', 'U', 'N', 'K'});
         return bytes;
       },
       nullptr, {"HEADER-PREFIX"}, kNotWellFormed},
      {"version 41", [](Order o) { return Put(GreyFile(o), o, 2, 41, 2); }, nullptr, {"HEADER-VERSION"},
       kNotWellFormed},
      {"a BigTIFF header with offsets of 4 bytes",
       [](Order o) { return TiffBuilder(o).BigHeader(16, 4).PadTo(64).Build(); },
       [](Order o) {
         // Rationals fit a BigTIFF entry's 8-byte field.
         return TiffBuilder(o).BigHeader(16).BigIfd(16, With(SmallImage(400, 0), E(273, 16, {400})), 0).PadTo(402).Build();
       },
       {"HEADER-BIGTIFF"}, kNotWellFormed},
      {"no directory", [](Order o) { return Put(GreyFile(o), o, 4, 0, 4); }, nullptr, {"IFD-NONE"}, kNotWellFormed},
      {"a directory at an odd position", [](Order o) { return LaidOut(o, Grey(), kGreyData, 0, 17); }, nullptr,
       {"IFD-ALIGN"}, kNotWellFormed},
      {"a next directory past the end of the file", [](Order o) { return File(o, Grey(), kGreyData, 100000); },
       nullptr, {"IFD-OUTSIDE"}, kNotWellFormed},
      {"a directory of no entries",
       [](Order o) { return Put(Put(File(o, Grey(), kGreyData, 400), o, 400, 0, 2), o, 402, 0, 4); }, nullptr,
       {"IFD-EMPTY"}, kNotWellFormed},
      {"a directory whose next is itself", [](Order o) { return File(o, Grey(), kGreyData, 16); }, nullptr,
       {"IFD-LOOP"}, kNotWellFormed},
      {"a SubIFDs entry whose directories are also linked by their next positions, as libtiff writes them",
       [](Order o) {
         // The SubIFDs array at 300 names 400 twice and the directory at 400 names itself as next,
         // so the walk meets 400 again.
         return TiffBuilder(o)
             .Header(16)
             .Bytes(8, kGreyData)
             .Ifd(16, PlaceValues(With(Grey(), E(330, 4, {400, 400}, 300)), 200), 0)
             .Ifd(400, SmallImage(720, 722), 400)
             .Bytes(720, {1, 2})
             .Build();
       },
       [](Order o) {
         // The keeping form names 400 and 560, of type 13, chained 400 to 560 to 0: each directory
         // is reached both from the array and by the chain, and no IFD-LOOP is expected.
         return TiffBuilder(o)
             .Header(16)
             .Bytes(8, kGreyData)
             .Ifd(16, PlaceValues(With(Grey(), E(330, 13, {400, 560}, 300)), 200), 0)
             .Ifd(400, SmallImage(720, 722), 560)
             .Ifd(560, SmallImage(740, 742), 0)
             .Bytes(720, {1, 2})
             .Bytes(740, {3, 4})
             .Build();
       },
       {"IFD-LOOP"}, kNotWellFormed},
      {"a type that is not TIFF's", Changed(With(Grey(), Raw(65000, 14, 1, 0))), nullptr, {"TYPE-UNKNOWN"},
       kNotWellFormed},
      {"BigTIFF's LONG8 in a classic file", Changed(With(Grey(), Raw(65000, 16, 1, 0))), nullptr, {"TYPE-UNKNOWN"},
       kNotWellFormed},
      {"values past the end of the file", Changed(With(Grey(), Raw(270, 2, 1000, 100000))), nullptr,
       {"VALUE-OUTSIDE"}, kNotWellFormed},
      {"a count whose bytes pass every position", Changed(With(Grey(), Raw(270, 2, 0xFFFFFFF0u, 100))), nullptr,
       {"VALUE-OVERFLOW"}, kNotWellFormed},
      {"ASCII without its NUL", Changed(With(Grey(), E(270, 2, Text("abcd")))),
       Changed(With(Grey(), E(270, 2, Text(std::string("abc\0", 4))))), {"ASCII-NUL"}, kNotWellFormed},
      {"a long ASCII value without its NUL, past the values an entry shows",
       Changed(With(Grey(), E(270, 2, Text(std::string(300, 'a'))))),
       Changed(With(Grey(), E(270, 2, Text(std::string(299, 'a') + std::string(1, '\0'))))), {"ASCII-NUL"},
       kNotWellFormed},
      {"an Exif pointer of type SHORT", Changed(With(Grey(), E(34665, 3, {400}))),
       [](Order o) {
         // The same pointer as LONG to a real directory at 400 holding one entry, so only the
         // pointer's type separates the two files.
         return TiffBuilder(o)
             .Header(16)
             .Bytes(8, kGreyData)
             .Ifd(16, PlaceValues(With(Grey(), E(34665, 4, {400})), 200), 0)
             .Ifd(400, {E(36864, 7, {'0', '2', '3', '0'})}, 0)
             .Build();
       },
       {"POINTER-TYPE"}, kNotWellFormed},
      {"an Exif pointer of 0", Changed(With(Grey(), E(34665, 4, {0}))), nullptr, {"POINTER-ZERO"}, kNotWellFormed},
      {"values over the directory", Changed(With(Grey(), Raw(65000, 7, 8, 16))), nullptr, {"STRUCT-OVERLAP"},
       kNotWellFormed},
      {"directories laid over one another, claiming more entries than the file holds",
       [](Order) { return StackedDirectories(); }, nullptr, {"WALK-LIMIT"}, kNotWellFormed, false},
      {"one ASCII array named by a hundred entries",
       [](Order o) {
         Entries entries = Grey();
         // A hundred entries, tags 65000 to 65099, each naming the same 8000 ASCII bytes at 2000:
         // 112 entries make the directory 2 + 112 x 12 + 4 = 1350 bytes, ending at 1366, below the
         // values placed from 1400.
         for (uint16_t i = 0; i < 100; ++i) entries.push_back(Raw(static_cast<uint16_t>(65000 + i), 2, 8000, 2000));
         Bytes text(8000, 'a');
         // The last byte is NUL, so the text itself does not give ASCII-NUL.
         text.back() = 0;
         TiffBuilder builder(o);
         return builder.Header(16).Bytes(8, kGreyData).Ifd(16, PlaceValues(entries, 1400), 0).Bytes(2000, text).Build();
       },
       nullptr, {"CHECK-LIMIT", "SHARED-VALUES"}, kNotWellFormed, false},

      // The fields.
      {"tags out of order",
       [](Order o) {
         Entries entries = Grey();
         // Swapping the first two entries puts 257 before 256.
         std::swap(entries[0], entries[1]);
         return File(o, entries);
       },
       nullptr, {"TAG-ORDER"}, kNotValid},
      {"a tag given twice",
       [](Order o) {
         Entries entries = Grey();
         // push_back bypasses With, so both 305 entries stay; after 296 they keep ascending order,
         // and the row expects TAG-DUPLICATE without TAG-ORDER.
         entries.push_back(E(305, 2, Text(std::string("ab\0", 3))));
         entries.push_back(E(305, 2, Text(std::string("ab\0", 3))));
         return File(o, entries);
       },
       nullptr, {"TAG-DUPLICATE"}, kNotValid},
      {"NewSubfileType as RATIONAL", Changed(With(Grey(), E(254, 5, {0, 1}))), Changed(With(Grey(), E(254, 4, {0}))),
       {"TYPE-WRONG"}, kNotValid},
      {"NewSubfileType as SHORT", Changed(With(Grey(), E(254, 3, {0}))), Changed(With(Grey(), E(254, 4, {0}))),
       {"TYPE-WIDTH"}, kValid},
      {"two XResolutions", Changed(With(Grey(), E(282, 5, {72, 1, 72, 1}))), nullptr, {"COUNT-WRONG"}, kNotValid},
      {"a count of 0", Changed(With(Grey(), Raw(305, 2, 0, 0))), nullptr, {"COUNT-ZERO"}, kValid},
      {"NULs beyond a string's", Changed(With(Grey(), E(305, 2, {'a', 'b', 0, 0}))), nullptr, {"ASCII-NULS"}, kValid},
      {"a byte beyond 7-bit ASCII", Changed(With(Grey(), E(305, 2, {'c', 'a', 'f', 0xE9, 0}))), nullptr,
       {"ASCII-8BIT"}, kValid},
      {"two strings in one value", Changed(With(Grey(), E(315, 2, {'a', 0, 'b', 0}))), nullptr, {"ASCII-STRINGS"},
       kValid},
      {"DateTime in another form", Changed(With(Grey(), E(306, 2, Text(std::string("2024-01-02 03:04:05\0", 20))))),
       Changed(With(Grey(), E(306, 2, Text(std::string("2024:01:02 03:04:05\0", 20))))), {"DATETIME-FORM"},
       kNotValid},
      {"a resolution over 0", Changed(With(Grey(), E(282, 5, {72, 0}))), nullptr, {"RATIONAL-ZERO"}, kNotValid},
      {"values at an odd position", Changed(With(Grey(), E(305, 2, Text(std::string("software\0", 9)), 301))),
       Changed(With(Grey(), E(305, 2, Text(std::string("software\0", 9)), 300))), {"VALUE-ALIGN"}, kValid},
      {"both resolutions in one array", Changed(With(Grey(), {E(282, 5, {72, 1}, 300), E(283, 5, {72, 1}, 300)})),
       nullptr, {"SHARED-VALUES"}, kValid},

      // The images.
      {"no ImageLength", Changed(Without(Grey(), 257)), nullptr, {"FIELD-MISSING"}, kNotValid},
      {"no XResolution", Changed(Without(Grey(), 282)), nullptr, {"RESOLUTION-MISSING"}, kValid},
      {"strips and tiles", Changed(With(Tiled(), {E(273, 4, {8}), E(279, 4, {256})}), kTileData),
       Changed(Tiled(), kTileData), {"STRIPS-AND-TILES", "SHARED-DATA"}, kNotValid},
      {"one BitsPerSample for three samples", Changed(With(Rgb(), E(258, 3, {8})), kRgbData), Changed(Rgb(), kRgbData),
       {"SPP-COUNT"}, kNotValid},
      {"floating-point samples of 8 bits", Changed(With(Grey(), E(339, 3, {3}))), Changed(With(Grey(), E(339, 3, {1}))),
       {"BITS-INVALID"}, kNotValid},
      {"a sample of 0 bits past the values an entry shows",
       [](Order o) {
         std::vector<uint64_t> bits(60, 8);
         // Sample 56 of 60 has 0 bits, beyond the values an entry's line shows.
         bits[55] = 0;
         return File(o, Sixty(bits), Bytes(480, 1));
       },
       [](Order o) { return File(o, Sixty(std::vector<uint64_t>(60, 8)), Bytes(480, 1)); }, {"BITS-INVALID"},
       kNotValid},
      {"PlanarConfiguration 3", Changed(With(Grey(), E(284, 3, {3}))), Changed(With(Grey(), E(284, 3, {1}))),
       {"VALUE-UNKNOWN"}, kNotValid},
      {"Compression 99", Changed(With(Grey(), E(259, 3, {99}))), nullptr, {"COMPRESSION-UNKNOWN"}, kNotValid},
      {"PhotometricInterpretation 7", Changed(With(Grey(), E(262, 3, {7}))), nullptr, {"PHOTOMETRIC-UNKNOWN"},
       kNotValid},
      {"Predictor 5", Changed(With(Grey(), E(317, 3, {5}))), Changed(With(Grey(), E(317, 3, {1}))),
       {"PREDICTOR-UNKNOWN"}, kNotValid},
      {"Predictor 3 for integer samples", Changed(With(Grey(), {E(259, 3, {8}), E(317, 3, {3})})),
       Changed(With(Grey(), {E(259, 3, {8}), E(317, 3, {2})})), {"PREDICTOR-COMBINATION"}, kNotValid},
      {"CCITT compression of 8-bit samples", Changed(With(Grey(), E(259, 3, {4}))), nullptr,
       {"COMPRESSION-COMBINATION"}, kNotValid},
      {"RGB of one sample", Changed(With(Grey(), E(262, 3, {2}))), nullptr, {"CLASS-SAMPLES"}, kNotValid},
      {"a second sample without ExtraSamples",
       Changed(With(Grey(), {E(258, 3, {8, 8}), E(277, 3, {2}), E(279, 4, {16})}), Bytes(16, 1)),
       Changed(With(Grey(), {E(258, 3, {8, 8}), E(277, 3, {2}), E(279, 4, {16}), E(338, 3, {2})}), Bytes(16, 1)),
       {"EXTRA-SAMPLES-MISSING"}, kValid},
      {"YCbCr subsampled more in rows than in columns", Changed(With(YCbCr(), E(530, 3, {1, 2})), kRgbData),
       Changed(YCbCr(), kRgbData), {"YCBCR-SUBSAMPLING"}, kNotValid},
      {"YCbCr without ReferenceBlackWhite", Changed(Without(YCbCr(), 532), kRgbData), Changed(YCbCr(), kRgbData),
       {"YCBCR-REFERENCE"}, kValid},
      {"a ColorMap beside greyscale", Changed(With(Grey(), E(320, 3, std::vector<uint64_t>(768, 0)))), nullptr,
       {"COLORMAP-NOT-PALETTE"}, kNotValid},
      {"a ColorMap one colour short", Changed(With(Palette(), E(320, 3, std::vector<uint64_t>(765, 0)))),
       Changed(Palette()), {"COLORMAP-COUNT"}, kNotValid},
      {"RowsPerStrip 0", Changed(With(Grey(), E(278, 3, {0}))), nullptr, {"GEOMETRY-ZERO"}, kNotValid},
      {"tiles 24 wide", Changed(With(Tiled(), {E(322, 3, {24}), E(325, 4, {384})}), Bytes(384, 1)),
       Changed(Tiled(), kTileData), {"TILE-SIZE"}, kNotValid},
      {"one strip where the geometry makes two", Changed(With(Grey(), {E(278, 3, {1}), E(279, 4, {4})})), nullptr,
       {"SEGMENT-COUNT"}, kNotValid},
      {"a strip at 0", Changed(With(Grey(), E(273, 4, {0}))), nullptr, {"DATA-ZERO"}, kNotValid},
      {"an empty LZW strip", Changed(With(Grey(), {E(259, 3, {5}), E(279, 4, {0})})),
       Changed(With(Grey(), E(259, 3, {5}))), {"DATA-EMPTY"}, kNotValid},
      {"a strip past the end of the file", Changed(With(Grey(), E(273, 4, {100000}))), nullptr, {"DATA-OUTSIDE"},
       kNotValid},
      {"a strip over the directory", Changed(With(Grey(), E(273, 4, {16}))), nullptr, {"DATA-OVERLAP"}, kNotValid},
      {"two strips at the same bytes", Changed(With(Grey(), {E(273, 4, {8, 8}), E(278, 3, {1}), E(279, 4, {4, 4})})),
       Changed(With(Grey(), {E(273, 4, {8, 12}), E(278, 3, {1}), E(279, 4, {4, 4})})), {"SHARED-DATA"}, kValid},
      {"an uncompressed strip a byte short", Changed(With(Grey(), E(279, 4, {7}))), nullptr, {"DATA-SHORT"},
       kNotValid},
      {"an uncompressed strip two bytes long", Changed(With(Grey(), E(279, 4, {10})), Bytes(10, 1)), nullptr,
       {"DATA-LONG"}, kValid},
  };
  return rows;
}

// The parameter is an index into Rows().
class RuleTable : public ::testing::TestWithParam<size_t> {};

// For each row in both byte orders, the breaking file must give exactly (or at least) the row's
// ids, its verdict and status, and the keeping file no finding, the verdict valid and status 0.
TEST_P(RuleTable, BreakingFileGivesTheRuleAndKeepingFileDoesNot) {
  const Row& row = Rows()[GetParam()];
  for (const Order order : {Order::kLittle, Order::kBig}) {
    SCOPED_TRACE(std::string(row.rule) + (order == Order::kLittle ? ", little-endian" : ", big-endian"));
    const Outcome broken = Validate(row.breaks(order));
    // Collapsed to a set, so a finding given several times matches a single id in the row.
    const std::set<std::string> found(broken.ids.begin(), broken.ids.end());
    if (row.only) {
      EXPECT_EQ(found, row.ids) << broken.text;
    } else {
      for (const std::string& id : row.ids) EXPECT_TRUE(found.count(id)) << id << "\n" << broken.text;
    }
    // Cutting at " (" turns "well-formed, not valid (1001 errors, 0 warnings)" into "well-formed,
    // not valid"; a verdict without counts is kept whole.
    EXPECT_EQ(broken.verdict.substr(0, broken.verdict.find(" (")), row.verdict) << broken.text;
    // The status is 0 only for a valid verdict, even where the row's only finding is a warning or
    // note, as for TYPE-WIDTH.
    EXPECT_EQ(broken.status, std::string(row.verdict) == kValid ? 0 : 1);

    // A row without a keeping file falls back to the greyscale image.
    const Outcome kept = Validate(row.keeps ? row.keeps(order) : GreyFile(order));
    EXPECT_TRUE(kept.ids.empty()) << kept.text;
    EXPECT_EQ(kept.verdict, kValid) << kept.text;
    EXPECT_EQ(kept.status, 0);
  }
}

// Test names may hold only letters, digits and underscores, so other characters are dropped; the
// index keeps names distinct after the cut to 60, so "version 41" becomes "version41_3".
std::string RowName(const ::testing::TestParamInfo<size_t>& info) {
  std::string name;
  for (const char c : std::string(Rows()[info.param].rule)) {
    // The cast to unsigned char keeps isalnum from receiving a negative value.
    if (std::isalnum(static_cast<unsigned char>(c))) name += c;
  }
  return name.substr(0, 60) + "_" + std::to_string(info.param);
}

// One instance per row, from 0 up to but not including the row count.
INSTANTIATE_TEST_SUITE_P(Validate, RuleTable, ::testing::Range<size_t>(0, Rows().size()), RowName);

// Every rule has a row that breaks it, but those of a read the system fails
// (validate_read_failure_test.py) and the notes, tested on their own.
TEST(Validate, EveryRuleHasARow) {
  // Every rule id that Rules() lists must appear in some row's ids, except the four exempt below.
  std::set<std::string> covered;
  for (const Row& row : Rows()) covered.insert(row.ids.begin(), row.ids.end());
  for (const RuleRow& rule : Rules()) {
    const std::string id = rule.id;
    if (id == "READ-FAILED" || id == "WALK-STOPPED" || id == "BASELINE" || id == "FINDINGS-CUT") continue;
    EXPECT_TRUE(covered.count(id)) << id << " has no row";
  }
}

// docs/validation.md has a row for every rule, with its severity and class,
// and no row for a rule there is not.
TEST(Validate, TheDocumentListsEveryRule) {
  // If the file cannot be opened, rows stays empty and every rule fails the lookup below.
  std::ifstream in(std::string(SOURCE_DIR) + "/docs/validation.md");
  std::set<std::string> rows;
  for (std::string line; std::getline(in, line);) {
    // A rule row is a table line whose first cell is a code span.
    if (line.rfind("| `", 0) == 0 && line.find("` | ") != std::string::npos) rows.insert(line);
  }
  std::set<std::string> listed;
  for (const RuleRow& rule : Rules()) {
    // severity 0, 1 and 2 give E, W and I.
    const char severity = "EWI"[static_cast<int>(rule.severity)];
    // Two class values both print as "-".
    const std::string classes[] = {"S", "F", "I", "-", "-"};
    const std::string start =
        std::string("| `") + rule.id + "` | " + severity + " | " + classes[static_cast<int>(rule.ruleClass)] + " | ";
    // The row must begin with the id, severity and class; the cells after them are not checked.
    const bool found = std::any_of(rows.begin(), rows.end(), [&](const std::string& row) { return row.rfind(start, 0) == 0; });
    EXPECT_TRUE(found) << "docs/validation.md has no row starting " << start;
    listed.insert(std::string("| `") + rule.id + "` |");
  }
  for (const std::string& row : rows) {
    // find("` |") + 3 keeps the closing backtick, space and bar, giving the same "| `ID` |" form
    // as listed.
    const std::string id = row.substr(0, row.find("` |") + 3);
    // Only lines with a severity cell count, so other tables of code spans in the document are
    // ignored.
    if (row.find(" | E | ") != std::string::npos || row.find(" | W | ") != std::string::npos ||
        row.find(" | I | ") != std::string::npos) {
      EXPECT_TRUE(listed.count(id)) << "docs/validation.md lists a rule the program does not have: " << row;
    }
  }
}

// More findings of a rule than are shown: the rest are counted in the
// verdict, and one line says how many.
TEST(Validate, FindingsBeyondTheBoundAreCountedNotShown) {
  Entries entries = Grey();
  // 1002 more entries of tag 65000, each one BYTE in its field: every one after the first is a
  // duplicate, 1001 in all.
  for (int i = 0; i < 1002; ++i) entries.push_back(Raw(65000, 1, 1, 0));
  const Outcome outcome = Validate(File(Order::kLittle, entries));
  // 1000 findings are printed and the 1001st is only counted in the verdict.
  EXPECT_EQ(outcome.ids.count("TAG-DUPLICATE"), 1000u);
  EXPECT_NE(outcome.text.find("x.tif: info FINDINGS-CUT at file: 1 more findings of TAG-DUPLICATE are counted but "
                              "not shown (ifdprobe)\n"),
            std::string::npos);
  EXPECT_EQ(outcome.verdict, "well-formed, not valid (1001 errors, 0 warnings)");
}

// The findings and the verdict of --validate --json are those of the text,
// for every file of the table, under the report's schema; a report whose
// status is not its verdict's is caught.
TEST(Validate, JsonReportsTellWhatTheTextTells) {
  ReportChecker checker;
  for (const Row& row : Rows()) {
    // Both files of each row, the keeping one defaulting to the greyscale image, in big-endian
    // only.
    for (const auto& make : {row.breaks, row.keeps ? row.keeps : GreyFile}) {
      const Bytes bytes = make(Order::kBig);
      // Each JSON report is paired with the text run of the same file, so the checker can compare
      // their findings and verdict.
      checker.Add(ProbeJson(bytes, "--validate").text, Probe(bytes, false, "--validate"));
    }
  }
  EXPECT_REPORTS_CHECK_OUT(checker);

  ReportChecker wrong;
  std::string json = ProbeJson(GreyFile(Order::kLittle), "--validate").text;
  // 10 is the length of "\"status\":0"; the last such status becomes 1 while the verdict stays
  // valid.
  json.replace(json.rfind("\"status\":0"), 10, "\"status\":1");
  wrong.Add(json);
  bool available = true;
  // The mismatch must be reported as a problem.
  EXPECT_NE(wrong.Problems(&available), "");
}

// The exit status of many files: 0 when every one is valid, 1 when one is
// not valid or not well-formed, 2 when one cannot be opened or no file is
// given; each file gets its findings and its verdict, in the order given.
TEST(Validate, ExitStatusOfManyFiles) {
  ScratchDir dir;
  const std::string valid = dir.Write("valid.tif", GreyFile(Order::kLittle));
  const std::string broken = dir.Write("broken.tif", File(Order::kBig, Without(Grey(), 257)));
  const std::string missing = dir.Path("missing.tif");
  // Prepends the program name and --validate, captures everything printed, and turns paths in the
  // output into names relative to dir.
  const auto run = [&dir](std::vector<const char*> args) {
    args.insert(args.begin(), {"ifdprobe", "--validate"});
    OutputCapture capture;
    const int status = RunIfdprobe(static_cast<int>(args.size()), args.data());
    return std::make_pair(status, dir.Relative(capture.Text()));
  };
  EXPECT_EQ(run({valid.c_str(), valid.c_str()}).first, 0);
  // The missing file gives status 2, which outweighs the broken file's 1, and the fourth file is
  // still checked after it.
  const auto [status, text] = run({valid.c_str(), broken.c_str(), missing.c_str(), valid.c_str()});
  EXPECT_EQ(status, 2);
  EXPECT_EQ(text,
            "valid.tif: info BASELINE at ifd 16: a baseline greyscale image (TIFF 6.0 sections 3-7)\n"
            "valid.tif: valid\n"
            "broken.tif: error FIELD-MISSING at ifd 16: the image has no ImageLength (TIFF 6.0 sections 3-6, 8 and "
            "15)\n"
            "broken.tif: info BASELINE at ifd 16: not a baseline image: no ImageLength (TIFF 6.0 sections 3-7)\n"
            "broken.tif: well-formed, not valid (1 error, 0 warnings)\n"
            "can't open missing.tif\n"
            "valid.tif: info BASELINE at ifd 16: a baseline greyscale image (TIFF 6.0 sections 3-7)\n"
            "valid.tif: valid\n");
  // Without the missing file the broken one sets the status to 1.
  EXPECT_EQ(run({valid.c_str(), broken.c_str()}).first, 1);
  // No file at all is also status 2, with only the usage line printed.
  EXPECT_EQ(run({}), std::make_pair(2, std::string("usage: ifdprobe  filename\n")));
}

}  // namespace
