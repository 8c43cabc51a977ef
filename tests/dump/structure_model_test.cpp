// The model the walk fills, as a view that keeps all of it sees it: the
// regions of the file, the records of how directories were reached, and
// the problems with the place they were met.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/output.h"
#include "common/structure_recorder.h"
#include "dump/ifdprobe_driver.h"
#include "support/scratch_dir.h"
#include "support/tiff_builder.h"

namespace {

using testing_tiff::E;
using testing_tiff::Order;
using testing_tiff::ScratchDir;
using testing_tiff::TiffBuilder;

struct Recorded {
  StructureRecorder model;
  int status;
  std::string printed;  // nothing: a view that prints nothing leaves the output alone
};

void Record(const std::vector<uint8_t>& bytes, bool full, Recorded* run) {
  ScratchDir dir;
  const std::string path = dir.Write("x.tif", bytes);
  OutputCapture capture;
  run->status = ProbeFile(path.c_str(), full, run->model);
  run->printed = capture.Text();
}

struct RegionRow {
  RegionKind kind;
  uint64_t start, length;
  uint16_t tag;
  bool inFile;
};

std::vector<RegionRow> Rows(const std::vector<Region>& regions) {
  std::vector<RegionRow> rows;
  for (const Region& r : regions) rows.push_back({r.kind, r.start, r.length, r.tag, r.inFile});
  return rows;
}

bool operator==(const RegionRow& a, const RegionRow& b) {
  return a.kind == b.kind && a.start == b.start && a.length == b.length && a.tag == b.tag && a.inFile == b.inFile;
}

std::ostream& operator<<(std::ostream& os, const RegionRow& r) {
  return os << RegionKindName(r.kind) << " at " << r.start << " +" << r.length << " tag " << r.tag
            << (r.inFile ? "" : " outside");
}

// Every kind of region, in file offsets, in the order the walk meets them,
// in both byte orders: the bytes before the header, the header, the
// directory's table, values that do not fit their field, and the strips,
// the last of which runs past the end of the file.
TEST(StructureModel, RegionsOfAFile) {
  for (const Order order : {Order::kLittle, Order::kBig}) {
    SCOPED_TRACE(order == Order::kLittle ? "little-endian" : "big-endian");
    TiffBuilder file(order, {'J', 'U', 'N', 'K'});
    file.Header(8)
        .Ifd(8,
             {E(256, 3, {4}), E(257, 3, {2}), E(273, 4, {200, 210}, 100), E(279, 3, {10, 12}),
              E(282, 5, {72, 1}, 120)},
             0)
        .PadTo(215);
    Recorded run;
    Record(file.Build(), false, &run);
    EXPECT_EQ(run.printed, "");
    const std::vector<RegionRow> expected = {
        {RegionKind::kPrefix, 0, 4, 0, true},      {RegionKind::kHeader, 4, 8, 0, true},
        {RegionKind::kDirectory, 12, 66, 0, true}, {RegionKind::kValues, 104, 8, 273, true},
        {RegionKind::kValues, 124, 8, 282, true},  {RegionKind::kImage, 204, 10, 273, true},
        {RegionKind::kImage, 214, 12, 273, false},
    };
    EXPECT_EQ(Rows(run.model.regions), expected);
    for (const Region& r : run.model.regions) {
      EXPECT_EQ(r.directory, r.kind == RegionKind::kPrefix || r.kind == RegionKind::kHeader ? kNowhere : 8u);
    }
    ASSERT_EQ(run.model.directories.size(), 1u);
    const RecordedDirectory& ifd = run.model.directories[0];
    EXPECT_EQ(ifd.directory.offset, 8u);
    ASSERT_EQ(ifd.entries.size(), 5u);
    // Raw fields as they lie, values decoded into host order.
    const EntryRecord& offsets = ifd.entries[2];
    EXPECT_FALSE(offsets.valuesInField);
    EXPECT_EQ(offsets.valuesAt, 100u);
    EXPECT_EQ(offsets.field[order == Order::kLittle ? 0 : 3], 100);
    uint32_t second;
    std::memcpy(&second, offsets.values + 4, 4);
    EXPECT_EQ(second, 210u);
    EXPECT_TRUE(ifd.entries[3].valuesInField);
    ASSERT_TRUE(ifd.next.has_value());
    EXPECT_EQ(ifd.next->offset, 0u);
    ASSERT_TRUE(run.model.walkEnd.has_value());
    EXPECT_EQ(run.model.walkEnd->kind, EndKind::kIfdAtZero);
    EXPECT_TRUE(run.model.walkEnd->normal);
  }
}

// A BigTIFF header takes 16 bytes; values beyond the end of the file are a
// region outside it, shown with a note (--full) rather than read.
TEST(StructureModel, BigTiffHeaderAndValuesOutsideTheFile) {
  TiffBuilder file(Order::kLittle);
  file.BigHeader(16).BigIfd(16, {E(270, 2, std::vector<uint64_t>(40, 'a'), 5000)}, 0);
  std::vector<uint8_t> bytes = file.Build();
  bytes.resize(60);  // the values are cut off
  Recorded run;
  Record(bytes, true, &run);
  const std::vector<RegionRow> expected = {
      {RegionKind::kHeader, 0, 16, 0, true},
      {RegionKind::kDirectory, 16, 8 + 20 + 8, 0, true},
      {RegionKind::kValues, 5000, 40, 270, false},
  };
  EXPECT_EQ(Rows(run.model.regions), expected);
  ASSERT_EQ(run.model.directories.size(), 1u);
  EXPECT_TRUE(run.model.directories[0].directory.bigTiff);
  EXPECT_EQ(run.model.directories[0].entries[0].shown, ShownValues::kOutside);
}

// A chain that points past the end of the file claims there the bytes of
// the count it could not read, as a directory region outside the file.
TEST(StructureModel, AChainPointingPastTheEndClaimsTheCount) {
  TiffBuilder classic(Order::kBig), big(Order::kLittle);
  classic.Header(8).Ifd(8, {E(256, 3, {1})}, 5000);
  big.BigHeader(16).BigIfd(16, {E(256, 3, {1})}, 9000);
  for (const bool bigTiff : {false, true}) {
    Recorded run;
    Record((bigTiff ? big : classic).Build(), true, &run);
    const std::vector<RegionRow> expected =
        bigTiff ? std::vector<RegionRow>{{RegionKind::kHeader, 0, 16, 0, true},
                                         {RegionKind::kDirectory, 16, 8 + 20 + 8, 0, true},
                                         {RegionKind::kDirectory, 9000, 8, 0, false}}
                : std::vector<RegionRow>{{RegionKind::kHeader, 0, 8, 0, true},
                                         {RegionKind::kDirectory, 8, 2 + 12 + 4, 0, true},
                                         {RegionKind::kDirectory, 5000, 2, 0, false}};
    EXPECT_EQ(Rows(run.model.regions), expected);
    EXPECT_EQ(run.model.regions.back().directory, bigTiff ? 9000u : 5000u);
    EXPECT_EQ(run.model.directories.size(), 1u);
    ASSERT_TRUE(run.model.walkEnd.has_value());
    EXPECT_EQ(run.model.walkEnd->kind, EndKind::kCannotReadCount);
  }
}

// How each directory was reached: the chain from the header, and (--full)
// the Exif directory an entry of the first one points to.
TEST(StructureModel, DirectoriesKnowHowTheyWereReached) {
  TiffBuilder file(Order::kBig);
  file.Header(8).Ifd(8, {E(256, 3, {1}), E(34665, 4, {100})}, 0).Ifd(100, {E(36864, 7, {'0', '2', '3', '0'})}, 0);
  Recorded run;
  Record(file.Build(), true, &run);
  ASSERT_EQ(run.model.directories.size(), 2u);
  EXPECT_EQ(run.model.directories[0].chain.kind, DirectoryKind::kChain);
  const ChainRecord& exif = run.model.directories[1].chain;
  EXPECT_EQ(exif.kind, DirectoryKind::kExif);
  EXPECT_EQ(exif.at, 100u);
  EXPECT_EQ(exif.tag, 34665u);
  EXPECT_EQ(exif.holder, 8u);
  EXPECT_EQ(run.model.directories[1].directory.kind, DirectoryKind::kExif);
  EXPECT_EQ(run.model.chainEnds.size(), 2u);
}

// A problem comes with the place it was met: the directory, and the entry
// being read. In a big-endian file the default mode refuses an entry of a
// type it does not know while reading it.
TEST(StructureModel, ProblemsKnowWhereTheyWereMet) {
  TiffBuilder file(Order::kBig);
  file.Header(8).Ifd(8, {E(256, 3, {1}), E(257, 9, {1})}, 0);
  Recorded run;
  Record(file.Build(), false, &run);
  ASSERT_FALSE(run.model.problems.empty());
  for (const Problem& problem : run.model.problems) {
    EXPECT_EQ(problem.place.directory, 8u);
    EXPECT_EQ(problem.place.entry, 22u);
  }
  EXPECT_EQ(run.model.problems.front().kind, ProblemKind::kSizeRefused);
  EXPECT_EQ(run.model.problems.front().numbers[0], 9u);
  ASSERT_TRUE(run.model.walkEnd.has_value());
  EXPECT_EQ(run.model.walkEnd->kind, EndKind::kCannotReadEntry);
  EXPECT_FALSE(run.model.walkEnd->normal);
  EXPECT_EQ(run.status, 1);
}

}  // namespace
