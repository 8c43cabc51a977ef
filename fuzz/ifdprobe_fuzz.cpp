// Runs the whole of ifdprobe on arbitrary bytes. Besides the sanitizers'
// checks, the same input must print the same text twice: output that
// depended on uninitialised or stale memory would differ.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/output.h"
#include "dump/ifdprobe_driver.h"
#include "fuzz/fuzz_input_file.h"

namespace {

std::string RunOnce(const char* path, int* status) {
  OutputCapture capture;
  const char* argv[] = {"ifdprobe", path};
  *status = RunIfdprobe(2, argv);
  return capture.Text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInputFile input(data, size);
  int firstStatus = 0, secondStatus = 0;
  const std::string first = RunOnce(input.Path(), &firstStatus);
  const std::string second = RunOnce(input.Path(), &secondStatus);
  if (first != second || firstStatus != secondStatus) std::abort();
  return 0;
}
