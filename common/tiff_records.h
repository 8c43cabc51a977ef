#pragma once
// In-memory records of the TIFF header and of one directory entry, and the
// offset of the header in the file. Shared by both programs.

#include <cstdint>

// Number of bytes in the file before the TIFF header. Set once by a program's
// header search, before the first positioned read; every read position is
// relative to the header and has this added.
extern uint32_t TiffStart;

struct TiffHdr {
  uint16_t ByteOrder;  // INTELTIFF or MOTOROLATIFF
  int16_t Version;     // 42 in a TIFF file
  uint32_t IfdOffset;  // first directory, relative to the header
};

// Layout in the file: tag(2) type(2) length(4) value field(4).
struct TiffEntry {
  uint16_t tag;
  uint16_t type;
  uint32_t length;  // number of values
  // The values when they fit in 4 bytes, held as their bytes in memory
  // order; otherwise the position of the values relative to the header.
  uint32_t val;
};

// An entry of either layout, with its count and value field widened to 64
// bits: what both programs' readers read (ifdprobe's GtLaidEntry, ifdflip's
// GtEntry).
struct LaidEntry {
  uint16_t tag;
  uint16_t type;
  uint64_t length;  // number of values
  // Values that fit in the value field, in host order with the first value
  // first, zeros after them; for a type not known, the field as read. Where
  // the values do not fit, `offset` says where they are.
  unsigned char field[8];
  // The value field read as a position (where values that do not fit lie).
  uint64_t offset;
};

