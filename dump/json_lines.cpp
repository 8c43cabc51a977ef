/*
 * Every file's JSON object goes into one shared buffer, which WriteOut sends through Out() and
 * empties; each JsonView is handed WriteOut to spill a large object early, and small lines gather
 * until kJsonGatherBytes.
 */
#include "dump/json_lines.h"

#include <algorithm>
#include <string>

#include "common/output.h"
#include "dump/json_view.h"

namespace {

void WriteOut(std::string* json, void*) {
  Out().Pass(*json);
  json->clear();
}

}  // namespace

int ProbeJsonLines(const std::vector<const char*>& files, const ReportOneFile& reportFile) {
  std::string json;  // whole lines, and the start of the line being made
  json.reserve(kJsonGatherBytes + kJsonWholeLineBytes);
  int highest = 0;
  for (const char* fileName : files) {
    JsonView report(fileName, &json, kJsonWholeLineBytes, WriteOut, nullptr);
    const int status = reportFile(fileName, report);
    report.OnFinish(status);
    highest = std::max(highest, status);
    // Flushed only between files, so this write ends at a line end.
    if (json.size() >= kJsonGatherBytes) WriteOut(&json, nullptr);
  }
  // Whatever is left: lines under kJsonGatherBytes, or nothing.
  WriteOut(&json, nullptr);
  return highest;
}
