#pragma once
// The split of a command line into the options a program knows and the
// file names it is given, and the version both programs report.

#include <initializer_list>
#include <vector>

// One option a program accepts: its exact spelling and the flag it sets.
struct KnownOption {
  const char* spelling;
  bool* flag;
};

// Sets the flag of every argument spelled exactly as one of `options` and
// returns the other arguments, in order. Nothing else counts as an option:
// "-x", "--" or a misspelt option stay file names, as they were before the
// programs had options, so a file named like an option is reached as
// ./--help.
std::vector<const char*> SplitCommandLine(int argc, const char* const argv[],
                                          std::initializer_list<KnownOption> options);

// The version of the project, as the build sets it.
const char* ProgramVersion();
