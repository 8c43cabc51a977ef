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

// What a field's definition allows, as --validate checks it: the types it
// may be written in (a bit for each type code) and its count of values.
enum class CountRule : uint8_t {
  kUnchecked,   // no rule: a field of a source the checks do not cover
  kAny,         // any count; a count of 0 is a finding of its own
  kExactly,     // n
  kRange,       // n to max
  kMultipleOf,  // n, 2n, 3n, ...
  kPerSample,   // SamplesPerPixel, checked with the image
};

struct FieldShape {
  uint32_t types = 0;  // bit t set for type code t; 0: not checked
  CountRule count = CountRule::kUnchecked;
  uint16_t n = 0;
  uint16_t max = 0;
};

struct TagRow {
  uint16_t tag;
  // As the source spells it, except that the 43 default names stay as the
  // default dump prints them ("PhotometricInterp" for 262).
  const char* name;
  TagSpace space;
  bool baseline;       // one of the 43 names the default dump shows
  const char* source;  // where the name comes from: "TIFF 6.0", "Exif 2.32", "private: GDAL", ...
  FieldShape shape;    // the types and count the source allows, where the checks cover it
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
