#pragma once

// Runs ifdprobe on the command line given (argv[0] is the program's name)
// and returns its exit status: 0 for a walk that ended normally and a clean
// second phase, 2 for a usage or open failure, 1 otherwise.
int RunIfdprobe(int argc, const char* const argv[]);

class StructureView;
struct Validation;

// Walks one file, from opening it to the end of the check, with every
// TIFF 6.0 type known when full is set, and tells view what it finds
// (but not OnFinish, which is the caller's); returns the file's exit status.
int ProbeFile(const char* fileName, bool full, StructureView& view);

// ifdprobe --map on one file: the --full walk with its check, told to the
// map and the validator, then the page written to Out(); returns the file's
// exit status. When alsoTold is given, the walk is told to it as well, and
// it is finished (OnFinish) before the page is written. When validationOut
// is given, the validator's findings and verdict are moved there once the
// page is written: what --validate finds, whose walk is the same but for
// the check (the validator takes nothing from the check, unless the system
// fails one of its reads, which makes the findings incomplete).
int MapFile(const char* fileName, StructureView* alsoTold, Validation* validationOut = nullptr);
