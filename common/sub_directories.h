#pragma once
// The directories that hang off the chain, as the --full modes of both
// programs follow them: which entries point to one, and what kind it is.

#include <cstdint>

#include "common/field_types.h"
#include "common/tiff_records.h"
#include "common/tiff_tags.h"
#include "common/tiff_types.h"

enum class DirectoryKind : uint8_t { kChain, kSubIfd, kExif, kGps, kInteroperability };

// The kind of directory an entry of a `holder` directory points to; false
// for any other entry. Only directories of the image numbering (the chain,
// SubIFDs, Exif) point on, with positions of type LONG or IFD.
// In a BigTIFF file (bigTiff) the positions may also be LONG8 or IFD8.
inline bool PointsTo(uint16_t tag, uint16_t type, uint64_t length, bool bigTiff, DirectoryKind holder,
                     DirectoryKind* target) {
  const bool imageNumbering =
      holder == DirectoryKind::kChain || holder == DirectoryKind::kSubIfd || holder == DirectoryKind::kExif;
  const bool positionType = type == LONG || type == IFD || (bigTiff && (type == LONG8 || type == IFD8));
  if (!imageNumbering || !positionType || length == 0) return false;
  switch (tag) {
    case tags::kSubIfds: *target = DirectoryKind::kSubIfd; return true;
    case tags::kExifIfd: *target = DirectoryKind::kExif; return true;
    case tags::kGpsIfd: *target = DirectoryKind::kGps; return true;
    case tags::kInteroperabilityIfd: *target = DirectoryKind::kInteroperability; return true;
    default: return false;
  }
}

// Bytes of one position given by a pointing entry: 8 for LONG8 and IFD8.
inline unsigned PositionWidth(uint16_t type) { return type == LONG8 || type == IFD8 ? 8 : 4; }

inline bool PointsTo(const TiffEntry& entry, DirectoryKind holder, DirectoryKind* target) {
  return PointsTo(entry.tag, entry.type, entry.length, false, holder, target);
}

// How the line that introduces such a directory names it.
inline const char* KindName(DirectoryKind kind) {
  switch (kind) {
    case DirectoryKind::kExif: return "Exif ifd";
    case DirectoryKind::kGps: return "GPS ifd";
    case DirectoryKind::kInteroperability: return "Interoperability ifd";
    default: return "SubIFD";
  }
}

// Directories that describe an image: the chain's and SubIFDs.
inline bool HoldsImage(DirectoryKind kind) { return kind == DirectoryKind::kChain || kind == DirectoryKind::kSubIfd; }
