// Runs the whole of ifdflip on arbitrary bytes and checks that it can never
// damage a file: a run that leaves the file unchanged leaves every byte as
// it was, and a conversion is undone exactly by a second conversion, which
// must itself succeed.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_input_file.h"
#include "common/output.h"
#include "reverse/ifdflip_driver.h"

namespace {

// The option of each mode checked, nullptr for the default mode. Each mode
// leaves the file as it came (that is checked), so the next one starts from
// the input; every run counts in fuzz_runs_per_input (fuzz/bounds.sh).
constexpr const char* kModes[] = {nullptr, "--full"};

// Runs ifdflip; a run that ends by itself never leaves its journal behind.
int RunOnce(const char* path, const char* option, std::string* text) {
  OutputCapture capture;
  const char* argv[3] = {"ifdflip"};
  int argc = 1;
  if (option != nullptr) argv[argc++] = option;
  argv[argc++] = path;
  const int status = RunIfdflip(argc, argv);
  *text = capture.Text();
  if (access((std::string(path) + ".ifdflip-journal").c_str(), F_OK) == 0) std::abort();
  return status;
}

void CheckRoundTrip(const FuzzInputFile& input, const std::vector<uint8_t>& original, const char* option) {
  std::string text;
  const int status = RunOnce(input.Path(), option, &text);
  if (status == 1) {
    if (input.Contents() != original) std::abort();  // "unchanged" must mean unchanged
    return;
  }
  if (status != 0) std::abort();  // the file exists and opens, so 2 cannot happen
  std::string again;
  if (RunOnce(input.Path(), option, &again) != 0) std::abort();
  if (input.Contents() != original) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> original(data, data + size);
  FuzzInputFile input(data, size);
  for (const char* option : kModes) CheckRoundTrip(input, original, option);
  return 0;
}
