#pragma once
// The reverser's own reads of the structure: typed values at a position
// relative to the header, always in the file's byte order from before the
// conversion, brought into the host's order.

#include <bit>
#include <cstdint>
#include <cstring>

#include "common/entry_layout.h"
#include "common/limits.h"
#include "common/page_cache.h"
#include "common/status_text.h"
#include "common/structure_model.h"
#include "common/tiff_records.h"
#include "common/tiff_types.h"

namespace flip {

struct DataLoc {
  uint16_t dlWhere;    // INFILE; anything else is refused
  PageCache* dlFile;   // the file being converted
  uint16_t dlOrder;    // the file's mark before the conversion
};

// Absolute file offset of a position relative to the header. Formed in 64
// bits, so a position near 2^32 lies past the end of the file instead of
// wrapping round into the bytes before the header; a position too large for
// that stays at UINT64_MAX, which no file reaches.
inline uint64_t Absolute(uint64_t pos) { return pos > UINT64_MAX - TiffStart ? UINT64_MAX : TiffStart + pos; }

// The position `by` bytes after `pos` within a directory, formed as the
// layout's own positions are: in 32 bits for a classic file, wrapping round
// as its offsets do, and in 64 bits for BigTIFF, held at UINT64_MAX rather
// than wrapping.
inline uint64_t After(const EntryLayout& layout, uint64_t pos, uint64_t by) {
  if (!IsBigTiff(layout)) return static_cast<uint32_t>(pos + by);
  return pos > UINT64_MAX - by ? UINT64_MAX : pos + by;
}

// An entry read by GtEntry as a classic record (classic files only:
// nothing is cut); its value field is the position it holds.
inline TiffEntry ClassicEntry(const LaidEntry& entry) {
  return {entry.tag, entry.type, static_cast<uint32_t>(entry.length), static_cast<uint32_t>(entry.offset)};
}

// Element size of the types 1 to 5; any other code stores 1 and fails with
// kStatusFailed, without a line.
Status GtTiffSizeof(uint16_t type, uint16_t* size);

// Reads `count` values of `dtype` at `pos` into dst, in host order. A read
// that finds fewer bytes than asked fails; every failure is kStatusFailed,
// after its problem is raised (common/problems.h: the walk's view prints
// it, and with no walk it is printed at once) or, for a DataLoc that is not
// the file, its line.
//
// GtData, GtNumbers, GtEntry and ValueAt are where this program turns bytes
// in the file's old byte order into numbers; nothing else does. What they
// give is in host order, read by HostValueAt.
Status GtData(const DataLoc* dl, uint32_t pos, uint16_t count, uint16_t dtype, void* dst);

// The value of `width` bytes (1 to 8) at `at`, bytes of the file held in
// memory, in the byte order `order` (a mark). Inline: a walk decodes every
// tag, type, count and field through it.
inline uint64_t ValueAt(const unsigned char* at, unsigned width, uint16_t order) {
  // The usual widths load as one number, reversed when the file's order is
  // not the host's.
  const bool reverse = (order == MOTOROLATIFF) != (std::endian::native == std::endian::big);
  switch (width) {
    case 2: {
      uint16_t v;
      std::memcpy(&v, at, 2);
      return reverse ? __builtin_bswap16(v) : v;
    }
    case 4: {
      uint32_t v;
      std::memcpy(&v, at, 4);
      return reverse ? __builtin_bswap32(v) : v;
    }
    case 8: {
      uint64_t v;
      std::memcpy(&v, at, 8);
      return reverse ? __builtin_bswap64(v) : v;
    }
    default: {
      uint64_t value = 0;
      for (unsigned i = 0; i < width; ++i) {
        const unsigned b = order == MOTOROLATIFF ? i : width - 1 - i;  // most significant first
        value = value << 8 | at[b];
      }
      return value;
    }
  }
}

// The value of `width` bytes (1, 2, 4 or 8) at `at` held in host order, as
// the values in an entry's field are once GtEntry has read it.
inline uint64_t HostValueAt(const unsigned char* at, unsigned width) {
  return ValueAt(at, width, std::endian::native == std::endian::big ? MOTOROLATIFF : INTELTIFF);
}

// The header; stops at the first read that fails and returns its status.
Status GtTiffHdr(const DataLoc* dl, TiffHdr* hdr);

// Reads n values (at most kMaxNumbers) of `width` bytes (1, 2, 4 or 8) at
// pos into dst, in host order. A read that finds fewer bytes than asked
// fails, with the same problem as GtData's.
inline constexpr uint32_t kMaxNumbers = 1024;
Status GtNumbers(const DataLoc* dl, uint64_t pos, uint32_t n, unsigned width, uint64_t* dst);

// One entry of the layout at pos: tag and type, then its count and value
// field, the values that fit in the field brought into host order (as
// LaidEntry says). Stops at the first read that fails and returns its
// status.
Status GtEntry(const DataLoc* dl, const EntryLayout& layout, uint64_t pos, LaidEntry* entry);

// ifdflip's reader for the walk (common/structure_walk.h): counts, entries,
// next positions and the positions of pointing entries, read by the
// routines above. The plan needs none of an entry's values at the walk's
// time, so nothing more is read for a record, and no view of ifdflip's
// asks for image data or values beyond the record.
class FlipReader {
 public:
  FlipReader(const DataLoc* dl, const EntryLayout& layout, bool full) : dl_(dl), layout_(layout), full_(full) {}

  const EntryLayout& Layout() const { return layout_; }
  bool Full() const { return full_; }
  bool BigTiff() const { return IsBigTiff(layout_); }
  uint64_t FileSize() const { return dl_->dlFile->Size(); }
  bool ReadFailed() const { return dl_->dlFile->ReadFailed(); }

  bool ReadNumber(uint64_t at, uint32_t bytes, uint64_t* value) {
    return GtNumbers(dl_, at, 1, bytes, value) == kStatusOk;
  }
  bool ReadEntry(uint64_t pos, LaidEntry* entry) { return GtEntry(dl_, layout_, pos, entry) == kStatusOk; }
  // The record's fields from the entry as read; its values are not read.
  bool ReadField(uint64_t pos, const LaidEntry& entry, EntryRecord* record) const;
  bool ReadValues(EntryRecord* /*record*/) const { return true; }
  static_assert(limits::kPositionsPerRead <= kMaxNumbers, "a pointer's positions come in one read");
  bool ReadPositions(uint64_t at, uint16_t width, uint32_t k, uint64_t* positions) {
    return GtNumbers(dl_, at, k, width, positions) == kStatusOk;
  }
  bool ReadArray(uint64_t at, uint16_t type, uint64_t* value) {
    return GtNumbers(dl_, at, 1, type == SHORT ? 2 : type == LONG ? 4 : 8, value) == kStatusOk;
  }
  // Never asked for (no view of ifdflip's wants values): reads nothing.
  bool ReadValuesAt(uint64_t /*at*/, uint16_t /*type*/, uint32_t /*n*/, unsigned char* /*values*/) const {
    return false;
  }

 private:
  const DataLoc* dl_;
  const EntryLayout& layout_;
  bool full_;
};

}  // namespace flip
