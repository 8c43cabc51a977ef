// Runs the whole of ifdprobe on arbitrary bytes, in its default mode and
// with --full, and checks each text against the rules that every output
// keeps (fuzz/probe_output_rules.h): lines where the manual page puts them,
// reads that succeed exactly inside the file, no check after a walk that
// failed, the exit status that the lines call for. Where the default walk
// sees nothing that --full shows differently, the two texts must agree.

#include <cstdint>
#include <span>
#include <string>

#include "common/output.h"
#include "dump/ifdprobe_driver.h"
#include "fuzz/fuzz_input_file.h"
#include "fuzz/probe_output_rules.h"

namespace {

// The text of a run goes to a string kept from input to input: a file
// whose first directory is at 0 prints megabytes, and growing a fresh
// string for each run would cost more than the run itself.
int RunOnce(const char* path, bool full, std::string* text) {
  text->clear();
  Out().CaptureTo(text);
  const char* withFull[] = {"ifdprobe", "--full", path};
  const char* plain[] = {"ifdprobe", path};
  const int status = full ? RunIfdprobe(3, withFull) : RunIfdprobe(2, plain);
  Out().CaptureTo(nullptr);
  return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string defaultText, fullText;
  const std::span<const uint8_t> file(data, size);
  FuzzInputFile input(data, size);
  const int defaultStatus = RunOnce(input.Path(), false, &defaultText);
  const int fullStatus = RunOnce(input.Path(), true, &fullText);
  const probe_rules::DefaultWalk walk = probe_rules::CheckRun({defaultText, defaultStatus, false}, file, input.Path());
  probe_rules::CheckRun({fullText, fullStatus, true}, file, input.Path());
  probe_rules::CheckFullMatchesDefault(walk, defaultText, fullText);
  return 0;
}
