#pragma once
// Lines both programs print where the search for the header or a walk of
// directories ends, in one place (ifdprobe makes them from the model's ends
// by FormatEnd, ifdflip prints them as it walks).

#include <string_view>

namespace walk_lines {

inline constexpr std::string_view kNoMark = "can't find ByteOrder\n";
inline constexpr std::string_view kNoHeader = "can't read header\n";
inline constexpr std::string_view kIfdAtZero = "ifd at 0. quit.\n";
inline constexpr std::string_view kCannotReadCount = "can't read # of entries\n";
inline constexpr std::string_view kNoEntries = "number of entries is 0. quit.\n";
inline constexpr std::string_view kTooManyEntries = "more entries than the file can hold. quit.\n";
inline constexpr std::string_view kCannotReadEntry = "can't read entry\n";
inline constexpr std::string_view kDumpentryError = "dumpentry error\n";
inline constexpr std::string_view kCannotShow = "dumpentry: can't get here\n";

}  // namespace walk_lines
