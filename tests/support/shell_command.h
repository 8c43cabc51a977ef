#pragma once
// Runs a POSIX shell command line and collects its standard output and exit
// status, and quotes the paths put into such a line: the build and source
// folders, like a scratch folder, may lie anywhere, under names with blanks,
// quotes or characters outside ASCII.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testing_tiff {

// `text` as one word of a shell command line: in single quotes, inside
// which the shell gives every character its own meaning but the single
// quote itself, written as '\'' (close, quoted quote, open again).
inline std::string ShellWord(const std::string& text) {
  std::string word = "'";
  for (const char c : text) {
    if (c == '\'') word += "'\\''";
    else word += c;
  }
  return word + "'";
}

struct ShellResult {
  int status;        // the exit status, or -1 if the shell did not exit
  std::string text;  // everything written to standard output
};

inline ShellResult RunShell(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "popen failed"};
  std::string text;
  char chunk[4096];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, got);
  const int status = pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

}  // namespace testing_tiff
