#pragma once
// Something that takes ifdprobe's output in place of standard output and
// makes something else of it (the --json report). It sees the text in the
// order printed, and the bytes taken from the file apart from the text
// around them: an ASCII value may hold any byte, a line end included, and
// the hexadecimal form of BYTE values has no separators, so neither can be
// told back from the text alone.

#include <string_view>

class OutputFilter {
 public:
  enum class FileBytesForm {
    kText,  // shown as text: an ASCII value up to its first zero byte
    kHex,   // shown as hexadecimal digits: BYTE and UNDEFINED values
  };

  virtual ~OutputFilter() = default;
  // Printed text, in pieces of any size; a line may be split between pieces.
  virtual void Take(std::string_view printed) = 0;
  // The bytes of one value taken from the file, whole, at the place in the
  // text where the program would show them.
  virtual void TakeFileBytes(FileBytesForm form, std::string_view bytes) = 0;
};
