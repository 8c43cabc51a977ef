#pragma once
// A view that keeps the whole model of a file in memory: every directory
// with its entries, every region and every problem, with the header and how
// the walk ended. For tests, fuzzing and small files; a view of a file of
// millions of directories keeps only what it needs instead.

#include <cstdint>
#include <optional>
#include <vector>

#include "common/structure_model.h"

struct RecordedDirectory {
  DirectoryRecord directory;
  ChainRecord chain;  // how the chain it is in was reached
  std::vector<EntryRecord> entries;
  std::optional<NextRecord> next;
};

class StructureRecorder final : public StructureView {
 public:
  bool WantsImageData() const override { return true; }
  void OnSearch(const HeaderRecord& h) override { header = h; }
  void OnHeader(const HeaderRecord& h) override { header = h; }
  void OnFirstIfd(const HeaderRecord& h) override { header = h; }
  void OnChain(const ChainRecord& c) override { chain_ = c; ++chains; }
  void OnDirectory(const DirectoryRecord& d) override { directories.push_back({d, chain_, {}, {}}); }
  void OnEntry(const EntryRecord& e) override { directories.back().entries.push_back(e); }
  void OnNext(const NextRecord& n) override { directories.back().next = n; }
  void OnChainEnd(const EndRecord& e) override { chainEnds.push_back(e); }
  void OnWalkEnd(const EndRecord& e) override { walkEnd = e; }
  void OnRegion(const Region& r) override { regions.push_back(r); }
  void OnProblem(const Problem& p) override { problems.push_back(p); }
  void OnCheckEnd(int16_t status) override { checkStatus = status; }

  HeaderRecord header;
  int chains = 0;
  std::vector<RecordedDirectory> directories;
  std::vector<EndRecord> chainEnds;
  std::optional<EndRecord> walkEnd;
  std::vector<Region> regions;
  std::vector<Problem> problems;
  std::optional<int16_t> checkStatus;

 private:
  ChainRecord chain_;
};
