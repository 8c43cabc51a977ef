/*
 * Splits the arguments into file names and options in one pass: SplitCommandLine sends "--name"
 * forms to TakeLongOption and "-abc" clusters to TakeShortOptions. Those set the matching
 * KnownOption's flag or value, and may advance the shared index past a value they consume. The
 * first error stops the pass and stays in the result's error, beside the files gathered so far.
 */
#include "common/command_line.h"

#include <cstring>

namespace {

// Takes the option at argv[*i] spelled in full ("--to" or "--to=big"), or
// says why not.
bool TakeLongOption(int argc, const char* const argv[], int* i, std::initializer_list<KnownOption> options,
                    std::string* error) {
  const char* argument = argv[*i];
  const char* equals = std::strchr(argument, '=');
  // The name ends at '=', and lengths must match exactly, so "--to=big" finds "--to" while the
  // prefix "--t" finds nothing.
  const size_t nameLength = equals != nullptr ? static_cast<size_t>(equals - argument) : std::strlen(argument);
  for (const KnownOption& option : options) {
    if (std::strlen(option.spelling) != nameLength || std::strncmp(argument, option.spelling, nameLength) != 0) {
      continue;
    }
    if (option.value == nullptr) {
      if (equals != nullptr) {
        *error = std::string("option ") + option.spelling + " takes no value";
        return false;
      }
      *option.flag = true;
      return true;
    }
    if (equals != nullptr) {
      *option.value = equals + 1;
    } else if (*i + 1 < argc) {
      *option.value = argv[++*i];
    } else {
      *error = std::string("option ") + option.spelling + " needs a value";
      return false;
    }
    return true;
  }
  *error = std::string("unknown option ") + argument;
  return false;
}

// Takes the letters of "-hV" (a letter that takes a value takes the next
// argument, and must come last), or says why not.
bool TakeShortOptions(int argc, const char* const argv[], int* i, std::initializer_list<KnownOption> options,
                      std::string* error) {
  const char* argument = argv[*i];
  for (const char* letter = argument + 1; *letter != '\0'; ++letter) {
    const KnownOption* found = nullptr;
    for (const KnownOption& option : options) {
      // No break here: if two options share a letter, the last one listed wins.
      if (option.letter != 0 && option.letter == *letter) found = &option;
    }
    if (found == nullptr) {
      *error = std::string("unknown option -") + *letter;
      return false;
    }
    if (found->value == nullptr) {
      *found->flag = true;
    } else if (letter[1] == '\0' && *i + 1 < argc) {
      *found->value = argv[++*i];
    } else {
      *error = std::string("option -") + *letter + " needs a value";
      return false;
    }
  }
  return true;
}

}  // namespace

CommandLine SplitCommandLine(int argc, const char* const argv[], std::initializer_list<KnownOption> options) {
  CommandLine line;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // A lone "-" and an empty argument are files, and after "--" every argument is one, even one
    // starting with '-'.
    if (optionsEnded || argument[0] != '-' || argument[1] == '\0') {
      line.files.push_back(argument);
    } else if (std::strcmp(argument, "--") == 0) {
      optionsEnded = true;
    } else if (argument[1] == '-' ? !TakeLongOption(argc, argv, &i, options, &line.error)
                                  : !TakeShortOptions(argc, argv, &i, options, &line.error)) {
      return line;
    }
  }
  return line;
}

std::string CommandLineErrorLine(const char* program, const std::string& error) {
  // For program "p" and error "unknown option -x" this gives "p: unknown option -x; see p --help"
  // and a newline.
  return std::string(program) + ": " + error + "; see " + program + " --help\n";
}

const char* ProgramVersion() { return IFD_VERSION; }
