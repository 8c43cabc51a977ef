// Runs the whole of ifdprobe on arbitrary bytes, in its default mode and
// with --full, and checks each text against the rules that every output
// keeps (fuzz/probe_output_rules.h): lines where the manual page puts them,
// reads that succeed exactly inside the file, no check after a walk that
// failed, the exit status that the lines call for. Where the default walk
// sees nothing that --full shows differently, the two texts must agree.
// Its --json report must give the default run's exit status and be one
// line of printable ASCII.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "common/output.h"
#include "dump/ifdprobe_driver.h"
#include "fuzz/fuzz_input_file.h"
#include "fuzz/probe_output_rules.h"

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
  static std::string defaultText, fullText, json;
  const std::span<const uint8_t> file(data, size);
  FuzzInputFile input(data, size);
  const int defaultStatus = RunOnce(input.Path(), &defaultText);
  const int fullStatus = RunOnce(input.Path(), &fullText, "--full");
  const probe_rules::DefaultWalk walk = probe_rules::CheckRun({defaultText, defaultStatus, false}, file, input.Path());
  probe_rules::CheckRun({fullText, fullStatus, true}, file, input.Path());
  probe_rules::CheckFullMatchesDefault(walk, defaultText, fullText);
  const int jsonStatus = RunOnce(input.Path(), &json, "--json");
  if (jsonStatus != defaultStatus || !IsOneLineOfAscii(json)) std::abort();
  return 0;
}
