#pragma once
#include <cstdint>

#include "common/file_source.h"

struct HeaderSearch {
  bool found;
  uint32_t tiffStart;  // bytes skipped before the mark
  uint16_t word;       // the mark, or the last whole word read (0 if none)
};

// Reads the file from its start two bytes at a time until a word is a
// byte-order mark. Marks are found only at even offsets.
HeaderSearch FindByteOrderMark(FileSource& file);
