#pragma once
// Runs ifdprobe's driver in-process on a file built by a test and returns
// its exit status and everything it printed, with the scratch folder's path
// removed so that the file shows as "x.tif".

#include <cstdint>
#include <string>
#include <vector>

#include "common/output.h"
#include "dump/ifdprobe_driver.h"
#include "support/scratch_dir.h"

namespace testing_tiff {

struct ProbeRun {
  int status;
  std::string text;
};

// `terminal` runs it as if standard output were a terminal; `option` is
// given before the file name when there is one.
inline ProbeRun Probe(const std::vector<uint8_t>& bytes, bool terminal = false, const char* option = nullptr) {
  ScratchDir dir;
  const std::string path = dir.Write("x.tif", bytes);
  OutputCapture capture;
  Out().SetEscapeControls(terminal);
  std::vector<const char*> argv = {"ifdprobe"};
  if (option != nullptr) argv.push_back(option);
  argv.push_back(path.c_str());
  const int status = RunIfdprobe(static_cast<int>(argv.size()), argv.data());
  Out().SetEscapeControls(false);
  return {status, dir.Relative(capture.Text())};
}

}  // namespace testing_tiff
