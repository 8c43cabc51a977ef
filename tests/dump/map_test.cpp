// ifdprobe --map: how the regions the walk tells are laid out in file
// order with the bytes no region claims and the bytes two regions claim,
// how the smallest are gathered into groups when there are too many, what
// the page links its findings to, how it escapes what comes from outside,
// and the option's command line. The page as a browser draws it is checked
// by map_browser_test.py.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/output.h"
#include "common/structure_model.h"
#include "dump/ifdprobe_driver.h"
#include "dump/map_layout.h"
#include "dump/map_view.h"
#include "support/scratch_dir.h"
#include "support/shell_command.h"
#include "support/tiff_builder.h"

namespace {

using testing_tiff::E;
using testing_tiff::Order;
using testing_tiff::ScratchDir;
using testing_tiff::ShellWord;
using testing_tiff::TiffBuilder;

MapRegion R(RegionKind kind, uint64_t start, uint64_t length, uint16_t tag = 0, bool inFile = true) {
  return {start, length, 8, 1, tag, 4, kind, DirectoryKind::kChain, inFile};
}

struct Laid {
  ItemKind kind;
  uint64_t start, length;
  uint64_t members = 0, claimed = 0;  // of a group
  bool operator==(const Laid&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Laid& item) {
  const char* names[] = {"region", "group", "gap", "overlap"};
  os << names[static_cast<int>(item.kind)] << " " << item.start << "+" << item.length;
  return item.kind == ItemKind::kGroup ? os << " of " << item.members << " claiming " << item.claimed : os;
}

std::vector<Laid> Items(const RegionMap& map) {
  std::vector<Laid> laid;
  for (const MapItem& item : map.Items()) {
    laid.push_back({item.kind, item.start, item.length});
    if (item.kind == ItemKind::kGroup) {
      laid.back().members = map.Group(item.index).members;
      laid.back().claimed = map.Group(item.index).claimed;
    }
  }
  return laid;
}

constexpr auto kRegion = ItemKind::kRegion;
constexpr auto kGap = ItemKind::kGap;
constexpr auto kOverlap = ItemKind::kOverlap;
constexpr auto kGroup = ItemKind::kGroup;

struct LayoutCase {
  const char* name;
  std::vector<MapRegion> regions;  // in the order the walk tells them
  uint64_t fileSize;
  std::vector<Laid> expected;
};

// Regions drawn one by one, in file order, with what lies between them.
TEST(MapLayout, RegionsGapsAndOverlapsInFileOrder) {
  const std::vector<LayoutCase> cases = {
      {"every byte claimed",
       {R(RegionKind::kPrefix, 0, 4), R(RegionKind::kHeader, 4, 8), R(RegionKind::kDirectory, 12, 18),
        R(RegionKind::kValues, 30, 8, 282)},
       38,
       {{kRegion, 0, 4}, {kRegion, 4, 8}, {kRegion, 12, 18}, {kRegion, 30, 8}}},
      {"unused bytes between regions and after the last",
       {R(RegionKind::kHeader, 0, 8), R(RegionKind::kDirectory, 20, 6)},
       40,
       {{kRegion, 0, 8}, {kGap, 8, 12}, {kRegion, 20, 6}, {kGap, 26, 14}}},
      {"values told before what lies before them",
       {R(RegionKind::kHeader, 0, 8), R(RegionKind::kValues, 30, 10, 270), R(RegionKind::kDirectory, 8, 22)},
       40,
       {{kRegion, 0, 8}, {kRegion, 8, 22}, {kRegion, 30, 10}}},
      {"one array pointed at by two entries",
       {R(RegionKind::kHeader, 0, 8), R(RegionKind::kDirectory, 8, 30), R(RegionKind::kValues, 40, 8, 282),
        R(RegionKind::kValues, 40, 8, 283)},
       48,
       {{kRegion, 0, 8}, {kRegion, 8, 30}, {kGap, 38, 2}, {kRegion, 40, 8}, {kOverlap, 40, 8}, {kRegion, 40, 8}}},
      {"a long region that later ones overlap, past a shorter one",
       {R(RegionKind::kImage, 100, 100, 273), R(RegionKind::kValues, 120, 10, 270), R(RegionKind::kValues, 150, 150, 271)},
       300,
       {{kGap, 0, 100},
        {kRegion, 100, 100},
        {kOverlap, 120, 10},
        {kRegion, 120, 10},
        {kOverlap, 150, 50},
        {kRegion, 150, 150}}},
      {"a strip that runs past the end and one that begins past it",
       {R(RegionKind::kHeader, 0, 8), R(RegionKind::kDirectory, 8, 12), R(RegionKind::kImage, 20, 20, 273, false),
        R(RegionKind::kImage, 1000, 10, 273, false)},
       30,
       {{kRegion, 0, 8}, {kRegion, 8, 12}, {kRegion, 20, 20}, {kRegion, 1000, 10}}},
      {"a chain that points past the end: the count it could not read",
       {R(RegionKind::kHeader, 0, 8), R(RegionKind::kDirectory, 4000, 2, 0, false)},
       8,
       {{kRegion, 0, 8}, {kRegion, 4000, 2}}},
      {"a strip of no bytes inside unused bytes",
       {R(RegionKind::kHeader, 0, 8), R(RegionKind::kImage, 12, 0, 273)},
       16,
       {{kRegion, 0, 8}, {kGap, 8, 4}, {kRegion, 12, 0}, {kGap, 12, 4}}},
      {"a file too short for its header", {R(RegionKind::kHeader, 0, 8, 0, false)}, 6, {{kRegion, 0, 8}}},
      {"no region at all", {}, 10, {{kGap, 0, 10}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    RegionMap map;
    for (const MapRegion& r : c.regions) map.Add(r);
    map.Lay(c.fileSize);
    EXPECT_EQ(Items(map), c.expected);
    EXPECT_EQ(map.GroupedBelow(), 0u);
  }
}

// A header, a directory, a thousand small value arrays side by side and a
// strip of a MiB, told the way a walk tells them (the strip last).
std::vector<MapRegion> ManySmallRegions() {
  std::vector<MapRegion> regions = {R(RegionKind::kHeader, 0, 8), R(RegionKind::kDirectory, 8, 8)};
  for (uint64_t i = 0; i < 1000; ++i) regions.push_back(R(RegionKind::kValues, 16 + 4 * i, 4, 270));
  regions.push_back(R(RegionKind::kImage, 4016, 1 << 20, 273));
  return regions;
}

// Too many items for a page: the smallest are gathered into groups of one
// kind and stretch, the rest stay alone, and every region is in exactly
// one item.
TEST(MapLayout, TheSmallestRegionsAreGrouped) {
  RegionMap map;
  for (const MapRegion& r : ManySmallRegions()) map.Add(r);
  map.Lay(4016 + (1 << 20), 20);
  EXPECT_LE(map.Items().size(), 20u);
  EXPECT_EQ(map.RegionsTold(), 1003u);
  const uint64_t below = map.GroupedBelow();
  EXPECT_GT(below, 4u);
  EXPECT_EQ(below & (below - 1), 0u) << "a power of two";
  uint64_t members = 0, claimed = 0, alone = 0;
  for (const MapItem& item : map.Items()) {
    ASSERT_NE(item.kind, kGap) << "the groups cover the arrays side by side";
    if (item.kind == kGroup) {
      const MapGroup& group = map.Group(item.index);
      EXPECT_EQ(group.kind, RegionKind::kValues);
      EXPECT_GE(group.members, 2u);
      // All in one stretch of `below` bytes.
      EXPECT_EQ(group.first / below, (group.end - 1) / below);
      members += group.members;
      claimed += group.claimed;
    } else {
      ++alone;
      EXPECT_EQ(item.kind, kRegion);
    }
  }
  EXPECT_EQ(members, 1000u);
  EXPECT_EQ(claimed, 4000u);
  EXPECT_EQ(alone, 3u) << "the header, the directory alone in its stretch, the strip";
  EXPECT_EQ(map.Region(map.Items().back().index).kind, RegionKind::kImage);
}

// Gathering while the walk goes on, to keep memory bounded, ends where
// gathering at the end does (the page needs fewer items than memory holds);
// what a file repeats a hundred thousand times is held as one group.
TEST(MapLayout, GatheringEarlyGivesWhatGatheringLateGives) {
  RegionMap early(256), late(1 << 20);
  for (const MapRegion& r : ManySmallRegions()) {
    early.Add(r);
    late.Add(r);
  }
  EXPECT_GT(early.GroupedBelow(), 0u) << "gathered while regions came";
  EXPECT_EQ(late.GroupedBelow(), 0u);
  early.Lay(4016 + (1 << 20), 40);
  late.Lay(4016 + (1 << 20), 40);
  EXPECT_EQ(Items(early), Items(late));
  EXPECT_EQ(early.GroupedBelow(), late.GroupedBelow());

  RegionMap repeated(64);
  repeated.Add(R(RegionKind::kHeader, 0, 8));
  for (int i = 0; i < 100000; ++i) repeated.Add(R(RegionKind::kImage, 8, 16, 273));
  repeated.Lay(24);
  EXPECT_EQ(Items(repeated), (std::vector<Laid>{{kRegion, 0, 8}, {kGroup, 8, 16, 100000, 1600000}}));
}

// A page of a file built here, and its run's exit status.
struct Page {
  std::string html;
  int status;
};

Page MapOf(const std::vector<uint8_t>& bytes, const std::string& name = "x.tif",
           const std::vector<MapFinding>& more = {}) {
  ScratchDir dir;
  dir.Write(name, bytes);
  testing_tiff::WorkIn here(dir.Path(""));
  OutputCapture capture;
  MapView view(name);
  const int status = ProbeFile(name.c_str(), true, view);
  for (const MapFinding& finding : more) view.AddFinding(finding);
  view.OnFinish(status);
  return {capture.Text(), status};
}

// The number of the table's row that starts with `rowStart` (its id and
// data attributes, as the page writes them), or -1.
int RowOf(const std::string& html, const std::string& attributes) {
  const size_t at = html.find("\" " + attributes);
  if (at == std::string::npos) return -1;
  const size_t id = html.rfind("<tr id=\"r", at);
  return id == std::string::npos ? -1 : std::stoi(html.substr(id + 9, at - id - 9));
}

// The item the finding whose text holds `text` links to, or -1.
int LinkOf(const std::string& html, const std::string& text) {
  const size_t at = html.find(text);
  if (at == std::string::npos) return -2;
  const size_t end = html.find("</li>", at);
  const size_t link = html.find("href=\"#r", at);
  return link == std::string::npos || link > end ? -1 : std::stoi(html.substr(link + 8));
}

// Each finding links to the region it concerns: the walk's end to the
// directory it met again, the check's warnings to the first directory, and
// findings handed in by another checker to the values of the entry they
// name or to the region that holds the byte they name.
TEST(MapPage, FindingsLinkToTheRegionsTheyConcern) {
  TiffBuilder file(Order::kLittle);
  // Tag 0 is a tag like any other (GPSVersionID is 0 in a GPS directory).
  file.Header(8)
      .Ifd(8, {E(0, 1, std::vector<uint64_t>(8, 2), 112), E(256, 3, {4}), E(270, 2, std::vector<uint64_t>(12, 'a'), 100)},
           8)
      .PadTo(120);
  MapFinding byTag{"error", "ascii-nul", "ImageDescription does not end in NUL", 8, 270};
  MapFinding byTagZero{"warning", "count", "tag 0 has 8 values", 8, 0};
  MapFinding byOffset{"warning", "gap", "bytes no directory claims", kNowhere, -1, 60};
  const Page page = MapOf(file.Build(), "x.tif", {byTag, byTagZero, byOffset});
  const std::string& html = page.html;
  const int directory = RowOf(html, "data-kind=\"directory\" data-start=\"8\"");
  const int values = RowOf(html, "data-kind=\"values\" data-start=\"100\"");
  const int valuesOfZero = RowOf(html, "data-kind=\"values\" data-start=\"112\" data-length=\"8\" "
                                       "data-directory=\"8\" data-tag=\"0\"");
  const int gap = RowOf(html, "data-kind=\"gap\" data-start=\"50\"");
  ASSERT_GE(directory, 0) << html;
  ASSERT_GE(values, 0);
  ASSERT_GE(valuesOfZero, 0);
  ASSERT_GE(gap, 0);
  EXPECT_EQ(LinkOf(html, "ifd at 8 visited before. quit."), directory);
  EXPECT_EQ(LinkOf(html, "warning #32: no NewSubfileType"), directory);
  EXPECT_EQ(LinkOf(html, "ImageDescription does not end in NUL"), values);
  EXPECT_EQ(LinkOf(html, "tag 0 has 8 values"), valuesOfZero);
  EXPECT_EQ(LinkOf(html, "bytes no directory claims"), gap);
  EXPECT_NE(html.find("<b>error</b> <code>ascii-nul</code>"), std::string::npos);
}

// A finding that names a byte links to the region that holds it, however
// many regions start after that one and end before the byte (values laid
// inside a longer array); a byte no region holds, past the end, links to
// nothing.
TEST(MapPage, AFindingLinksPastTheRegionsInsideTheOneThatHoldsItsByte) {
  TiffBuilder file(Order::kLittle);
  file.Header(8)
      .Ifd(8,
           {E(270, 2, std::vector<uint64_t>(40, 'a'), 100), E(271, 2, std::vector<uint64_t>(8, 'b'), 104),
            E(272, 2, std::vector<uint64_t>(8, 'c'), 116)},
           0)
      .PadTo(140);
  MapFinding inside{"warning", "inside", "a byte of the long array", kNowhere, -1, 130};
  MapFinding past{"warning", "past", "a byte past the end", kNowhere, -1, 5000};
  const Page page = MapOf(file.Build(), "x.tif", {inside, past});
  const int longArray = RowOf(page.html, "data-kind=\"values\" data-start=\"100\"");
  ASSERT_GE(longArray, 0) << page.html;
  ASSERT_GE(RowOf(page.html, "data-kind=\"values\" data-start=\"116\""), 0) << "a second array inside it";
  EXPECT_EQ(LinkOf(page.html, "a byte of the long array"), longArray);
  EXPECT_EQ(LinkOf(page.html, "a byte past the end"), -1);
}

// Another view can be told --map's walk: it sees the regions the page
// draws and is finished, with the walk's status, before the page is
// written.
TEST(MapPage, AViewToldTheWalkIsFinishedBeforeThePage) {
  ScratchDir dir;
  dir.Write("x.tif", testing_tiff::ExampleFile(Order::kBig));
  testing_tiff::WorkIn here(dir.Path(""));
  struct Told final : StructureView {
    void OnRegion(const Region&) override { ++regions; }
    void OnFinish(int exitStatus) override {
      status = exitStatus;
      Out().Flush();
      printedBefore = Out().Capturing()->size();
    }
    int regions = 0;
    int status = -1;
    size_t printedBefore = SIZE_MAX;
  } told;
  OutputCapture capture;
  const int status = MapFile("x.tif", &told);
  const std::string html = capture.Text();
  EXPECT_EQ(told.status, status);
  EXPECT_EQ(told.printedBefore, 0u) << "finished before the page";
  EXPECT_GT(told.regions, 0);
  EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_EQ(RowOf(html, "data-kind=\"header\" data-start=\"0\""), 0);
}

// ifdprobe --map runs the validator in the same walk: each of its findings
// is listed with its rule and links to the region it concerns, counted from
// the file's first byte (here 6 bytes before the header, which makes the
// file not well-formed), after the verdict.
TEST(MapPage, TheValidatorsFindingsLinkToTheirRegions) {
  // Two strips of 4 bytes, the second starting inside the first, and a
  // DateTime of the wrong form in its entry.
  TiffBuilder file(Order::kLittle, {'J', 'U', 'N', 'K', '!', '!'});
  file.Header(8)
      .Ifd(8,
           {E(256, 3, {4}), E(257, 3, {2}), E(258, 3, {8}), E(259, 3, {1}), E(262, 3, {1}),
            E(273, 4, {200, 202}, 160), E(278, 3, {1}), E(279, 4, {4, 4}, 168), E(282, 5, {72, 1}, 176),
            E(283, 5, {72, 1}, 184), E(306, 2, {'n', 'o', 'w', 0}, 0)},
           0)
      .PadTo(210);
  ScratchDir dir;
  dir.Write("x.tif", file.Build());
  testing_tiff::WorkIn here(dir.Path(""));
  OutputCapture capture;
  const char* argv[] = {"ifdprobe", "--map", "x.tif"};
  EXPECT_EQ(RunIfdprobe(3, argv), 0) << "the status is the text's";
  const std::string html = capture.Text();
  const int second = RowOf(html, "data-kind=\"image\" data-start=\"208\"");
  const int header = RowOf(html, "data-kind=\"header\" data-start=\"6\"");
  const int directory = RowOf(html, "data-kind=\"directory\" data-start=\"14\"");
  ASSERT_GE(header, 0) << html;
  ASSERT_GE(second, 0);
  ASSERT_GE(directory, 0);
  EXPECT_EQ(LinkOf(html, "<code>HEADER-PREFIX</code>"), header) << "byte 0 of the header is byte 6 of the file";
  EXPECT_EQ(LinkOf(html, "<code>DATA-OVERLAP</code> at ifd 8, tag 273 StripOffsets, byte 202:"), second)
      << "the strip that starts inside the one before it";
  EXPECT_EQ(LinkOf(html, "<code>DATETIME-FORM</code>"), directory) << "the 4 bytes of DateTime lie in its entry";
  const size_t verdict = html.find("<code>validate</code> not well-formed (3 errors, 0 warnings)</li>");
  EXPECT_LT(verdict, html.find("<code>HEADER-PREFIX</code>")) << "the verdict is listed first";
}

// The check of a file whose first directory is at 0 reads the header's
// mark as a count of 18,761 entries and fails to read each: the page lists
// the first of those findings, counts the rest, and still lists the
// validator's verdict.
TEST(MapPage, TheVerdictIsListedPastTheFindingsAPageLists) {
  ScratchDir dir;
  dir.Write("x.tif", {'I', 'I', 42, 0, 0, 0, 0, 0});
  testing_tiff::WorkIn here(dir.Path(""));
  OutputCapture capture;
  const char* argv[] = {"ifdprobe", "--map", "x.tif"};
  RunIfdprobe(3, argv);
  const std::string html = capture.Text();
  EXPECT_NE(html.find(" more, not listed.</p>"), std::string::npos) << "more findings than a page lists";
  EXPECT_NE(html.find("<code>validate</code> not well-formed ("), std::string::npos) << html.substr(0, 4000);
}

// The file's name reaches the page as text, never as markup: markup
// characters as references, control bytes and bytes of no UTF-8 sequence
// as \xHH, UTF-8 as it is. The page fetches nothing from anywhere.
TEST(MapPage, WhatComesFromOutsideIsEscaped) {
  const std::string name = "a<script>&\"'\\\x01\xff\xc3\xa9.tif";
  const Page page = MapOf(testing_tiff::ExampleFile(Order::kBig), name);
  const std::string shown = "a&lt;script&gt;&amp;&quot;&#39;\\\\\\x01\\xff\xc3\xa9.tif";
  EXPECT_NE(page.html.find("<title>Map of " + shown + "</title>"), std::string::npos) << page.html;
  EXPECT_NE(page.html.find("<h1>Map of " + shown + "</h1>"), std::string::npos);
  for (const char* outside : {"<script", "src=", "http:", "https:", "@import", "url("}) {
    EXPECT_EQ(page.html.find(outside), std::string::npos) << outside;
  }
  for (const char c : page.html) {
    ASSERT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "a control byte in the page";
  }
  EXPECT_EQ(page.html.rfind("</html>\n"), page.html.size() - 8);
}

// The option on the real program: the page on standard output, the exit
// status the text would give; messages, and nothing else, on standard error.
TEST(MapCommandLine, PageOnStandardOutputMessagesOnStandardError) {
  ScratchDir dir;
  const std::string example = dir.Write("x.tif", testing_tiff::ExampleFile(Order::kLittle));
  const std::string program = ShellWord(IFDPROBE_PATH);
  const auto run = [&](const std::string& arguments) {
    const std::string command = "cd " + ShellWord(dir.Path("")) + " && " + program + " " + arguments +
                                " 2>err >out; echo $?; printf '[%s]' \"$(cat err)\"; head -c 15 out";
    return testing_tiff::RunShell(command).text;
  };
  EXPECT_EQ(run("--map x.tif"), "1\n[]<!DOCTYPE html>") << "x.tif fails the check, as in the text";
  EXPECT_EQ(run("--map --validate x.tif"), "1\n[]<!DOCTYPE html>") << "the page holds the findings anyway";
  EXPECT_EQ(run("--map"), "2\n[usage: ifdprobe --map FILE]");
  EXPECT_EQ(run("--map x.tif x.tif"), "2\n[usage: ifdprobe --map FILE]");
  EXPECT_EQ(run("--map --json x.tif"), "2\n[usage: ifdprobe --map FILE]");
  EXPECT_EQ(run("--map missing.tif"), "2\n[ifdprobe: can't open missing.tif: No such file or directory]");
}

}  // namespace
