#pragma once
// ifdprobe --json in tests: runs the driver in-process on files built by a
// test, and hands the reports to tests/support/report_check.py, which
// validates them against docs/ifdprobe-report.schema.json with
// python3-jsonschema and holds each against the text and exit status of the
// same file's run in the default mode.

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common/output.h"
#include "dump/ifdprobe_driver.h"
#include "dump/json_writer.h"
#include "support/probe_run.h"
#include "support/scratch_dir.h"
#include "support/shell_command.h"

namespace testing_tiff {

// Output with the scratch folder's path removed both as the text names a
// file and as --json writes the name (each byte outside printable ASCII
// escaped), so that the file shows as "x.tif" wherever the folder lies and
// whatever letters its path holds.
inline std::string WithoutScratchPath(const ScratchDir& dir, const std::string& output) {
  std::string quoted;
  JsonWriter(&quoted).Bytes(dir.Prefix());
  return ScratchDir::Without(dir.Relative(output), quoted.substr(1, quoted.size() - 2));
}

// Runs `ifdprobe --json [option] x.tif` on bytes, like Probe; the text holds
// the report's line, with the scratch folder's path removed.
inline ProbeRun ProbeJson(const std::vector<uint8_t>& bytes, const char* option = nullptr) {
  ScratchDir dir;
  const std::string path = dir.Write("x.tif", bytes);
  OutputCapture capture;
  std::vector<const char*> argv = {"ifdprobe", "--json"};
  if (option != nullptr) argv.push_back(option);
  argv.push_back(path.c_str());
  const int status = RunIfdprobe(static_cast<int>(argv.size()), argv.data());
  return {status, WithoutScratchPath(dir, capture.Text())};
}

// Collects reports, with the text and status they must agree with, and runs
// the checker over them all at once.
class ReportChecker {
 public:
  // Reports (JSON lines) checked against the schema only.
  void Add(const std::string& jsonLines) { Write(jsonLines, nullptr); }
  // One report, also held against the text run of the same file, made with
  // textOption (nullptr for the default mode, or "--full").
  void Add(const std::string& jsonLine, const ProbeRun& textRun, const char* textOption = nullptr) {
    Write(jsonLine, &textRun);
    if (textOption != nullptr && std::string(textOption) == "--full") {
      std::ofstream(dir_.Path(std::to_string(count_) + ".full"));
    }
  }

  // What the checker found, one problem a line; empty when all is well.
  // *available is false when python3-jsonschema is not installed.
  std::string Problems(bool* available) const {
    const ShellResult run = RunShell("/usr/bin/python3 " +
                                     ShellWord(std::string(SOURCE_DIR) + "/tests/support/report_check.py") + " " +
                                     ShellWord(dir_.Path("")) + " 2>&1");
    *available = run.text.find("python3-jsonschema is needed") == std::string::npos;
    if (!*available) return "";
    if (run.status != 0 && (run.status == -1 || run.text.empty())) return "the checker failed: " + run.text;
    return run.text;
  }

 private:
  void Write(const std::string& json, const ProbeRun* textRun) {
    const std::string name = std::to_string(++count_);
    std::ofstream(dir_.Path(name + ".json"), std::ios::binary) << json;
    if (textRun == nullptr) return;
    std::ofstream(dir_.Path(name + ".txt"), std::ios::binary) << textRun->text;
    std::ofstream(dir_.Path(name + ".status")) << textRun->status;
  }

  ScratchDir dir_;
  int count_ = 0;
};

}  // namespace testing_tiff

// Runs the checker over what `checker` holds: a failure for each problem,
// or the test skipped where python3-jsonschema is missing.
#define EXPECT_REPORTS_CHECK_OUT(checker)                                                     \
  do {                                                                                        \
    bool validatorFound_ = true;                                                              \
    const std::string problems_ = (checker).Problems(&validatorFound_);                       \
    if (!validatorFound_) GTEST_SKIP() << "python3-jsonschema is not installed: not checked"; \
    EXPECT_EQ(problems_, "");                                                                 \
  } while (0)
