#include "dump/json_lines.h"

#include <algorithm>
#include <string>

#include "common/output.h"

namespace {

void WriteOut(std::string* json, void*) {
  Out().Pass(*json);
  json->clear();
}

}  // namespace

int ProbeJsonLines(const std::vector<const char*>& files, bool full, ProbeOneFile probeFile) {
  Output& out = Out();
  std::string json;  // whole lines, and the start of the line being made
  json.reserve(kJsonGatherBytes + kJsonWholeLineBytes);
  int highest = 0;
  for (const char* fileName : files) {
    JsonReport report(fileName, &json, kJsonWholeLineBytes, WriteOut, nullptr);
    out.FilterThrough(&report);
    FileOutcome outcome;
    outcome.exitStatus = probeFile(fileName, full, &outcome);
    out.FilterThrough(nullptr);  // what is still buffered goes to the report
    report.Finish(outcome);
    highest = std::max(highest, outcome.exitStatus);
    if (json.size() >= kJsonGatherBytes) WriteOut(&json, nullptr);
  }
  WriteOut(&json, nullptr);
  return highest;
}
