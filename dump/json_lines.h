#pragma once
// ifdprobe --json FILE...: each file walked as the text mode walks it, its
// records made into one JSON object on a line of its own (JSON Lines), in
// the order the files are given.

#include <cstddef>
#include <functional>
#include <vector>

// A file's object is written out whole, in one write, when it takes at most
// this many bytes, so that runs in parallel that append to one file (xargs
// -P into a report) never mix their lines; a report of some 8,000 entries
// fits. A larger object is written in pieces as it is made, so that memory
// stays bounded however many directories a file holds.
inline constexpr size_t kJsonWholeLineBytes = size_t{1} << 20;
// Lines of small files are gathered up to this many bytes before they are
// written, to spare a write per file.
inline constexpr size_t kJsonGatherBytes = size_t{64} << 10;

class JsonView;

// Walks one file, telling report (the view that writes its JSON object)
// what it finds, and returns its exit status; the object is ended by the
// caller, with that status.
using ReportOneFile = std::function<int(const char* fileName, JsonView& report)>;

// Writes the JSON line of each file through Out() and returns the highest
// exit status of the files.
int ProbeJsonLines(const std::vector<const char*>& files, const ReportOneFile& reportFile);
