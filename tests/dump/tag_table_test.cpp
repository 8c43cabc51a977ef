// The --full dump's tag table: the default dump's 43 names kept exactly, a
// lookup that finds every row and nothing else, and well-known tags of each
// directory under the names and sources their documents give them.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "dump/tag_names.h"
#include "dump/tag_table.h"

namespace {

// TagAndName pairs a tag number with the name the default dump prints for it; holding the name as
// a string literal pointer keeps kDefaultNames a constexpr array.
struct TagAndName {
  uint16_t tag;
  const char* name;
};

// The default dump's names, frozen here so that serving TagName from the
// table cannot change what the default mode prints.
constexpr TagAndName kDefaultNames[] = {
    {254, "NewSubfileType"},  {255, "OldSubfileType"},      {256, "ImageWidth"},
    {257, "ImageLength"},     {258, "BitsPerSample"},       {259, "Compression"},
    {262, "PhotometricInterp"}, {263, "Threshholding"},     {264, "CellWidth"},
    {265, "CellLength"},      {266, "FillOrder"},           {269, "DocumentName"},
    {270, "ImageDescription"}, {271, "Make"},               {272, "Model"},
    {273, "StripOffsets"},    {274, "Orientation"},         {277, "SamplesPerPixel"},
    {278, "RowsPerStrip"},    {279, "StripByteCounts"},     {280, "MinSampleValue"},
    {281, "MaxSampleValue"},  {282, "XResolution"},         {283, "YResolution"},
    {284, "PlanarConfiguration"}, {285, "PageName"},        {286, "XPosition"},
    {287, "YPosition"},       {288, "FreeOffsets"},         {289, "FreeByteCounts"},
    {290, "GrayUnit"},        {291, "GrayCurve"},           {296, "ResolutionUnit"},
    {297, "PageNumber"},      {301, "ColorResponseCurves"}, {305, "Software"},
    {306, "DateTime"},        {315, "Artist"},              {316, "HostComputer"},
    {317, "Predictor"},       {318, "WhitePoint"},          {319, "PrimaryChromaticities"},
    {320, "ColorMap"},
};

// LookupFindsEveryRowAndNothingElse sweeps only these three spaces, so a table row in any other
// space would be collected there but its lookup never checked.
constexpr TagSpace kSpaces[] = {TagSpace::kImage, TagSpace::kGps, TagSpace::kInterop};

// Checks in both directions: the rows marked baseline are exactly the 43 frozen names, all in the
// image space, and over every 16-bit tag TagName and FullTagName agree with that list.
TEST(TagTable, DefaultRowsAreTheDefaultDumpsNames) {
  std::map<uint16_t, std::string> expected;
  for (const TagAndName& row : kDefaultNames) expected.emplace(row.tag, row.name);
  // emplace keeps the first of two equal tags, so a tag repeated in kDefaultNames would leave
  // fewer than 43 keys and fail here.
  ASSERT_EQ(expected.size(), 43u);

  std::map<uint16_t, std::string> marked;
  for (const TagRow& row : TagTable()) {
    // Only rows marked baseline are compared; other rows may carry any tag in any space.
    if (!row.baseline) continue;
    EXPECT_EQ(row.space, TagSpace::kImage) << row.tag;
    marked.emplace(row.tag, row.name);
  }
  EXPECT_EQ(marked, expected);

  // Every tag number: the default mode names the 43 and no other, and
  // --full prints those 43 the same way.
  for (uint32_t tag = 0; tag <= 0xFFFF; ++tag) {
    // The counter is 32-bit so the sweep can include 0xFFFF and still end, since a 16-bit counter
    // would wrap to 0; the cast narrows it back to a tag.
    const auto it = expected.find(static_cast<uint16_t>(tag));
    const char* name = nullptr;
    // TagName hands its name back through the out-parameter; name starts null so a call that
    // writes nothing fails the next assertion.
    TagName(static_cast<uint16_t>(tag), &name);
    ASSERT_NE(name, nullptr);
    if (it == expected.end()) {
      // A tag outside the 43 gets the placeholder text rather than a null pointer.
      ASSERT_STREQ(name, "(no string avail)") << tag;
    } else {
      // Comparing a const char* with a std::string compares the text, not the pointer.
      ASSERT_EQ(name, it->second) << tag;
      ASSERT_STREQ(FullTagName(static_cast<uint16_t>(tag), TagSpace::kImage), name) << tag;
    }
  }
}

TEST(TagTable, LookupFindsEveryRowAndNothingElse) {
  std::map<std::pair<TagSpace, uint16_t>, const char*> rows;
  for (const TagRow& row : TagTable()) {
    // emplace reports false when the (space, tag) pair is already present, which is how a tag
    // listed twice in one space is caught.
    EXPECT_TRUE(rows.emplace(std::make_pair(row.space, row.tag), row.name).second)
        << "tag " << row.tag << " twice in one space";
  }
  for (TagSpace space : kSpaces) {
    for (uint32_t tag = 0; tag <= 0xFFFF; ++tag) {
      const auto it = rows.find({space, static_cast<uint16_t>(tag)});
      // The expected value is the row's own pointer, so ASSERT_EQ compares pointers: FullTagName
      // must return the table's string itself, and null for any pair with no row.
      const char* expected = it == rows.end() ? nullptr : it->second;
      // ASSERT stops at the first mismatch rather than report up to 65536 failures for one space.
      ASSERT_EQ(FullTagName(static_cast<uint16_t>(tag), space), expected)
          << "tag " << tag << " in space " << static_cast<int>(space);
    }
  }
}

// A name goes into a fixed-width column of the dump: one word, printable.
TEST(TagTable, NamesAreSingleWordsAndEveryRowHasASource) {
  for (const TagRow& row : TagTable()) {
    ASSERT_NE(row.name, nullptr);
    ASSERT_NE(row.source, nullptr);
    const std::string name = row.name;
    EXPECT_FALSE(name.empty());
    // Any character outside letters, digits, underscore, slash and hyphen fails, so "IPTC/NAA"
    // passes while a name holding a space, such as "ICC Profile", would not.
    EXPECT_EQ(name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                     "0123456789_/-"),
              std::string::npos)
        << name;
    EXPECT_NE(std::string(row.source), "") << name;
  }
}

// One expected lookup: the name and source the table must give a tag in a space, or a null name
// when the table must have no row for it.
struct KnownTag {
  TagSpace space;
  uint16_t tag;
  const char* name;  // nullptr: not in the table
  const char* source;
};

// Names as the documents spell them, where peers differ: exiftool says
// ExifOffset, GPSInfo and InteropOffset for the three pointers,
// ISO for 34855, CreateDate for 36868, ExifImageWidth for 40962,
// InteropIndex for 1; libtiff says ICC Profile and RichTIFFIPTC; tifffile
// writes RGBTables at 52543 like DNG, exiftool at 52539.
constexpr KnownTag kKnownTags[] = {
    {TagSpace::kImage, 262, "PhotometricInterp", "TIFF 6.0"},
    {TagSpace::kImage, 263, "Threshholding", "TIFF 6.0"},
    {TagSpace::kImage, 301, "ColorResponseCurves", "TIFF 6.0"},
    {TagSpace::kImage, 322, "TileWidth", "TIFF 6.0"},
    {TagSpace::kImage, 339, "SampleFormat", "TIFF 6.0"},
    {TagSpace::kImage, 513, "JPEGInterchangeFormat", "TIFF 6.0"},
    {TagSpace::kImage, 33432, "Copyright", "TIFF 6.0"},
    {TagSpace::kImage, 330, "SubIFDs", "Adobe PageMaker 6.0"},
    {TagSpace::kImage, 347, "JPEGTables", "Adobe TIFF Technical Note 2"},
    {TagSpace::kImage, 400, "GlobalParametersIFD", "TIFF-FX (RFC 2301)"},
    {TagSpace::kImage, 700, "XMP", "Adobe XMP"},
    {TagSpace::kImage, 33723, "IPTC/NAA", "TIFF/EP"},
    {TagSpace::kImage, 34675, "InterColorProfile", "TIFF/EP"},
    {TagSpace::kImage, 34377, "Photoshop", "private: Adobe Photoshop"},
    {TagSpace::kImage, 34665, "ExifIFDPointer", "Exif 2.32"},
    {TagSpace::kImage, 34853, "GPSInfoIFDPointer", "Exif 2.32"},
    {TagSpace::kImage, 40965, "InteroperabilityIFDPointer", "Exif 2.32"},
    {TagSpace::kImage, 34855, "PhotographicSensitivity", "Exif 2.32"},
    {TagSpace::kImage, 36868, "DateTimeDigitized", "Exif 2.32"},
    {TagSpace::kImage, 37396, "SubjectArea", "Exif 2.32"},
    {TagSpace::kImage, 40962, "PixelXDimension", "Exif 2.32"},
    {TagSpace::kImage, 42240, "Gamma", "Exif 2.32"},
    {TagSpace::kImage, 33550, "ModelPixelScaleTag", "GeoTIFF 1.1"},
    {TagSpace::kImage, 34735, "GeoKeyDirectoryTag", "GeoTIFF 1.1"},
    {TagSpace::kImage, 50706, "DNGVersion", "DNG 1.6"},
    {TagSpace::kImage, 52543, "RGBTables", "DNG 1.6"},
    {TagSpace::kImage, 42112, "GDAL_METADATA", "private: GDAL"},
    {TagSpace::kImage, 42113, "GDAL_NODATA", "private: GDAL"},
    {TagSpace::kImage, 40091, "XPTitle", "private: Microsoft"},
    {TagSpace::kImage, 32997, "ImageDepth", "private: SGI"},
    {TagSpace::kImage, 0, nullptr, nullptr},
    {TagSpace::kImage, 1, nullptr, nullptr},
    {TagSpace::kImage, 52539, nullptr, nullptr},
    {TagSpace::kImage, 65535, nullptr, nullptr},
    {TagSpace::kGps, 0, "GPSVersionID", "GPS (Exif 2.32)"},
    {TagSpace::kGps, 1, "GPSLatitudeRef", "GPS (Exif 2.32)"},
    {TagSpace::kGps, 29, "GPSDateStamp", "GPS (Exif 2.32)"},
    {TagSpace::kGps, 31, "GPSHPositioningError", "GPS (Exif 2.32)"},
    {TagSpace::kGps, 32, nullptr, nullptr},
    {TagSpace::kGps, 256, nullptr, nullptr},
    {TagSpace::kInterop, 1, "InteroperabilityIndex", "Interoperability (Exif 2.32)"},
    {TagSpace::kInterop, 2, "InteroperabilityVersion", "Interoperability (Exif R98)"},
    {TagSpace::kInterop, 4098, "RelatedImageLength", "Interoperability (Exif R98)"},
    {TagSpace::kInterop, 0, nullptr, nullptr},
    {TagSpace::kInterop, 256, nullptr, nullptr},
};

// Each listed tag must resolve in its space to the expected name, or to null, and its row must
// carry the expected source.
TEST(TagTable, WellKnownTagsInEachSpace) {
  for (const KnownTag& known : kKnownTags) {
    SCOPED_TRACE("tag " + std::to_string(known.tag) + " in space " +
                 std::to_string(static_cast<int>(known.space)));
    const char* name = FullTagName(known.tag, known.space);
    // A null expectation means the pair is absent from the table, so there is no source to check
    // either.
    if (known.name == nullptr) {
      EXPECT_EQ(name, nullptr);
      continue;
    }
    // ASSERT rather than EXPECT, so EXPECT_STREQ below is never handed a null name.
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, known.name);
    // The source is checked on every row with this space and tag; since the lookup test forbids a
    // pair twice, that is at most one row.
    for (const TagRow& row : TagTable()) {
      if (row.tag == known.tag && row.space == known.space) {
        EXPECT_STREQ(row.source, known.source);
      }
    }
  }
}

}  // namespace
