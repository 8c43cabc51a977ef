#pragma once
// Files of other formats that carry a TIFF structure inside them, told by
// their first bytes. A conversion may change only the bytes of the part
// that holds the structure: a JPEG file's APP1 Exif segment, a PNG file's
// eXIf chunk (whose CRC is then written anew), a DOS EPS file's TIFF
// section. Formats whose TIFF blocks count their positions from elsewhere,
// come several to a file or carry checksums of their own are not converted
// at all. A file that starts with none of these signatures is converted as
// any file: its TIFF header may follow arbitrary bytes.

#include <cstdint>
#include <vector>

#include "common/page_cache.h"
#include "reverse/commit/fixed_bytes.h"
#include "reverse/plan/image_data.h"
#include "reverse/plan/pending_reversals.h"

namespace flip {

struct Container {
  enum class Kind : uint8_t {
    kNone,     // no known signature: any byte after the header may change
    kHolder,   // bytes may change only within the part that holds the TIFF
    kRefused,  // not converted at all
  };
  Kind kind = Kind::kNone;
  const char* name = "";  // the format (kRefused) or the holding part (kHolder)
  // kHolder: the holding part whose TIFF structure begins at the header, if
  // one does; the file bytes [start, end) the conversion may change.
  bool found = false;
  uint64_t start = 0, end = 0;
  // The part's CRC-32 (PNG) at crcAt, over the bytes [crcFrom, end).
  bool crc = false;
  uint64_t crcFrom = 0, crcAt = 0;
};

// What holds the TIFF structure whose header lies at file offset headerAt.
Container ExamineContainer(PageCache& file, uint64_t headerAt);


// Once the walk has recorded everything to reverse: prints the line of a
// refusal and returns false when the container forbids the conversion (a
// refused format, a header outside its holder, a write outside it).
// Otherwise returns true and, for a holder with a checksum, puts the
// checksum's new bytes in *fixed, for the commit to write (and journal) with
// the rest. `markAt` and `newMark` are where the new byte-order mark goes.
bool FitContainer(const Container& container, PageCache& file, const PendingReversals& pending,
                  const SampleRuns& images, uint64_t markAt, uint16_t newMark, std::vector<FixedBytes>* fixed);

// The CRC-32 of PNG chunks (and of zlib and gzip), continued from `crc`
// (0 to begin) over n bytes.
uint32_t Crc32(uint32_t crc, const unsigned char* bytes, size_t n);

}  // namespace flip
