#pragma once
// The --json report of one file: an OutputFilter that takes what ifdprobe
// prints for the file, line by line as it is printed, and writes the file's
// JSON object from it. The report is made from the very lines the text mode
// prints, so the two cannot tell different stories; the bytes taken from
// the file come to it whole (see output_filter.h).
//
// Nothing is kept for longer than the line it comes from, but for the lines
// of one failed read and the warnings (a number and a text from a table of
// 33 each): the object is written as the run goes, so memory does not grow
// with the number of directories or entries. docs/ifdprobe-report.schema.json
// describes the object; ifdprobe(1) says what each member means.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/output_filter.h"
#include "dump/json_writer.h"

// What a file's run gives besides its text: its exit status, and whether
// the check of the first directory ran and what it returned.
struct FileOutcome {
  int exitStatus = 0;
  bool checked = false;
  int16_t checkStatus = 0;
};

class JsonReport final : public OutputFilter {
 public:
  // Writes the object of the file named fileName (as given on the command
  // line, so as the text names it) into *json, and calls spill(json)
  // whenever *json holds more than spillBytes, so that spill can pass it on
  // and clear it.
  using Spill = void (*)(std::string* json, void* context);
  JsonReport(std::string_view fileName, std::string* json, size_t spillBytes, Spill spill, void* context);

  void Take(std::string_view printed) override;
  void TakeFileBytes(FileBytesForm form, std::string_view bytes) override;

  // Ends the object, and its line, once the file's run is over.
  void Finish(const FileOutcome& outcome);

 private:
  // One printed line, with the bytes of the file it shows, if any.
  struct Line {
    std::string_view text;
    bool hasFileBytes;
    FileBytesForm form;
    std::string_view fileBytes;
  };
  enum class Phase {
    kName,         // before the first line, which holds the file's name
    kSearch,       // the header search and the header
    kChain,        // in a chain, between directories
    kDirectory,    // in a directory, between entries
    kValues,       // after an entry line: its value line, if it has one
    kAfterChain,   // a chain has ended
    kAfterBlank,   // an empty line after a chain's end
    kCheck,        // the check of the first directory
    kOver,         // the run ended before its walk did
  };
  // The entry whose value line may come next.
  struct PendingEntry {
    uint16_t type = 0;
    uint64_t count = 0;
  };

  void Feed(std::string_view text);
  bool TakeName();
  void OnLine(const Line& line);
  void OnSearchLine(std::string_view text);
  void OnChainLine(std::string_view text);
  void OnDirectoryLine(const Line& line);
  bool OnValueLine(const Line& line);
  void OnAfterChainLine(std::string_view text);
  void OnAfterBlankLine(std::string_view text);
  void OnCheckLine(std::string_view text);
  // Keeps endLine as the walk's end, with the lines that led to it, and
  // goes on in phase `next`.
  void EndWalk(std::string_view endLine, Phase next);

  bool IsWarning(std::string_view text);
  void AddToTrail(std::string_view text);
  void WriteHeader();
  void StartChain();
  void CloseDirectory();
  void EndChain(std::string_view endLine);
  void EndWalk(bool normal);
  void CloseEntry();
  // Each line as an element of the open array.
  void WriteLines(const std::vector<std::string>& lines);
  // The same, leaving out warning lines: they are among the warnings.
  void WriteFailureLines(const std::vector<std::string>& lines);
  void SpillIfFull();

  std::string_view fileName_;
  std::string* json_;
  JsonWriter out_;
  size_t spillBytes_;
  Spill spill_;
  void* spillContext_;

  Phase phase_ = Phase::kName;
  std::string line_;        // the line being put together
  bool lineHasFileBytes_ = false;
  FileBytesForm lineForm_ = FileBytesForm::kText;
  std::string lineFileBytes_;

  // The header as its lines give it.
  bool opened_ = false;
  bool headerWritten_ = false;
  bool hasTiffStart_ = false, hasWord_ = false, hasOrder_ = false, hasVersion_ = false, hasIfdOffset_ = false;
  uint64_t tiffStart_ = 0, ifdOffset_ = 0;
  int64_t version_ = 0;
  // A BigTIFF header's offset size; once it is read, positions and counts
  // are 64-bit numbers.
  bool hasOffsetSize_ = false;
  uint64_t offsetSize_ = 0;
  uint64_t maxPosition_ = UINT32_MAX;
  std::string word_, order_;

  // The first line's start: "FILE: ", or that of a line saying the file
  // cannot be opened or read.
  std::string_view namePrefix_;
  bool nameTaken_ = false;  // the name is matched; the rest is read line by line
  PendingEntry entry_;
  bool chainOpen_ = false;
  bool directoriesOpen_ = false;  // the open chain's list of directories
  bool directoryOpen_ = false;

  // Lines of a failed read, waiting for the line that ends what failed.
  std::vector<std::string> trail_;
  // How the walk ended: its last line, and the lines of the failure that
  // ended it when it did not end normally.
  std::string walkEnd_;
  bool walkEnded_ = false;
  std::vector<std::string> walkFailure_;
  bool failureLinesOpen_ = false;

  // Warnings as their number and the index of their text in warningTexts_;
  // the texts come from a table, so few differ.
  struct Warning {
    uint32_t number;
    int32_t text;  // -1: printed without a text
  };
  std::vector<Warning> warnings_;
  std::vector<std::string> warningTexts_;
  std::string lastCheckLine_;
  bool checkPrinted_ = false;
};
