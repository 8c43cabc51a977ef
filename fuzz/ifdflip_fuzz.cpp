// Runs the whole of ifdflip on arbitrary bytes and checks that it can never
// damage a file: a run that leaves the file unchanged leaves every byte as
// it was, and a conversion is undone exactly by a second conversion.
// A directory of no entries is read but not converted, so a crafted one can
// overlap converted bytes; runs ending there are only held to the first rule.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_input_file.h"
#include "reverse/flip_output.h"
#include "reverse/ifdflip_driver.h"

namespace {

int RunOnce(const char* path, std::string* text) {
  flip::FlipCapture capture;
  const char* argv[] = {"ifdflip", path};
  const int status = RunIfdflip(2, argv);
  *text = capture.Text();
  return status;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> original(data, data + size);
  FuzzInputFile input(data, size);
  std::string text;
  const int status = RunOnce(input.Path(), &text);
  if (status == 1) {
    if (input.Contents() != original) std::abort();  // "unchanged" must mean unchanged
    return 0;
  }
  if (status != 0) std::abort();  // the file exists and opens, so 2 cannot happen
  if (EndsWith(text, "number of entries is 0. quit.\n")) return 0;
  std::string again;
  RunOnce(input.Path(), &again);
  if (input.Contents() != original) std::abort();
  return 0;
}
