// Runs the whole of ifdprobe on arbitrary bytes, in its default mode and
// with --full, each walk told to three views at once: the text, the JSON
// report and an oracle of the model (fuzz/model_oracle.h). Each run must
// keep the oracle's rules: every region lies in the file exactly when it
// says so and where its record puts it, and the text and the report show
// every count and position the records gave, in order. The text must keep
// the rules the manual page sets (fuzz/probe_output_rules.h); where the
// default walk sees nothing that --full shows differently, the two texts
// agree. A second run of the default mode gives the same bytes, text and
// report alike; the report is one line of printable ASCII.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "common/output.h"
#include "common/structure_model.h"
#include "dump/ifdprobe_driver.h"
#include "dump/json_view.h"
#include "dump/text_view.h"
#include "fuzz/fuzz_input_file.h"
#include "fuzz/model_oracle.h"
#include "fuzz/probe_output_rules.h"

namespace {

// The text and report of a run go to strings kept from input to input: a
// file whose first directory is at 0 prints megabytes, and growing fresh
// strings for each run would cost more than the run.
struct Outputs {
  std::string text, json;
  int status = 0;
};

void Ignore(std::string*, void*) {}

void Walk(const char* path, bool full, StructureView* oracle, Outputs* run) {
  run->text.clear();
  run->json.clear();
  Out().CaptureTo(&run->text);
  TextView text;
  JsonView json(path, &run->json, SIZE_MAX, Ignore, nullptr);
  StructureViews views;
  views.Add(&text);
  views.Add(&json);
  if (oracle != nullptr) views.Add(oracle);
  run->status = ProbeFile(path, full, views);
  views.OnFinish(run->status);
  Out().CaptureTo(nullptr);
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
  static Outputs plain, full, again;
  const std::span<const uint8_t> file(data, size);
  FuzzInputFile input(data, size);
  for (const bool withFull : {false, true}) {
    Outputs& run = withFull ? full : plain;
    ModelOracle oracle(file, withFull);
    Walk(input.Path(), withFull, &oracle, &run);
    oracle.CheckViews(run.text, run.json);
    if (!IsOneLineOfAscii(run.json)) std::abort();
  }
  const probe_rules::DefaultWalk walk = probe_rules::CheckRun({plain.text, plain.status, false}, file, input.Path());
  probe_rules::CheckRun({full.text, full.status, true}, file, input.Path());
  probe_rules::CheckFullMatchesDefault(walk, plain.text, full.text);
  Walk(input.Path(), false, nullptr, &again);
  if (again.text != plain.text || again.json != plain.json || again.status != plain.status) std::abort();
  return 0;
}
