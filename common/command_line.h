#pragma once
// The split of a command line into the options a program knows and the
// file names it is given, and the version both programs report.

#include <initializer_list>
#include <string>
#include <vector>

// One option a program accepts: its long spelling ("--full"), the letter of
// its short form if it has one ('h' for -h), and either the flag it sets or,
// for an option that takes a value ("--to big" or "--to=big"), where the
// value goes.
struct KnownOption {
  const char* spelling;
  char letter = 0;
  bool* flag = nullptr;
  const char** value = nullptr;
};

// The file names of a command line, in order, or the one line that says
// why the line is wrong.
struct CommandLine {
  std::vector<const char*> files;
  std::string error;  // empty when the line is right
};

// Sets the flag or value of every option given, wherever it stands before
// "--", and returns the other arguments as file names. "-" alone is a file
// name (standard input); everything after "--" is a file name; anything
// else that starts with a dash and is not a known option is an error that
// names it, so a file named like an option is given as ./--help or after
// "--".
CommandLine SplitCommandLine(int argc, const char* const argv[], std::initializer_list<KnownOption> options);

// The line a program prints on standard error for a wrong command line:
// "PROGRAM: WHY; see PROGRAM --help".
std::string CommandLineErrorLine(const char* program, const std::string& error);

// The version of the project, as the build sets it.
const char* ProgramVersion();
