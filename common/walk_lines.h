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

// What the ends that stop a walk short mean for a user, in one plain
// sentence each (without a line end), for standard error beside the terse
// lines above, which scripts read.
inline constexpr std::string_view kNoMarkMeans = "no TIFF header was found: the file does not look like a TIFF file";
inline constexpr std::string_view kNoHeaderMeans = "the file ends inside its TIFF header";
inline constexpr std::string_view kCutDirectoryMeans = "a directory runs past the end of the file";
inline constexpr std::string_view kTooManyEntriesMeans = "its directories claim more entries than the file can hold";
inline constexpr std::string_view kUnknownTypeMeans =
    "an entry has a type no TIFF reader knows, so the directories after it are not read";
inline constexpr std::string_view kValuesOutsideMeans =
    "an entry's values lie past the end of the file, so the directories after it are not read";
inline constexpr std::string_view kNotBigTiffMeans =
    "its BigTIFF header gives an offset size or a reserved word that BigTIFF does not have";
inline constexpr std::string_view kPositionsUnreadMeans =
    "an entry points to directories whose positions can't be read";
inline constexpr std::string_view kReadFailedMeans = "the system failed to read the file";

}  // namespace walk_lines
