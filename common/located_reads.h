#pragma once
// Reads of typed data at positions relative to the TIFF header, with the
// values brought into host order according to the file's byte-order mark.
// Each routine prints its own line when it fails and returns the status of
// the failure unchanged; 0 is success.

#include <cstdint>

#include "common/entry_layout.h"
#include "common/page_cache.h"
#include "common/tiff_records.h"
#include "common/tiff_types.h"

// Where ifdprobe reads from: the driver owns one and passes it by address.
struct DataLoc {
  uint16_t dlWhere;     // INFILE; nothing else is served
  PageCache* dlFile;    // the open input file
  // Every TIFF 6.0 type is known (--full), not only the default ones: reads
  // size and reverse values by field_types.h, and an entry of a type still
  // unknown is no failure of GtTiffEntry.
  bool dlFull = false;
  // The file is BigTIFF (--full only): positions are 64-bit sums, entries
  // are laid out by kBigTiffLayout, and the 64-bit types are known.
  bool dlBigTiff = false;
};

// The layout of the directories dl reads.
const EntryLayout& LayoutOf(const DataLoc* dl);

// The element size of dtype and the unit its bytes are reversed in, by the
// types dl knows. An unknown type prints GtTiffSizeof's line and returns 1.
int16_t SizeAndUnit(const DataLoc* dl, uint16_t dtype, uint16_t* size, uint16_t* unit);

// Raw bytes at TiffStart + pos. In a classic file the sum is formed in 32
// bits and a position from 2^31 on is refused; in a BigTIFF file it is a
// 64-bit sum, refused only past 2^63. A read that the end of the file cuts short
// still succeeds; the bytes it could not deliver are set to zero. A read the
// system reports as failed fails like one past the end of the file.
int16_t VRead(DataLoc* dl, uint64_t pos, uint16_t BytesToRead, void* dst);

// n values of dtype at pos, in host order. The byte count n * size is a
// 16-bit product; callers keep it at or below 32768.
int16_t GtData(DataLoc* dl, uint16_t order, uint64_t pos, uint16_t n, uint16_t dtype, void* dst);

// The same for any 32-bit count, read in chunks of 32768 bytes. dst must
// hold n * size bytes. The chunks' positions advance in 32 bits in a
// classic file, in 64 in a BigTIFF one.
int16_t GtHugeData(DataLoc* dl, uint16_t order, uint64_t pos, uint32_t n, uint16_t dtype,
                   void* dst);

// What GtHugeData would return and print for the same values, without
// keeping them: where the file's size shows that a chunk can be read, it is
// not read at all; any other chunk is read into scratch memory and dropped.
int16_t CheckHugeData(DataLoc* dl, uint16_t order, uint64_t pos, uint32_t n, uint16_t dtype);

int16_t GtTiffHdr(DataLoc* dl, TiffHdr* hdr);

// One 12-byte entry at pos. Values that fit in the value field come out in
// host order, the first value at the start of val.
int16_t GtTiffEntry(DataLoc* dl, uint16_t order, uint32_t pos, TiffEntry* entry);

// What a BigTIFF header holds after its mark and version: the width of its
// offsets, the reserved word and the first directory's position.
struct BigTiffHdr {
  uint16_t offsetSize;
  uint16_t reserved;
  uint64_t ifdOffset;
};

// Reads the part of a BigTIFF header after the version, in the file's byte
// order. The first directory's position is read only when offsetSize and
// reserved make the header a BigTIFF one (IsBigTiff).
int16_t GtBigTiffHdr(DataLoc* dl, uint16_t order, BigTiffHdr* hdr);
inline bool IsBigTiff(const BigTiffHdr& hdr) { return hdr.offsetSize == kBigTiffOffsetSize && hdr.reserved == 0; }

// One entry at pos, laid out as dl's layout says: a classic entry read by
// GtTiffEntry (the same lines and status), or a 20-byte BigTIFF one.
int16_t GtLaidEntry(DataLoc* dl, uint16_t order, uint64_t pos, LaidEntry* entry);

// A classic entry as GtLaidEntry gives it.
LaidEntry WidenEntry(const TiffEntry& entry);
