#pragma once
// Why a walk that ended normally may still not be converted: the first
// reason found, in the order of the walk, is kept and printed once the walk
// has ended, as one line.

#include <cstdarg>
#include <cstdio>
#include <string>

#include "common/output.h"

namespace flip {

class Findings {
 public:
  // Keeps the line unless an earlier one was kept.
  void Note(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (!line_.empty()) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    line_ = text;
  }

  bool Any() const { return !line_.empty(); }

  // Prints the line kept, if any, and says whether there was one.
  bool Report() const {
    if (line_.empty()) return false;
    Out().Text(line_);
    return true;
  }

 private:
  std::string line_;
};

}  // namespace flip
