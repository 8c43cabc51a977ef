#pragma once
// What the fuzz target holds the views of a run to: a view of the model
// that checks each record against the file as it comes (every region lies
// in the file exactly when it says so, and where its record puts it), and
// writes down the counts and positions each record gives, as the text and
// the JSON report must show them, in order. After the run, both outputs
// must hold all of them, in the walk's order. Each read that delivered
// nothing must have been one outside the file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/structure_model.h"

class ModelOracle final : public StructureView {
 public:
  ModelOracle(std::span<const uint8_t> file, bool full) : file_(file), full_(full) {}

  bool WantsImageData() const override { return true; }
  void OnSearch(const HeaderRecord& header) override;
  void OnFirstIfd(const HeaderRecord& header) override;
  void OnDirectory(const DirectoryRecord& directory) override;
  void OnEntry(const EntryRecord& entry) override;
  void OnNext(const NextRecord& next) override;
  void OnChainEnd(const EndRecord& end) override;
  void OnWalkEnd(const EndRecord& end) override;
  void OnRegion(const Region& region) override;
  void OnProblem(const Problem& problem) override;
  void OnFinish(int exitStatus) override;

  // Aborts, naming what is missing, unless text and json show every count
  // and position the records gave, in the order given.
  void CheckViews(std::string_view text, std::string_view json) const;
  // Aborts, naming what is missing, unless the map's page drawn from the
  // same walk has a row for every region told: of its kind, where it
  // starts and as long as it is. A page that draws small regions in groups,
  // or a walk that told more regions than a page draws, is not held to it.
  // Returns the number of rows of the page's table.
  size_t CheckPage(std::string_view page) const;

 private:
  void Expect(std::string text, std::string json);

  std::span<const uint8_t> file_;
  bool full_;
  uint32_t tiffStart_ = 0;
  bool bigTiff_ = false;
  uint64_t directory_ = 0;
  uint16_t lastTag_ = 0;
  uint64_t lastValuesAt_ = 0;
  bool lastInField_ = true;
  ProblemKind lastProblem_ = ProblemKind::kWarning;
  std::vector<std::string> text_, json_;  // pieces each output must hold, in order
  // What a row of the page's table says of its item.
  struct PageRow {
    std::string_view kind;  // as the page names it (MapKindName)
    uint64_t start = 0;
    uint64_t length = 0;
    auto operator<=>(const PageRow&) const = default;
  };
  std::vector<PageRow> rows_;  // what the page's row of each region says, up to a page's worth
  bool tooManyRows_ = false;
};
