#include "reverse/mark_search.h"

#include "common/tiff_types.h"

namespace flip {

MarkSearch FindMark(FileReader& reader) {
  MarkSearch search{false, 0, 0};
  unsigned char words[16384];  // an even size, so no word is split between reads
  for (uint64_t offset = 0;; offset += sizeof words) {
    const size_t got = reader.ReadAt(offset, words, sizeof words);
    for (size_t i = 0; i + 2 <= got; i += 2) {
      search.word = static_cast<uint16_t>(words[i] | words[i + 1] << 8);
      if (search.word == INTELTIFF || search.word == MOTOROLATIFF) {
        search.found = true;
        return search;
      }
      if (search.skipped > UINT32_MAX - 2) return search;  // no header beyond 4 GiB
      search.skipped += 2;
    }
    if (got < sizeof words) return search;
  }
}

}  // namespace flip
