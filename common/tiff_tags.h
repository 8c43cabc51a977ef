/*
 * Names the tag numbers the programs compare entries against, as inline constexpr constants in one
 * namespace, so every file that includes the header shares one definition of each and none needs a
 * definition of its own.
 */
#pragma once
// The tag numbers the programs act on (the dump's names for every tag are
// in dump/tag_table.cpp).

#include <cstdint>

namespace tags {

// Baseline and extension tags of image directories; each value is compared with the 16-bit tag
// field of an entry as read.
inline constexpr uint16_t kNewSubfileType = 254;
inline constexpr uint16_t kImageWidth = 256;
inline constexpr uint16_t kImageLength = 257;
inline constexpr uint16_t kBitsPerSample = 258;
inline constexpr uint16_t kCompression = 259;
inline constexpr uint16_t kPhotometricInterpretation = 262;
inline constexpr uint16_t kFillOrder = 266;
inline constexpr uint16_t kStripOffsets = 273;
inline constexpr uint16_t kSamplesPerPixel = 277;
inline constexpr uint16_t kRowsPerStrip = 278;
inline constexpr uint16_t kStripByteCounts = 279;
inline constexpr uint16_t kXResolution = 282;
inline constexpr uint16_t kYResolution = 283;
inline constexpr uint16_t kPlanarConfiguration = 284;
inline constexpr uint16_t kGrayResponseUnit = 290;
inline constexpr uint16_t kGrayResponseCurve = 291;
inline constexpr uint16_t kResolutionUnit = 296;
inline constexpr uint16_t kPredictor = 317;
inline constexpr uint16_t kColorMap = 320;
inline constexpr uint16_t kTileWidth = 322;
inline constexpr uint16_t kTileLength = 323;
inline constexpr uint16_t kTileOffsets = 324;
inline constexpr uint16_t kTileByteCounts = 325;
inline constexpr uint16_t kInkSet = 332;
inline constexpr uint16_t kNumberOfInks = 334;
inline constexpr uint16_t kExtraSamples = 338;
inline constexpr uint16_t kSampleFormat = 339;
inline constexpr uint16_t kJpegTables = 347;
inline constexpr uint16_t kYCbCrSubSampling = 530;
inline constexpr uint16_t kReferenceBlackWhite = 532;
inline constexpr uint16_t kXmp = 700;
// From here the numbers pass 32768, the start of the range TIFF leaves for private tags.
inline constexpr uint16_t kIptc = 33723;
inline constexpr uint16_t kPhotoshop = 34377;
inline constexpr uint16_t kIccProfile = 34675;
inline constexpr uint16_t kMakerNote = 37500;
inline constexpr uint16_t kImageSourceData = 37724;
// These follow out of numeric order; nothing here depends on the order.
inline constexpr uint16_t kDateTime = 306;
inline constexpr uint16_t kInkNames = 333;
inline constexpr uint16_t kGeoAsciiParams = 34737;
inline constexpr uint16_t kDateTimeOriginal = 36867;   // Exif
inline constexpr uint16_t kDateTimeDigitized = 36868;  // Exif
inline constexpr uint16_t kFocalPlaneXResolution = 41486;  // Exif
inline constexpr uint16_t kFocalPlaneYResolution = 41487;  // Exif

// Tags whose values are positions of directories outside the chain.
inline constexpr uint16_t kSubIfds = 330;
// Positions these entries give are read relative to the TIFF header, like every other read
// position.
inline constexpr uint16_t kGlobalParametersIfd = 400;  // TIFF-FX
inline constexpr uint16_t kKodakIfd = 33424;           // Kodak's private directory
inline constexpr uint16_t kExifIfd = 34665;
inline constexpr uint16_t kGpsIfd = 34853;
inline constexpr uint16_t kInteroperabilityIfd = 40965;

}  // namespace tags
