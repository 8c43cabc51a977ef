#pragma once
// The directories that hang off the chain, as the --full modes of both
// programs follow them: which entries point to one, and what kind it is.

#include <cstdint>

#include "common/field_types.h"
#include "common/tiff_records.h"
#include "common/tiff_tags.h"
#include "common/tiff_types.h"

enum class DirectoryKind : uint8_t {
  kChain,
  kSubIfd,
  kExif,
  kGps,
  kInteroperability,
  kGlobalParameters,  // TIFF-FX's parameters for the whole file, image numbering
  kKodak,             // Kodak's own directory, numbered by Kodak
  kPrivate,           // any other entry of type IFD: a directory of unknown numbering
};

// Tags whose name says they point to a directory, in the directories of the
// image numbering.
inline bool IsDirectoryTag(uint16_t tag) {
  switch (tag) {
    case tags::kSubIfds:
    case tags::kGlobalParametersIfd:
    case tags::kKodakIfd:
    case tags::kExifIfd:
    case tags::kGpsIfd:
    case tags::kInteroperabilityIfd:
      return true;
    default:
      return false;
  }
}

// Directories whose tags follow the image numbering (the chain, SubIFDs,
// Exif, TIFF-FX's global parameters): only there do the tag numbers above
// mean directories.
inline bool ImageNumbering(DirectoryKind kind) {
  return kind == DirectoryKind::kChain || kind == DirectoryKind::kSubIfd || kind == DirectoryKind::kExif ||
         kind == DirectoryKind::kGlobalParameters;
}

// Types whose values are positions: LONG and IFD, and in a BigTIFF file
// (bigTiff) LONG8 and IFD8 as well.
inline bool PositionType(uint16_t type, bool bigTiff) {
  return type == LONG || type == IFD || (bigTiff && (type == LONG8 || type == IFD8));
}

// The kind of directory an entry of a `holder` directory points to; false
// for any other entry. In the image numbering the tags above point to
// directories, with positions of a position type; in any directory an
// entry of type IFD (IFD8 in BigTIFF) points to directories of its own.
inline bool PointsTo(uint16_t tag, uint16_t type, uint64_t length, bool bigTiff, DirectoryKind holder,
                     DirectoryKind* target) {
  if (length == 0 || !PositionType(type, bigTiff)) return false;
  if (ImageNumbering(holder)) {
    switch (tag) {
      case tags::kSubIfds: *target = DirectoryKind::kSubIfd; return true;
      case tags::kGlobalParametersIfd: *target = DirectoryKind::kGlobalParameters; return true;
      case tags::kKodakIfd: *target = DirectoryKind::kKodak; return true;
      case tags::kExifIfd: *target = DirectoryKind::kExif; return true;
      case tags::kGpsIfd: *target = DirectoryKind::kGps; return true;
      case tags::kInteroperabilityIfd: *target = DirectoryKind::kInteroperability; return true;
      default: break;
    }
  }
  if (type == IFD || type == IFD8) {
    *target = DirectoryKind::kPrivate;
    return true;
  }
  return false;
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
    case DirectoryKind::kGlobalParameters: return "GlobalParameters ifd";
    case DirectoryKind::kKodak: return "Kodak ifd";
    case DirectoryKind::kPrivate: return "private ifd";
    default: return "SubIFD";
  }
}

// Directories that describe an image: the chain's and SubIFDs.
inline bool HoldsImage(DirectoryKind kind) { return kind == DirectoryKind::kChain || kind == DirectoryKind::kSubIfd; }
