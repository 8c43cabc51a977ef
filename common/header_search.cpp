#include "common/header_search.h"

#include "common/byte_swap.h"
#include "common/tiff_types.h"

HeaderSearch FindByteOrderMark(PageCache& file) {
  HeaderSearch result{false, 0, 0};
  // Words are scanned a chunk at a time; the chunk size is even, so every
  // word lies within one chunk, exactly as with reads of one word each.
  unsigned char chunk[limits::kSearchChunkBytes];
  uint64_t offset = 0;
  for (;;) {
    const size_t got = file.ReadAt(offset, chunk, sizeof chunk);
    for (size_t i = 0; i + 1 < got; i += 2) {
      result.word = static_cast<uint16_t>(LittleEndianNumber(&chunk[i], 2));  // first byte low
      if (result.word == INTELTIFF || result.word == MOTOROLATIFF) {
        result.found = true;
        return result;
      }
      // The header's position must fit the 32-bit count of skipped bytes.
      if (result.tiffStart + uint64_t{2} >= limits::kHeaderSearchEnd) return result;
      result.tiffStart += 2;
    }
    if (got < sizeof chunk) return result;  // end of file, or a trailing odd byte
    offset += got;
  }
}
