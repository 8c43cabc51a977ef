#pragma once
// The --json report of one file: a view that writes the file's JSON object
// from the model's records as the walk hands them over, member by member,
// so that memory does not grow with the number of directories or entries:
// only the lines of one failed read and the warnings (a number each) wait
// for the end. docs/ifdprobe-report.schema.json describes the object;
// ifdprobe(1) says what each member means. Lines that the text prints (a
// failed read, a walk's end) are written as the text prints them, made by
// the same formatting (FormatProblem, FormatEnd).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/structure_model.h"
#include "dump/json_writer.h"

struct Validation;

class JsonView final : public StructureView {
 public:
  // Writes the object of the file named fileName (as given on the command
  // line) into *json, and calls spill(json) whenever *json holds more than
  // spillBytes, so that spill can pass it on and clear it.
  using Spill = void (*)(std::string* json, void* context);
  JsonView(std::string_view fileName, std::string* json, size_t spillBytes, Spill spill, void* context);
  ~JsonView() override;

  void OnOpenFailure(std::string_view line) override;
  // The header is written once its first directory's position is known,
  // or when the walk ends before that.
  void OnSearch(const HeaderRecord& header) override {
    opened_ = true;
    header_ = header;
  }
  void OnHeader(const HeaderRecord& header) override {
    header_ = header;
    headerRead_ = true;
  }
  void OnFirstIfd(const HeaderRecord& header) override;
  void OnChain(const ChainRecord& chain) override;
  void OnDirectory(const DirectoryRecord& directory) override;
  void OnEntry(const EntryRecord& entry) override;
  void OnNext(const NextRecord& next) override;
  void OnChainEnd(const EndRecord& end) override;
  void OnWalkEnd(const EndRecord& end) override;
  void OnProblem(const Problem& problem) override;
  void OnCheckStart() override { checking_ = true; }
  void OnCheckEnd(int16_t status) override;
  // Ends the object, and its line.
  void OnFinish(int exitStatus) override;

  // --validate: the findings and the verdict, written as a member of their
  // own when the object is ended.
  void SetValidation(Validation validation);

 private:
  // A line as printed, without its line end.
  struct Line {
    std::string text;
    bool warning;
  };

  void WriteHeader();
  void WriteValues(const EntryRecord& entry);
  void CloseDirectory();
  // Keeps the walk's end: its line, after the lines of the failure before it.
  void KeepEnd(const EndRecord& end);
  void CloseWalk(bool normal);
  // Lines, leaving out warnings: they are among the warnings.
  void WriteFailureLines(const std::vector<Line>& lines);
  void SpillIfFull();
  void WriteValidation();

  std::string* json_;
  JsonWriter out_;
  size_t spillBytes_;
  Spill spill_;
  void* spillContext_;

  HeaderRecord header_;
  bool opened_ = false, headerRead_ = false, firstIfdRead_ = false;
  bool headerWritten_ = false;
  bool chainOpen_ = false;
  bool directoriesOpen_ = false;  // the open chain's list of directories
  bool directoryOpen_ = false;
  bool walkClosed_ = false;
  bool checking_ = false;

  // Lines of a failed read, waiting for the end they lead to; warnings
  // among them are kept as warnings too.
  std::vector<Line> trail_;
  std::string walkEnd_;
  bool hasWalkEnd_ = false;
  std::vector<Line> walkFailure_;

  std::vector<uint16_t> warnings_;  // status codes, in the order raised
  std::string lastCheckLine_;
  bool checkPrinted_ = false;
  bool checked_ = false;
  int16_t checkStatus_ = 0;
  std::unique_ptr<Validation> validation_;
};
