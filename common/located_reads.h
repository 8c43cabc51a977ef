#pragma once
// Reads of typed data at positions relative to the TIFF header, with the
// values brought into host order according to the file's byte-order mark.
// Each routine prints its own line when it fails and returns the status of
// the failure unchanged; 0 is success.

#include <cstdint>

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
  bool dlAllTypes = false;
};

// The element size of dtype and the unit its bytes are reversed in, by the
// types dl knows. An unknown type prints GtTiffSizeof's line and returns 1.
int16_t SizeAndUnit(const DataLoc* dl, uint16_t dtype, uint16_t* size, uint16_t* unit);

// Raw bytes at TiffStart + pos. A read that the end of the file cuts short
// still succeeds; the bytes it could not deliver are set to zero. A read the
// system reports as failed fails like one past the end of the file.
int16_t VRead(DataLoc* dl, uint32_t pos, uint16_t BytesToRead, void* dst);

// n values of dtype at pos, in host order. The byte count n * size is a
// 16-bit product; callers keep it at or below 32768.
int16_t GtData(DataLoc* dl, uint16_t order, uint32_t pos, uint16_t n, uint16_t dtype, void* dst);

// The same for any 32-bit count, read in chunks of 32768 bytes. dst must
// hold n * size bytes.
int16_t GtHugeData(DataLoc* dl, uint16_t order, uint32_t pos, uint32_t n, uint16_t dtype,
                   void* dst);

// What GtHugeData would return and print for the same values, without
// keeping them: where the file's size shows that a chunk can be read, it is
// not read at all; any other chunk is read into scratch memory and dropped.
int16_t CheckHugeData(DataLoc* dl, uint16_t order, uint32_t pos, uint32_t n, uint16_t dtype);

int16_t GtTiffHdr(DataLoc* dl, TiffHdr* hdr);

// One 12-byte entry at pos. Values that fit in the value field come out in
// host order, the first value at the start of val.
int16_t GtTiffEntry(DataLoc* dl, uint16_t order, uint32_t pos, TiffEntry* entry);
