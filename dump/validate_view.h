#pragma once
// ifdprobe --validate: a view of the model that checks the file as the walk
// hands it over (--full's walk: every directory of the tree, BigTIFF too,
// with the strips and tiles of every image and all the values of the
// entries it reads) against TIFF 6.0 and its common extensions, and gives
// findings and a verdict. The rules are in validation_rules.h; what each
// checks and why is in docs/validation.md.
//
// Memory stays flat in the number of directories and entries: a directory's
// fields are kept until its end only, findings are kept up to a number per
// rule (the rest counted), and the byte claims of the overlap check are
// kept within a bound that grows with the file's size.

#include <bitset>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/structure_model.h"
#include "common/visited_offsets.h"
#include "dump/byte_claims.h"
#include "dump/validation_rules.h"

// One finding: the rule, where it is (the directory, the entry's tag, the
// bytes concerned, as positions counted from the header's first byte, as
// every position ifdprobe prints), and what was found.
struct Finding {
  Rule rule;
  uint64_t directory = kNowhere;  // the directory's position
  DirectoryKind kind = DirectoryKind::kChain;
  int32_t tag = -1;              // the entry's tag, or -1
  uint64_t pos = kNowhere;       // the first byte concerned
  uint64_t length = 0;           // bytes concerned from pos (0: a place only)
  bool inHeader = false;         // what it concerns lies in the header
  std::string text;
};

enum class Verdict : uint8_t { kValid, kNotValid, kNotWellFormed };

struct Validation {
  std::vector<Finding> findings;  // in the order found; beyond the bound per rule, counted only
  uint64_t errors = 0;
  uint64_t warnings = 0;
  uint64_t infos = 0;
  Verdict verdict = Verdict::kValid;
};

// The verdict's words: "valid", "well-formed, not valid", "not well-formed".
std::string_view VerdictName(Verdict verdict);

// The text of WHERE for a finding: "header", "ifd 8", "Exif ifd 7210, tag
// 33434 ExposureTime, byte 7212", ...
std::string FindingPlace(const Finding& finding);

// The verdict with the counts unless the file is valid: "valid",
// "well-formed, not valid (4 errors, 1 warning)", ...
std::string VerdictText(const Validation& validation);

// Prints each finding as "FILE: SEVERITY ID at WHERE: TEXT (SOURCE)" and the
// verdict line "FILE: VERDICT", with the counts unless the file is valid.
void PrintValidation(std::string_view fileName, const Validation& validation);

class ValidateView final : public StructureView {
 public:
  ValidateView();
  ~ValidateView() override;

  bool WantsImageData() const override { return true; }
  uint64_t ValuesWanted(const EntryRecord& entry) const override;
  void OnValues(const EntryRecord& entry, uint64_t first, const unsigned char* values, uint32_t count) override;

  void OnFile(std::string_view name) override;
  void OnOpenFailure(std::string_view line) override { openFailure_ = line; }
  // The line that says why the file cannot be read, with its line end.
  const std::string& OpenFailure() const { return openFailure_; }
  void OnSearch(const HeaderRecord& header) override;
  void OnHeader(const HeaderRecord& header) override;
  void OnFirstIfd(const HeaderRecord& header) override;
  void OnChain(const ChainRecord& chain) override;
  void OnDirectory(const DirectoryRecord& directory) override;
  void OnEntry(const EntryRecord& entry) override;
  void OnNext(const NextRecord& next) override;
  void OnChainEnd(const EndRecord& end) override;
  void OnWalkEnd(const EndRecord& end) override;
  void OnRegion(const Region& region) override;

  // After the walk: the overlaps, and the verdict. readFailed: the system
  // failed a read of the file, so the findings are incomplete.
  const Validation& Finish(bool readFailed);
  const Validation& Result() const { return result_; }
  Validation TakeResult() { return std::move(result_); }

  struct Directory;  // what is kept of the directory being walked

 private:
  void Add(Finding finding);
  void FinishEntry();
  // entriesComplete: the directory's entries were all read, so its image
  // can be checked.
  void FinishDirectory(bool entriesComplete);
  void WalkLimit();
  // f: the finding placed where the walk stopped.
  void WalkStopped(const EndRecord& end, Finding f);
  void CheckImage();
  void CheckSegment(const Region& region);
  uint32_t DirectoryNumber();
  void Claim(const Region& region, ClaimKind kind);
  void ReportOverlap(const ::Claim& later, const ::Claim& earlier);
  std::string DescribeClaim(const ::Claim& claim) const;
  Finding At(Rule rule, int32_t tag = -1, uint64_t pos = kNowhere, uint64_t length = 0) const;
  uint64_t Position(uint64_t fileOffset) const { return fileOffset - tiffStart_; }

  std::string openFailure_;
  Validation result_;
  std::vector<uint32_t> shown_;  // findings shown of each rule
  std::vector<uint64_t> cut_;    // findings counted but not shown, of each rule

  uint64_t fileSize_ = 0;
  uint64_t tiffStart_ = 0;
  bool bigTiff_ = false;
  bool walkNormal_ = true;
  bool structureError_ = false;
  bool claimsFull_ = false;
  bool valuesCut_ = false;

  // How the chain being walked was reached, and where its next directory
  // was found: the place of a loop or of a directory outside the file.
  ChainRecord chain_;
  bool chainStarted_ = false;
  uint64_t chainDirectory_ = kNowhere;  // the directory of the chain finished last
  DirectoryKind chainDirectoryKind_ = DirectoryKind::kChain;
  uint64_t nextFieldPos_ = kNowhere;    // where its next position was read
  uint64_t nextTarget_ = 0;             // and what it was

  // The directories walked from the entry that gave the chain being
  // walked (every chain of a SubIFDs entry's positions): libtiff links a
  // SubIFDs entry's directories by their next positions as well, so each
  // position after the first is reached twice, and that is no loop.
  uint64_t groupHolder_ = kNowhere;
  uint16_t groupTag_ = 0;
  WideVisitedOffsets groupVisited_;

  std::unique_ptr<Directory> dir_;
  // Positions (with their kind in the top byte) of the directories that own
  // claims, by the number a claim gives them.
  std::deque<uint64_t> directories_;
  std::deque<DirectoryKind> directoryKinds_;
  ByteClaims claims_;
};
