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

// The text of a run goes to a string kept from input to input: a file
// whose first directory is at 0 prints megabytes, and growing a fresh
// string for each run would cost more than the run itself.
int RunOnce(const char* path, std::string* text) {
  text->clear();
  Out().CaptureTo(text);
  const char* argv[] = {"ifdprobe", path};
  const int status = RunIfdprobe(2, argv);
  Out().CaptureTo(nullptr);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string first, second;
  FuzzInputFile input(data, size);
  const int firstStatus = RunOnce(input.Path(), &first);
  const int secondStatus = RunOnce(input.Path(), &second);
  if (first != second || firstStatus != secondStatus) std::abort();
  return 0;
}
