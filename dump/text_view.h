#pragma once
// ifdprobe's text: the view that prints the model's records as the lines
// the manual page describes, as the walk hands them over.

#include <cstdint>

#include "common/structure_model.h"

class TextView final : public StructureView {
 public:
  // "FILE:", or the line that says the file cannot be read.
  void OnFile(std::string_view name) override;
  void OnOpenFailure(std::string_view line) override;
  // The search's two lines, the header's and the first position's.
  void OnSearch(const HeaderRecord& header) override;
  void OnHeader(const HeaderRecord& header) override;
  void OnFirstIfd(const HeaderRecord& header) override;
  // The line that introduces a chain reached from an entry.
  void OnChain(const ChainRecord& chain) override;
  // "Entries =", each entry with its values, "next ifd at".
  void OnDirectory(const DirectoryRecord& directory) override;
  void OnEntry(const EntryRecord& entry) override;
  void OnNext(const NextRecord& next) override;
  // The line of each end, and of each problem, as met.
  void OnChainEnd(const EndRecord& end) override;
  void OnWalkEnd(const EndRecord& end) override;
  void OnProblem(const Problem& problem) override;
  // The two empty lines before the check.
  void OnCheckStart() override;
};

// The line an entry shows in place of its values (a type without a printed
// form, a type not known, values outside the file), with its line end, in
// line (at least kProblemLineBytes); 0 for an entry that shows its values
// or nothing.
size_t FormatInstead(const EntryRecord& entry, char* line);

// Prints the value line of `count` values of `type` held in host order in
// values (at most 100 bytes); full as for an entry of the --full mode, which
// writes bytes as 0x.. and ends a list with the number of values it left
// out (leftOut) when there are any.
void PrintValueLine(uint16_t type, const unsigned char* values, uint16_t count, bool full = false,
                    uint64_t leftOut = 0);
