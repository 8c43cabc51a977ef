#pragma once
#include <cstdint>

#include "reverse/file_reader.h"

namespace flip {

struct MarkSearch {
  bool found;
  uint32_t skipped;  // bytes before the mark
  uint16_t word;     // the mark, or the last whole word read (0 if none)
};

// Reads two-byte words from the start of the file until one is a byte-order
// mark; marks are found only at even offsets.
MarkSearch FindMark(FileReader& reader);

}  // namespace flip
