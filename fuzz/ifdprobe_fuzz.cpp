// Runs the whole of ifdprobe on arbitrary bytes. Besides the sanitizers'
// checks, the same input must print the same text twice: output that
// depended on uninitialised or stale memory would differ. Its --json report
// must give the same exit status and be one line of printable ASCII.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/output.h"
#include "dump/ifdprobe_driver.h"
#include "fuzz/fuzz_input_file.h"

namespace {

// The text of a run goes to a string kept from input to input: a file
// whose first directory is at 0 prints megabytes, and growing a fresh
// string for each run would cost more than the run itself. `option`, when
// given, comes before the file's name.
int RunOnce(const char* path, std::string* text, const char* option = nullptr) {
  text->clear();
  Out().CaptureTo(text);
  const char* argv[] = {"ifdprobe", option == nullptr ? path : option, path};
  const int status = RunIfdprobe(option == nullptr ? 2 : 3, argv);
  Out().CaptureTo(nullptr);
  return status;
}

bool IsOneLineOfAscii(const std::string& json) {
  if (json.size() < 2 || json.front() != '{' || json.substr(json.size() - 2) != "}\n") return false;
  for (size_t i = 0; i + 1 < json.size(); ++i) {
    if (json[i] < 0x20 || json[i] > 0x7E) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string first, second, json;
  FuzzInputFile input(data, size);
  const int firstStatus = RunOnce(input.Path(), &first);
  const int secondStatus = RunOnce(input.Path(), &second);
  if (first != second || firstStatus != secondStatus) std::abort();
  const int jsonStatus = RunOnce(input.Path(), &json, "--json");
  if (jsonStatus != firstStatus || !IsOneLineOfAscii(json)) std::abort();
  return 0;
}
