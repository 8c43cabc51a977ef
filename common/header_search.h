#pragma once
// The search both programs make for the TIFF header: the file is read from
// its start two bytes at a time until a word is a byte-order mark, so a
// mark is found only at an even offset, and the first such word is taken.

#include <cstdint>

#include "common/page_cache.h"

struct HeaderSearch {
  bool found;
  uint32_t tiffStart;  // bytes skipped before the mark
  uint16_t word;       // the mark, or the last whole word read (0 if none)
};

HeaderSearch FindByteOrderMark(PageCache& file);
