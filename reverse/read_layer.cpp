/*
 * Reads the header, classic 12-byte entries and typed runs of values at positions counted from
 * TiffStart, and turns bytes in the file's pre-conversion order into host numbers. GtTiffHdr and
 * GtTiffEntry are built on GtData, which sizes the type with GtTiffSizeof, reads through the
 * DataLoc's page cache, and reverses each unit when the mark is MOTOROLATIFF. ValueAt does the
 * same for bytes already in memory. Each routine stops at the first read that fails and returns
 * its status.
 */
#include "reverse/read_layer.h"

#include "common/byte_swap.h"
#include "common/entry_layout.h"
#include "common/output.h"

namespace flip {

int16_t GtTiffSizeof(uint16_t type, uint16_t* size) {
  switch (type) {
    case BYTE:
    case ASCII: *size = 1; return 0;
    case SHORT: *size = 2; return 0;
    case LONG: *size = 4; return 0;
    case RATIONAL: *size = 8; return 0;
    default: *size = 1; return -1;
  }
}

int16_t GtData(const DataLoc* dl, uint32_t pos, uint16_t count, uint16_t dtype, void* dst) {
  if (count == 0) return 0;
  uint16_t size;
  if (int16_t status = GtTiffSizeof(dtype, &size); status != 0) {
    Out().Text("GtData: bad dtype\n");
    return status;
  }
  // count is 16-bit and size at most 8, so the product fits: 65535 RATIONALs are 524280 bytes.
  const uint32_t bytes = static_cast<uint32_t>(count) * size;
  if (dl->dlWhere == INTABLE) {
    Out().Text("GtData: INTABLE not implemented here.\n");
    return -1;
  }
  if (dl->dlWhere != INFILE) {
    Out().Text("GtData: bad dlWhere\n");
    return -1;
  }
  if (dl->dlFile->ReadAt(Absolute(pos), dst, bytes) != bytes) {
    Out().Text("GtData: fread error\n");
    return -1;
  }
  // Only this mark reverses units; BYTE and ASCII get a unit of 1 and stay as read.
  if (dl->dlOrder == MOTOROLATIFF) {
    // A RATIONAL's numerator and denominator are each reversed in place.
    ReverseUnits(dst, bytes, dtype == SHORT ? 2 : dtype == LONG || dtype == RATIONAL ? 4 : 1);
  }
  return 0;
}

uint64_t ValueAt(const unsigned char* at, unsigned width, uint16_t order) {
  uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    // Example: bytes 01 02 with width 2 give 0x0102 under MOTOROLATIFF and 0x0201 under any other
    // mark.
    const unsigned b = order == MOTOROLATIFF ? i : width - 1 - i;  // most significant first
    value = value << 8 | at[b];
  }
  return value;
}

int16_t GtTiffHdr(const DataLoc* dl, TiffHdr* hdr) {
  uint16_t words[2];
  if (int16_t status = GtData(dl, 0, 2, SHORT, words); status != 0) return status;
  hdr->ByteOrder = words[0];
  hdr->Version = static_cast<int16_t>(words[1]);
  return GtData(dl, 4, 1, LONG, &hdr->IfdOffset);
}

int16_t GtTiffEntry(const DataLoc* dl, uint32_t pos, TiffEntry* entry) {
  uint16_t words[2];
  if (int16_t status = GtData(dl, pos, 2, SHORT, words); status != 0) return status;
  entry->tag = words[0];
  entry->type = words[1];
  uint32_t longs[2];
  // Count and value field follow tag and type, and both are read as LONGs, so the field's four
  // bytes come back as one host number whatever the entry's type.
  if (int16_t status = GtData(dl, kClassicLayout.LengthPos(pos), 2, LONG, longs); status != 0) return status;
  entry->length = longs[0];
  entry->val = longs[1];
  return 0;
}

}  // namespace flip
