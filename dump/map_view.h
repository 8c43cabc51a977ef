#pragma once
// ifdprobe --map: the view that draws where every byte of a file belongs,
// as one self-contained HTML page (inline SVG and CSS, nothing fetched,
// no script). It keeps the regions the walk tells (dump/map_layout.h lays
// them out) with what names them, and the lines the walk and the check
// raise as findings; when the run is over it writes the page to Out():
//
//   - a band of the file to scale, bytes left to right, with whatever is
//     claimed past the end of the file to the right of it;
//   - a band of the structure at its own scale, every item in file order,
//     each as wide as the logarithm of its length, so that a directory of
//     a few bytes stays visible beside gigabytes of image data;
//   - the findings (the walk's, the check's and those handed in), each
//     linked to the region it concerns;
//   - a table of every item in file order, which each drawn item links to.
//
// Each item names itself on hover (an SVG title) and has the colour of its
// kind, shown in a legend. Everything taken from the file or the command
// line is escaped for HTML.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/problems.h"
#include "common/structure_model.h"
#include "dump/map_layout.h"

// Something said about the file, listed under the picture and linked to
// the region it concerns. The walk's and the check's lines come as
// findings; another checker (the validator, under --map) hands its own
// with AddFinding: a finding that names a directory and a tag links to that
// entry's values where they are drawn alone, else to what holds the byte it
// names (of two, the one that starts last; a position from the header is a
// file offset once the header's start is added), else to its directory's
// table.
struct MapFinding {
  std::string severity;  // "error", "warning" or "info"
  std::string id;        // a short name of the rule or the step that found it
  std::string text;
  uint64_t directory = kNowhere;  // the position of the directory it concerns
  int32_t tag = -1;               // the entry's tag in that directory; -1 for none
  uint64_t offset = kNowhere;     // the file offset of the byte it concerns
};

// A region's kind as the page's table names it in a row's data-kind:
// "prefix", "header", "directory", "values" or "image".
std::string_view MapKindName(RegionKind kind);

class MapView final : public StructureView {
 public:
  // fileName as given on the command line: the page names the file by it.
  explicit MapView(std::string_view fileName) : name_(fileName) {}

  bool WantsImageData() const override { return true; }
  void OnSearch(const HeaderRecord& header) override { header_ = header; }
  void OnHeader(const HeaderRecord& header) override {
    header_ = header;
    headerRead_ = true;
  }
  void OnFirstIfd(const HeaderRecord& header) override { header_ = header; }
  void OnChain(const ChainRecord& chain) override;
  void OnDirectory(const DirectoryRecord& directory) override;
  void OnEntry(const EntryRecord& entry) override;
  void OnNext(const NextRecord& next) override { target_ = next.offset; }
  void OnChainEnd(const EndRecord& end) override { AddEnd(end); }
  void OnWalkEnd(const EndRecord& end) override {
    if (!end.chainEnd) AddEnd(end);
  }
  void OnRegion(const Region& region) override;
  void OnProblem(const Problem& problem) override;
  void OnCheckStart() override { checking_ = true; }
  // Lays the regions out and writes the page.
  void OnFinish(int exitStatus) override;

  // A finding to list and link, before OnFinish. The first limits::
  // kMapFindingsShown are listed; the rest are counted.
  void AddFinding(MapFinding finding);
  // Whether AddFinding would list another finding rather than count it: one
  // past the list need not be put into words first.
  bool ListsAnother() const { return findings_.size() < limits::kMapFindingsShown; }
  // Another checker's verdict on the whole file, before OnFinish: listed
  // where it comes, however many findings came before it (the check of a
  // damaged file can raise a failed read for each of thousands of entries).
  void AddVerdict(MapFinding verdict) { findings_.push_back(std::move(verdict)); }

  // What the layout made of the regions told (tests).
  const RegionMap& Layout() const { return map_; }

 private:
  // An array that locates strips or tiles, as the directory's entry gives it.
  struct ImageArray {
    uint16_t type = 0;
    uint64_t count = 0;
  };

  void AddEnd(const EndRecord& end);
  void WritePage(int exitStatus);
  void WriteSummary();
  void WriteScaleBand();
  void WriteStructureBand();
  void WriteFindings();
  void WriteTable();
  // Item i drawn on a band ('a': to scale, 'b': the structure), linked to
  // its row and titled with what it is.
  struct Box {
    double x, y, width, height;
  };
  void WriteItem(size_t i, char band, const Box& box) const;
  // The item a finding is linked to, or -1.
  int64_t TargetOf(const MapFinding& finding) const;
  // What an item is, in words: its title and its row's description.
  std::string Describe(const MapItem& item) const;
  std::string DescribeRegion(const MapRegion& region) const;
  std::string DirectoryName(DirectoryKind kind, uint64_t position) const;

  std::string name_;
  HeaderRecord header_;
  bool headerRead_ = false;
  bool checking_ = false;

  DirectoryKind chainKind_ = DirectoryKind::kChain;  // of the chain being walked
  uint64_t target_ = 0;                              // where the chain went last
  bool inDirectory_ = false;
  DirectoryRecord directory_{};  // the directory being walked
  uint64_t directories_ = 0;
  bool hasEntry_ = false;
  EntryRecord entry_{};           // the last entry
  ImageArray imageArrays_[2];     // StripOffsets, TileOffsets of the directory
  uint16_t imageTag_ = 0;         // the strips or tiles being told, and how many so far
  uint64_t imageDirectory_ = kNowhere;
  uint64_t imageIndex_ = 0;

  uint64_t told_[5] = {};  // regions of each kind
  uint64_t outside_ = 0;   // regions that do not lie wholly in the file
  RegionMap map_;

  std::vector<std::string> described_;  // what each laid-out item is, in words
  std::vector<uint64_t> reachBefore_;   // the furthest end of the items up to each, overlaps aside

  std::vector<MapFinding> findings_;
  uint64_t findingsDropped_ = 0;
};
