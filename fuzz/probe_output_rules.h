#pragma once
// Rules that the text of any run of ifdprobe keeps, checked by the fuzz
// target against the bytes of the file the run read. The text is read as
// the manual page lays it out, line by line in the order the walk prints
// it, and where a read's success depends on the file, the file's size
// decides which lines must follow. A broken rule aborts after a message on
// standard error that names the rule and the line where it broke.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace probe_rules {

struct Run {
  std::string_view text;  // everything the run printed
  int status;             // its exit status
  bool full;              // run with --full
};

// What a run in the default mode showed that decides how the --full run on
// the same file must compare with it.
struct DefaultWalk {
  // Every entry the walk read has a type from 2 to 5 (--full writes BYTE
  // values with 0x) whose values take less than 4 GiB, lie in the file and
  // are all shown (--full marks a list cut short), no position read wraps past 2^32 with
  // the header's start, and none has a tag that --full follows to a directory (330,
  // 34665, 34853, 40965).
  bool plain = true;
  // Where in the text a name column reads "(no string avail)".
  std::vector<size_t> unnamedColumns;
};

// Checks one run on `file`, which the program was given as `path`.
DefaultWalk CheckRun(const Run& run, std::span<const uint8_t> file, std::string_view path);

// After a plain default walk, --full must print the same text but for the
// names of tags that the default mode has no name for.
void CheckFullMatchesDefault(const DefaultWalk& walk, std::string_view defaultText,
                             std::string_view fullText);

}  // namespace probe_rules
