#pragma once
#include <cstdint>
#include <span>

// Tag names for the --full dump: one table, each row with the published
// document its name comes from.

// Which numbering a directory's tags follow: the image directories (the
// main chain, SubIFDs and the Exif directory share one numbering, as TIFF,
// its extensions, Exif, GeoTIFF, DNG and private tags do not collide), the
// GPS directory and the Interoperability directory each have their own.
// A private directory (Kodak's, or one given by an entry of type IFD)
// follows its maker's numbering, which the table does not know.
enum class TagSpace : uint8_t { kImage, kGps, kInterop, kPrivate };

struct TagRow {
  uint16_t tag;
  // As the source spells it, except that the 43 default names stay as the
  // default dump prints them ("PhotometricInterp" for 262).
  const char* name;
  TagSpace space;
  bool baseline;       // one of the 43 names the default dump shows
  const char* source;  // where the name comes from: "TIFF 6.0", "Exif 2.32", "private: GDAL", ...
};

// All rows, ordered by space and then by tag; every (tag, space) pair at
// most once.
std::span<const TagRow> TagTable();

// The row of a tag in a space, or nullptr when the table has none.
const TagRow* FindTagRow(uint16_t tag, TagSpace space);

// The name of a tag in a space for the --full dump, or nullptr when unknown.
// For kImage it returns the default set's name where the tag has one, so
// that --full prints every line the default prints the same way.
const char* FullTagName(uint16_t tag, TagSpace space);
