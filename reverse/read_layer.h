#pragma once
// The reverser's own reads of the structure: typed values at a position
// relative to the header, always in the file's byte order from before the
// conversion, brought into the host's order.

#include <cstdint>

#include "common/tiff_records.h"
#include "common/tiff_types.h"
#include "common/page_cache.h"

namespace flip {

struct DataLoc {
  uint16_t dlWhere;    // INFILE; anything else is refused
  PageCache* dlFile;   // the file being converted
  uint16_t dlOrder;    // the file's mark before the conversion
};

// Absolute file offset of a position relative to the header. Formed in 64
// bits, so a position near 2^32 lies past the end of the file instead of
// wrapping round into the bytes before the header.
inline uint64_t Absolute(uint32_t pos) { return static_cast<uint64_t>(TiffStart) + pos; }

// Element size of the types 1 to 5; any other code stores 1 and fails with
// -1, without a line.
int16_t GtTiffSizeof(uint16_t type, uint16_t* size);

// Reads `count` values of `dtype` at `pos` into dst, in host order. A read
// that finds fewer bytes than asked fails.
//
// GtData and ValueAt are where this program turns bytes in the file's old
// byte order into numbers; nothing else does.
int16_t GtData(const DataLoc* dl, uint32_t pos, uint16_t count, uint16_t dtype, void* dst);

// The value of `width` bytes (1 to 8) at `at`, bytes of the file held in
// memory, in the byte order `order` (a mark).
uint64_t ValueAt(const unsigned char* at, unsigned width, uint16_t order);

// The header; stops at the first read that fails and returns its status.
int16_t GtTiffHdr(const DataLoc* dl, TiffHdr* hdr);

// One 12-byte entry; the value field is read as one LONG. Stops at the first
// read that fails and returns its status.
int16_t GtTiffEntry(const DataLoc* dl, uint32_t pos, TiffEntry* entry);

}  // namespace flip
