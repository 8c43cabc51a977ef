/*
 * Keeps every tag name the dump knows in one compile-time table of rows. Each row gives a tag
 * number, a name, the numbering space it belongs to, whether the default dump names it, a source
 * text, and the shape of types and counts its field should have. Rows are written grouped by
 * source through small helper functions, and a copy is sorted by space and tag while compiling.
 * Two static_asserts reject a repeated (space, tag) pair and any default set other than 43 rows.
 * FindTagRow binary-searches that sorted copy, FullTagName returns just a found row's name, and
 * TagTable hands out the whole sorted sequence; nothing is built at run time, so no call has to
 * come first.
 */
#include "dump/tag_table.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace {

// Where the names come from. Tags a later document took over from an
// earlier one (TIFF/EP's camera tags in Exif, DNG's use of TIFF 6.0) carry
// the name and source of the document that governs the directory the tag
// lives in: Exif's for the Exif directory, TIFF/EP's for IFD0-only tags.
constexpr const char kTiff6[] = "TIFF 6.0";
// Rows refer to their source through the pointer the row helpers pass on. As namespace-scope
// constexpr arrays these have static storage, so the text a row points at lives for the whole run
// and is shared by every row of that source. Rows of the private sources, and of several documents
// below, pass no shape and so get the unchecked default.
constexpr const char kPageMaker6[] = "Adobe PageMaker 6.0";  // its TIFF Technical Notes
// JPEGTables, tag 347, is the only row that names this source; its shape takes UNDEFINED values in
// any count.
constexpr const char kTechNote2[] = "Adobe TIFF Technical Note 2";
// Its three rows, 326 to 328, carry only the default unchecked shape, and so does every row of
// kTiffFx, kTiffIt and kTiffEp.
constexpr const char kTiffF[] = "TIFF-F (RFC 2306)";
constexpr const char kTiffFx[] = "TIFF-FX (RFC 2301)";
// Several of its names recur under kExif at other tag numbers, FlashEnergy at 37387 here and at
// 41483 there. Only the (space, tag) pair has to be unique, so a repeated name is allowed.
constexpr const char kTiffEp[] = "TIFF/EP";
constexpr const char kTiffIt[] = "TIFF/IT (ISO 12639)";
// Names the source of the three directory pointers and of the Exif directory's own tags. All of
// these are image-space rows, and SpaceOf in dump/tag_names.cpp maps every directory kind it does
// not list to the image space, so IFD0 and that directory are looked up in one numbering.
constexpr const char kExif[] = "Exif 2.32";
// Used only through GpsRow, so every GPS-space row has this source and none of them is an
// image-space row.
constexpr const char kGps[] = "GPS (Exif 2.32)";
// The index row uses this source and the other four interop rows use kInteropR98. Because the
// caller picks between the two, InteropRow takes a source while GpsRow fixes its own.
constexpr const char kInteropExif[] = "Interoperability (Exif 2.32)";
constexpr const char kInteropR98[] = "Interoperability (Exif R98)";
// Its six rows all carry shapes: four are DOUBLE-only, and two need a count that is a multiple, 6
// for the tiepoints and 4 for the key directory.
constexpr const char kGeoTiff[] = "GeoTIFF 1.1";
// Every row of this source carries a shape. Several accept their text as ASCII or BYTE (A | B),
// and the fixed 16-byte digests and IDs use N(16).
constexpr const char kDng[] = "DNG 1.6";
// Its five rows take the unchecked default shape, unlike the rows of kDng.
constexpr const char kCinemaDng[] = "CinemaDNG";
// The one source in the metadata-block group whose row has a shape: BYTE or UNDEFINED in any
// count.
constexpr const char kXmp[] = "Adobe XMP";
// Every row naming a source that begins with "private:" passes no shape, so all of them get mask 0
// with CountRule::kUnchecked.
constexpr const char kPhotoshop[] = "private: Adobe Photoshop";
constexpr const char kGdal[] = "private: GDAL";
constexpr const char kEsri[] = "private: Esri";
constexpr const char kMicrosoft[] = "private: Microsoft";
constexpr const char kEpson[] = "private: Epson";
constexpr const char kOce[] = "private: Oce";
constexpr const char kSgi[] = "private: SGI";
constexpr const char kHylaFax[] = "private: HylaFAX";
constexpr const char kPixar[] = "private: Pixar";
constexpr const char kWang[] = "private: Wang";
constexpr const char kMolecularDynamics[] = "private: Molecular Dynamics";
constexpr const char kMetaMorph[] = "private: MetaMorph";
constexpr const char kFluoView[] = "private: Olympus FluoView";
constexpr const char kZeiss[] = "private: Carl Zeiss";
constexpr const char kImageJ[] = "private: ImageJ";
constexpr const char kMicroManager[] = "private: Micro-Manager";
constexpr const char kAlias[] = "private: Alias";
// Its one row, 33424, is an image-space row, while SpaceOf maps the Kodak directory kind to the
// private space. FindTagRow therefore finds it only with TagSpace::kImage.
constexpr const char kKodak[] = "private: Kodak";

// The types of a field's shape, a bit for each type code: BYTE, ASCII,
// SHORT, LONG, RATIONAL, SBYTE, UNDEFINED, SSHORT, SLONG, SRATIONAL, FLOAT,
// DOUBLE, and BigTIFF's LONG8 (for arrays that locate data). A field whose
// values are directory positions takes LONG or IFD, LONG8 or IFD8 in a
// BigTIFF file; one whose type "best fits the data" takes any number.
constexpr uint32_t B = 1u << 1, A = 1u << 2, S = 1u << 3, L = 1u << 4, R = 1u << 5, SB = 1u << 6, U = 1u << 7,
                   SS = 1u << 8, SL = 1u << 9, SR = 1u << 10, F = 1u << 11, D = 1u << 12, L8 = 1u << 16;
// Each mask bit is a TIFF type code: BYTE (1) gives B = 2, SHORT (3) gives S = 8, and S | L is 8 +
// 16 = 24. Bit 0 and bits 14 and 15 are set in no mask. This mask adds bits 13 and 18, the
// directory-position codes the comment above names. SubIFDs uses it with any count, and the three
// directory pointers use it with exactly one.
constexpr uint32_t kPositions = L | (1u << 13) | L8 | (1u << 18);
// Holds all named type bits except ASCII and UNDEFINED, plus bit 17, which has no named constant.
// Only SMinSampleValue and SMaxSampleValue use it, with one value per sample.
constexpr uint32_t kNumeric = B | S | L | R | SB | SS | SL | SR | F | D | L8 | (1u << 17);

// The counts of a field's shape.
struct Count {
  // Which of n and max mean something depends on the rule. The helpers below set n for kExactly
  // and kMultipleOf, set n and max for kRange, and set neither for kAny, kPerSample or kUnchecked,
  // which keep the zero defaults.
  CountRule rule;
  // The zero defaults let a rule alone serve as the initialiser, as in kAny and kPerSample. Since
  // both are uint16_t, no checked count or bound can exceed 65535.
  uint16_t n = 0, max = 0;
};
// A count left free; unlike kUnchecked, it still sits beside a type mask, as in {A, kAny} for the
// text fields.
constexpr Count kAny{CountRule::kAny};
// Carries no number of its own. Rows using it, such as BitsPerSample and the JPEG table tags,
// leave the expected count to whatever reads the rule.
constexpr Count kPerSample{CountRule::kPerSample};
// PrimaryChromaticities' N(6) becomes {kExactly, 6, 0}: six values, with max unused.
constexpr Count N(uint16_t n) { return {CountRule::kExactly, n}; }
// Bounds on both sides; SubjectArea's Range(2, 4), which gives {kRange, 2, 4}, is the only use in
// the table.
constexpr Count Range(uint16_t n, uint16_t max) { return {CountRule::kRange, n, max}; }
// Used by ModelTiepointTag (6), GeoKeyDirectoryTag (4) and MaskedAreas (4), where the count must
// be a whole multiple of that number.
constexpr Count MultipleOf(uint16_t n) { return {CountRule::kMultipleOf, n}; }

// Lets a row spell its shape as {types, count} with the Count helpers, then turns it into the
// FieldShape that TagRow stores.
struct Shape {
  uint32_t types;
  Count count;
  // Implicit, so the row helpers can take a Shape and put it straight into a TagRow. The fields go
  // in the order types, rule, n, max, so {S, N(2)} becomes {8, kExactly, 2, 0}.
  constexpr operator FieldShape() const { return {types, count.rule, count.n, count.max}; }
};

// One of the default dump's 43 rows: a TIFF 6.0 tag under the default name.
constexpr TagRow DefaultRow(uint16_t tag, const char* name, Shape shape) {
  // DefaultRow is the only helper that sets the baseline flag, which TagName tests and DefaultRows
  // counts. It fixes the image space and kTiff6 as the source, and it requires a shape, so every
  // default row carries one.
  return {tag, name, TagSpace::kImage, true, kTiff6, shape};
}
// A row whose source's shapes the checks cover gives one; a row of a
// private source or of a document they do not cover gives none.
constexpr TagRow ImageRow(uint16_t tag, const char* name, const char* source,
                          Shape shape = {0, {CountRule::kUnchecked}}) {
  // ImageRow always sets the flag false, so TagName falls back to "(no string avail)" for these
  // rows, for example 292 T4Options. Rows given no shape get mask 0 with CountRule::kUnchecked.
  return {tag, name, TagSpace::kImage, false, source, shape};
}
// GPS tags start at 0 and interop tags at 1, so GPS 1 GPSLatitudeRef and interop 1
// InteroperabilityIndex share a number. Their different spaces keep the (space, tag) pairs
// distinct for the uniqueness check and for lookup.
constexpr TagRow GpsRow(uint16_t tag, const char* name, Shape shape) {
  return {tag, name, TagSpace::kGps, false, kGps, shape};
}
// The space is fixed at kInterop, so these rows are found only when FindTagRow is asked for that
// space.
constexpr TagRow InteropRow(uint16_t tag, const char* name, const char* source, Shape shape) {
  return {tag, name, TagSpace::kInterop, false, source, shape};
}

// Grouped by source for reading; sorted for lookup below.
constexpr auto kRowsBySource = std::to_array<TagRow>({
    // The default dump's table, in its search order and with its names.
    // Five differ from TIFF 6.0's: 255 SubfileType, 262
    // PhotometricInterpretation (cut to fit), 290 GrayResponseUnit, 291
    // GrayResponseCurve and 301 TransferFunction (ColorResponseCurves is its
    // TIFF 5.0 name). "Threshholding" is TIFF 6.0's own spelling.
    DefaultRow(254, "NewSubfileType", {L, N(1)}),
    DefaultRow(255, "OldSubfileType", {S, N(1)}),
    DefaultRow(256, "ImageWidth", {S | L, N(1)}),
    DefaultRow(257, "ImageLength", {S | L, N(1)}),
    DefaultRow(259, "Compression", {S, N(1)}),
    DefaultRow(262, "PhotometricInterp", {S, N(1)}),
    DefaultRow(263, "Threshholding", {S, N(1)}),
    DefaultRow(264, "CellWidth", {S, N(1)}),
    DefaultRow(265, "CellLength", {S, N(1)}),
    DefaultRow(266, "FillOrder", {S, N(1)}),
    DefaultRow(273, "StripOffsets", {S | L | L8, kAny}),
    DefaultRow(274, "Orientation", {S, N(1)}),
    DefaultRow(277, "SamplesPerPixel", {S, N(1)}),
    DefaultRow(258, "BitsPerSample", {S, kPerSample}),
    DefaultRow(278, "RowsPerStrip", {S | L, N(1)}),
    DefaultRow(279, "StripByteCounts", {S | L | L8, kAny}),
    DefaultRow(280, "MinSampleValue", {S, kPerSample}),
    DefaultRow(281, "MaxSampleValue", {S, kPerSample}),
    DefaultRow(282, "XResolution", {R, N(1)}),
    DefaultRow(283, "YResolution", {R, N(1)}),
    DefaultRow(284, "PlanarConfiguration", {S, N(1)}),
    DefaultRow(269, "DocumentName", {A, kAny}),
    DefaultRow(285, "PageName", {A, kAny}),
    DefaultRow(286, "XPosition", {R, N(1)}),
    DefaultRow(287, "YPosition", {R, N(1)}),
    DefaultRow(270, "ImageDescription", {A, kAny}),
    DefaultRow(271, "Make", {A, kAny}),
    DefaultRow(272, "Model", {A, kAny}),
    DefaultRow(288, "FreeOffsets", {L | L8, kAny}),
    DefaultRow(289, "FreeByteCounts", {L | L8, kAny}),
    DefaultRow(290, "GrayUnit", {S, N(1)}),
    DefaultRow(291, "GrayCurve", {S, kAny}),
    DefaultRow(296, "ResolutionUnit", {S, N(1)}),
    DefaultRow(297, "PageNumber", {S, N(2)}),
    DefaultRow(301, "ColorResponseCurves", {S, kAny}),
    DefaultRow(305, "Software", {A, kAny}),
    DefaultRow(306, "DateTime", {A, kAny}),
    DefaultRow(315, "Artist", {A, kAny}),
    DefaultRow(316, "HostComputer", {A, kAny}),
    DefaultRow(317, "Predictor", {S, N(1)}),
    DefaultRow(318, "WhitePoint", {R, N(2)}),
    DefaultRow(319, "PrimaryChromaticities", {R, N(6)}),
    DefaultRow(320, "ColorMap", {S, kAny}),

    // The rest of TIFF 6.0.
    ImageRow(292, "T4Options", kTiff6, {L, N(1)}),
    ImageRow(293, "T6Options", kTiff6, {L, N(1)}),
    ImageRow(321, "HalftoneHints", kTiff6, {S, N(2)}),
    ImageRow(322, "TileWidth", kTiff6, {S | L, N(1)}),
    ImageRow(323, "TileLength", kTiff6, {S | L, N(1)}),
    ImageRow(324, "TileOffsets", kTiff6, {L | L8, kAny}),
    ImageRow(325, "TileByteCounts", kTiff6, {S | L | L8, kAny}),
    ImageRow(332, "InkSet", kTiff6, {S, N(1)}),
    ImageRow(333, "InkNames", kTiff6, {A, kAny}),
    ImageRow(334, "NumberOfInks", kTiff6, {S, N(1)}),
    ImageRow(336, "DotRange", kTiff6, {B | S, kAny}),
    ImageRow(337, "TargetPrinter", kTiff6, {A, kAny}),
    ImageRow(338, "ExtraSamples", kTiff6, {B | S, kAny}),
    ImageRow(339, "SampleFormat", kTiff6, {S, kPerSample}),
    ImageRow(340, "SMinSampleValue", kTiff6, {kNumeric, kPerSample}),
    ImageRow(341, "SMaxSampleValue", kTiff6, {kNumeric, kPerSample}),
    ImageRow(342, "TransferRange", kTiff6, {S, N(6)}),
    ImageRow(512, "JPEGProc", kTiff6, {S, N(1)}),
    ImageRow(513, "JPEGInterchangeFormat", kTiff6, {L, N(1)}),
    ImageRow(514, "JPEGInterchangeFormatLength", kTiff6, {L, N(1)}),
    ImageRow(515, "JPEGRestartInterval", kTiff6, {S, N(1)}),
    ImageRow(517, "JPEGLosslessPredictors", kTiff6, {S, kPerSample}),
    ImageRow(518, "JPEGPointTransforms", kTiff6, {S, kPerSample}),
    ImageRow(519, "JPEGQTables", kTiff6, {L, kPerSample}),
    ImageRow(520, "JPEGDCTables", kTiff6, {L, kPerSample}),
    ImageRow(521, "JPEGACTables", kTiff6, {L, kPerSample}),
    ImageRow(529, "YCbCrCoefficients", kTiff6, {R, N(3)}),
    ImageRow(530, "YCbCrSubSampling", kTiff6, {S, N(2)}),
    ImageRow(531, "YCbCrPositioning", kTiff6, {S, N(1)}),
    ImageRow(532, "ReferenceBlackWhite", kTiff6, {R | L, N(6)}),
    ImageRow(33432, "Copyright", kTiff6, {A, kAny}),

    // Adobe's TIFF Technical Notes of 1995: trees of directories, clipping
    // paths, indexed images, OPI, and the JPEG compression that replaced
    // TIFF 6.0's.
    ImageRow(330, "SubIFDs", kPageMaker6, {kPositions, kAny}),
    ImageRow(343, "ClipPath", kPageMaker6, {B, kAny}),
    ImageRow(344, "XClipPathUnits", kPageMaker6, {S | L | SS | SL, N(1)}),
    ImageRow(345, "YClipPathUnits", kPageMaker6, {S | L | SS | SL, N(1)}),
    ImageRow(346, "Indexed", kPageMaker6, {S, N(1)}),
    ImageRow(351, "OPIProxy", kPageMaker6, {S, N(1)}),
    ImageRow(32781, "ImageID", kPageMaker6, {A, kAny}),
    ImageRow(347, "JPEGTables", kTechNote2, {U, kAny}),

    // Fax.
    ImageRow(326, "BadFaxLines", kTiffF),
    ImageRow(327, "CleanFaxData", kTiffF),
    ImageRow(328, "ConsecutiveBadFaxLines", kTiffF),
    ImageRow(400, "GlobalParametersIFD", kTiffFx),
    ImageRow(401, "ProfileType", kTiffFx),
    ImageRow(402, "FaxProfile", kTiffFx),
    ImageRow(403, "CodingMethods", kTiffFx),
    ImageRow(404, "VersionYear", kTiffFx),
    ImageRow(405, "ModeNumber", kTiffFx),
    ImageRow(433, "Decode", kTiffFx),
    ImageRow(434, "DefaultImageColor", kTiffFx),
    ImageRow(559, "StripRowCounts", kTiffFx),
    ImageRow(34732, "ImageLayer", kTiffFx),

    // Prepress.
    ImageRow(34016, "Site", kTiffIt),
    ImageRow(34017, "ColorSequence", kTiffIt),
    ImageRow(34018, "IT8Header", kTiffIt),
    ImageRow(34019, "RasterPadding", kTiffIt),
    ImageRow(34020, "BitsPerRunLength", kTiffIt),
    ImageRow(34021, "BitsPerExtendedRunLength", kTiffIt),
    ImageRow(34022, "ColorTable", kTiffIt),
    ImageRow(34023, "ImageColorIndicator", kTiffIt),
    ImageRow(34024, "BackgroundColorIndicator", kTiffIt),
    ImageRow(34025, "ImageColorValue", kTiffIt),
    ImageRow(34026, "BackgroundColorValue", kTiffIt),
    ImageRow(34027, "PixelIntensityRange", kTiffIt),
    ImageRow(34028, "TransparencyIndicator", kTiffIt),
    ImageRow(34029, "ColorCharacterization", kTiffIt),
    ImageRow(34030, "HCUsage", kTiffIt),
    ImageRow(34031, "TrapIndicator", kTiffIt),
    ImageRow(34032, "CMYKEquivalent", kTiffIt),

    // TIFF/EP tags that Exif did not take over: Exif moved FlashEnergy and
    // its neighbours to 41483 and up, and names 37396 SubjectArea.
    ImageRow(33421, "CFARepeatPatternDim", kTiffEp),
    ImageRow(33422, "CFAPattern", kTiffEp),
    ImageRow(33423, "BatteryLevel", kTiffEp),
    ImageRow(33723, "IPTC/NAA", kTiffEp),
    ImageRow(34675, "InterColorProfile", kTiffEp),
    ImageRow(34857, "Interlace", kTiffEp),
    ImageRow(34858, "TimeZoneOffset", kTiffEp),
    ImageRow(34859, "SelfTimerMode", kTiffEp),
    ImageRow(37387, "FlashEnergy", kTiffEp),
    ImageRow(37388, "SpatialFrequencyResponse", kTiffEp),
    ImageRow(37389, "Noise", kTiffEp),
    ImageRow(37390, "FocalPlaneXResolution", kTiffEp),
    ImageRow(37391, "FocalPlaneYResolution", kTiffEp),
    ImageRow(37392, "FocalPlaneResolutionUnit", kTiffEp),
    ImageRow(37393, "ImageNumber", kTiffEp),
    ImageRow(37394, "SecurityClassification", kTiffEp),
    ImageRow(37395, "ImageHistory", kTiffEp),
    ImageRow(37397, "ExposureIndex", kTiffEp),
    ImageRow(37398, "TIFF/EPStandardID", kTiffEp),
    ImageRow(37399, "SensingMethod", kTiffEp),

    // Exif: the pointers in IFD0 and the tags of the Exif directory. The
    // pointers keep Exif's field names (TIFF/EP calls 34665 ExifIFD).
    ImageRow(34665, "ExifIFDPointer", kExif, {kPositions, N(1)}),
    ImageRow(34853, "GPSInfoIFDPointer", kExif, {kPositions, N(1)}),
    ImageRow(40965, "InteroperabilityIFDPointer", kExif, {kPositions, N(1)}),
    ImageRow(33434, "ExposureTime", kExif, {R, N(1)}),
    ImageRow(33437, "FNumber", kExif, {R, N(1)}),
    ImageRow(34850, "ExposureProgram", kExif, {S, N(1)}),
    ImageRow(34852, "SpectralSensitivity", kExif, {A, kAny}),
    ImageRow(34855, "PhotographicSensitivity", kExif, {S, kAny}),  // ISOSpeedRatings before Exif 2.3
    ImageRow(34856, "OECF", kExif, {U, kAny}),
    ImageRow(34864, "SensitivityType", kExif, {S, N(1)}),
    ImageRow(34865, "StandardOutputSensitivity", kExif, {L, N(1)}),
    ImageRow(34866, "RecommendedExposureIndex", kExif, {L, N(1)}),
    ImageRow(34867, "ISOSpeed", kExif, {L, N(1)}),
    ImageRow(34868, "ISOSpeedLatitudeyyy", kExif, {L, N(1)}),
    ImageRow(34869, "ISOSpeedLatitudezzz", kExif, {L, N(1)}),
    ImageRow(36864, "ExifVersion", kExif, {U, N(4)}),
    ImageRow(36867, "DateTimeOriginal", kExif, {A, kAny}),
    ImageRow(36868, "DateTimeDigitized", kExif, {A, kAny}),
    ImageRow(36880, "OffsetTime", kExif, {A, N(7)}),
    ImageRow(36881, "OffsetTimeOriginal", kExif, {A, N(7)}),
    ImageRow(36882, "OffsetTimeDigitized", kExif, {A, N(7)}),
    ImageRow(37121, "ComponentsConfiguration", kExif, {U, N(4)}),
    ImageRow(37122, "CompressedBitsPerPixel", kExif, {R, N(1)}),
    ImageRow(37377, "ShutterSpeedValue", kExif, {SR, N(1)}),
    ImageRow(37378, "ApertureValue", kExif, {R, N(1)}),
    ImageRow(37379, "BrightnessValue", kExif, {SR, N(1)}),
    ImageRow(37380, "ExposureBiasValue", kExif, {SR, N(1)}),
    ImageRow(37381, "MaxApertureValue", kExif, {R, N(1)}),
    ImageRow(37382, "SubjectDistance", kExif, {R, N(1)}),
    ImageRow(37383, "MeteringMode", kExif, {S, N(1)}),
    ImageRow(37384, "LightSource", kExif, {S, N(1)}),
    ImageRow(37385, "Flash", kExif, {S, N(1)}),
    ImageRow(37386, "FocalLength", kExif, {R, N(1)}),
    ImageRow(37396, "SubjectArea", kExif, {S, Range(2, 4)}),
    ImageRow(37500, "MakerNote", kExif, {U, kAny}),
    ImageRow(37510, "UserComment", kExif, {U, kAny}),
    ImageRow(37520, "SubSecTime", kExif, {A, kAny}),
    ImageRow(37521, "SubSecTimeOriginal", kExif, {A, kAny}),
    ImageRow(37522, "SubSecTimeDigitized", kExif, {A, kAny}),
    ImageRow(37888, "Temperature", kExif, {SR, N(1)}),
    ImageRow(37889, "Humidity", kExif, {R, N(1)}),
    ImageRow(37890, "Pressure", kExif, {R, N(1)}),
    ImageRow(37891, "WaterDepth", kExif, {SR, N(1)}),
    ImageRow(37892, "Acceleration", kExif, {R, N(1)}),
    ImageRow(37893, "CameraElevationAngle", kExif, {SR, N(1)}),
    ImageRow(40960, "FlashpixVersion", kExif, {U, N(4)}),
    ImageRow(40961, "ColorSpace", kExif, {S, N(1)}),
    ImageRow(40962, "PixelXDimension", kExif, {S | L, N(1)}),
    ImageRow(40963, "PixelYDimension", kExif, {S | L, N(1)}),
    ImageRow(40964, "RelatedSoundFile", kExif, {A, N(13)}),
    ImageRow(41483, "FlashEnergy", kExif, {R, N(1)}),
    ImageRow(41484, "SpatialFrequencyResponse", kExif, {U, kAny}),
    ImageRow(41486, "FocalPlaneXResolution", kExif, {R, N(1)}),
    ImageRow(41487, "FocalPlaneYResolution", kExif, {R, N(1)}),
    ImageRow(41488, "FocalPlaneResolutionUnit", kExif, {S, N(1)}),
    ImageRow(41492, "SubjectLocation", kExif, {S, N(2)}),
    ImageRow(41493, "ExposureIndex", kExif, {R, N(1)}),
    ImageRow(41495, "SensingMethod", kExif, {S, N(1)}),
    ImageRow(41728, "FileSource", kExif, {U, N(1)}),
    ImageRow(41729, "SceneType", kExif, {U, N(1)}),
    ImageRow(41730, "CFAPattern", kExif, {U, kAny}),
    ImageRow(41985, "CustomRendered", kExif, {S, N(1)}),
    ImageRow(41986, "ExposureMode", kExif, {S, N(1)}),
    ImageRow(41987, "WhiteBalance", kExif, {S, N(1)}),
    ImageRow(41988, "DigitalZoomRatio", kExif, {R, N(1)}),
    ImageRow(41989, "FocalLengthIn35mmFilm", kExif, {S, N(1)}),
    ImageRow(41990, "SceneCaptureType", kExif, {S, N(1)}),
    ImageRow(41991, "GainControl", kExif, {S, N(1)}),
    ImageRow(41992, "Contrast", kExif, {S, N(1)}),
    ImageRow(41993, "Saturation", kExif, {S, N(1)}),
    ImageRow(41994, "Sharpness", kExif, {S, N(1)}),
    ImageRow(41995, "DeviceSettingDescription", kExif, {U, kAny}),
    ImageRow(41996, "SubjectDistanceRange", kExif, {S, N(1)}),
    ImageRow(42016, "ImageUniqueID", kExif, {A, N(33)}),
    ImageRow(42032, "CameraOwnerName", kExif, {A, kAny}),
    ImageRow(42033, "BodySerialNumber", kExif, {A, kAny}),
    ImageRow(42034, "LensSpecification", kExif, {R, N(4)}),
    ImageRow(42035, "LensMake", kExif, {A, kAny}),
    ImageRow(42036, "LensModel", kExif, {A, kAny}),
    ImageRow(42037, "LensSerialNumber", kExif, {A, kAny}),
    ImageRow(42080, "CompositeImage", kExif, {S, N(1)}),
    ImageRow(42081, "SourceImageNumberOfCompositeImage", kExif, {S, N(2)}),
    ImageRow(42082, "SourceExposureTimesOfCompositeImage", kExif, {U, kAny}),
    ImageRow(42240, "Gamma", kExif, {R, N(1)}),

    // GeoTIFF keeps the "Tag" suffix in its names.
    ImageRow(33550, "ModelPixelScaleTag", kGeoTiff, {D, N(3)}),
    ImageRow(33922, "ModelTiepointTag", kGeoTiff, {D, MultipleOf(6)}),
    ImageRow(34264, "ModelTransformationTag", kGeoTiff, {D, N(16)}),
    ImageRow(34735, "GeoKeyDirectoryTag", kGeoTiff, {S, MultipleOf(4)}),
    ImageRow(34736, "GeoDoubleParamsTag", kGeoTiff, {D, kAny}),
    ImageRow(34737, "GeoAsciiParamsTag", kGeoTiff, {A, kAny}),

    // DNG, versions 1.0 to 1.6.
    ImageRow(50706, "DNGVersion", kDng, {B, N(4)}),
    ImageRow(50707, "DNGBackwardVersion", kDng, {B, N(4)}),
    ImageRow(50708, "UniqueCameraModel", kDng, {A, kAny}),
    ImageRow(50709, "LocalizedCameraModel", kDng, {A | B, kAny}),
    ImageRow(50710, "CFAPlaneColor", kDng, {B, kAny}),
    ImageRow(50711, "CFALayout", kDng, {S, N(1)}),
    ImageRow(50712, "LinearizationTable", kDng, {S, kAny}),
    ImageRow(50713, "BlackLevelRepeatDim", kDng, {S, N(2)}),
    ImageRow(50714, "BlackLevel", kDng, {S | L | R, kAny}),
    ImageRow(50715, "BlackLevelDeltaH", kDng, {SR, kAny}),
    ImageRow(50716, "BlackLevelDeltaV", kDng, {SR, kAny}),
    ImageRow(50717, "WhiteLevel", kDng, {S | L, kAny}),
    ImageRow(50718, "DefaultScale", kDng, {R, N(2)}),
    ImageRow(50719, "DefaultCropOrigin", kDng, {S | L | R, N(2)}),
    ImageRow(50720, "DefaultCropSize", kDng, {S | L | R, N(2)}),
    ImageRow(50721, "ColorMatrix1", kDng, {SR, kAny}),
    ImageRow(50722, "ColorMatrix2", kDng, {SR, kAny}),
    ImageRow(50723, "CameraCalibration1", kDng, {SR, kAny}),
    ImageRow(50724, "CameraCalibration2", kDng, {SR, kAny}),
    ImageRow(50725, "ReductionMatrix1", kDng, {SR, kAny}),
    ImageRow(50726, "ReductionMatrix2", kDng, {SR, kAny}),
    ImageRow(50727, "AnalogBalance", kDng, {R, kAny}),
    ImageRow(50728, "AsShotNeutral", kDng, {S | R, kAny}),
    ImageRow(50729, "AsShotWhiteXY", kDng, {R, N(2)}),
    ImageRow(50730, "BaselineExposure", kDng, {SR, N(1)}),
    ImageRow(50731, "BaselineNoise", kDng, {R, N(1)}),
    ImageRow(50732, "BaselineSharpness", kDng, {R, N(1)}),
    ImageRow(50733, "BayerGreenSplit", kDng, {L, N(1)}),
    ImageRow(50734, "LinearResponseLimit", kDng, {R, N(1)}),
    ImageRow(50735, "CameraSerialNumber", kDng, {A, kAny}),
    ImageRow(50736, "LensInfo", kDng, {R, N(4)}),
    ImageRow(50737, "ChromaBlurRadius", kDng, {R, N(1)}),
    ImageRow(50738, "AntiAliasStrength", kDng, {R, N(1)}),
    ImageRow(50739, "ShadowScale", kDng, {R, N(1)}),
    ImageRow(50740, "DNGPrivateData", kDng, {B, kAny}),
    ImageRow(50741, "MakerNoteSafety", kDng, {S, N(1)}),
    ImageRow(50778, "CalibrationIlluminant1", kDng, {S, N(1)}),
    ImageRow(50779, "CalibrationIlluminant2", kDng, {S, N(1)}),
    ImageRow(50780, "BestQualityScale", kDng, {R, N(1)}),
    ImageRow(50781, "RawDataUniqueID", kDng, {B, N(16)}),
    ImageRow(50827, "OriginalRawFileName", kDng, {A | B, kAny}),
    ImageRow(50828, "OriginalRawFileData", kDng, {U, kAny}),
    ImageRow(50829, "ActiveArea", kDng, {S | L, N(4)}),
    ImageRow(50830, "MaskedAreas", kDng, {S | L, MultipleOf(4)}),
    ImageRow(50831, "AsShotICCProfile", kDng, {U, kAny}),
    ImageRow(50832, "AsShotPreProfileMatrix", kDng, {SR, kAny}),
    ImageRow(50833, "CurrentICCProfile", kDng, {U, kAny}),
    ImageRow(50834, "CurrentPreProfileMatrix", kDng, {SR, kAny}),
    ImageRow(50879, "ColorimetricReference", kDng, {S, N(1)}),
    ImageRow(50931, "CameraCalibrationSignature", kDng, {A | B, kAny}),
    ImageRow(50932, "ProfileCalibrationSignature", kDng, {A | B, kAny}),
    ImageRow(50933, "ExtraCameraProfiles", kDng, {L, kAny}),
    ImageRow(50934, "AsShotProfileName", kDng, {A | B, kAny}),
    ImageRow(50935, "NoiseReductionApplied", kDng, {R, N(1)}),
    ImageRow(50936, "ProfileName", kDng, {A | B, kAny}),
    ImageRow(50937, "ProfileHueSatMapDims", kDng, {L, N(3)}),
    ImageRow(50938, "ProfileHueSatMapData1", kDng, {F, kAny}),
    ImageRow(50939, "ProfileHueSatMapData2", kDng, {F, kAny}),
    ImageRow(50940, "ProfileToneCurve", kDng, {F, kAny}),
    ImageRow(50941, "ProfileEmbedPolicy", kDng, {L, N(1)}),
    ImageRow(50942, "ProfileCopyright", kDng, {A | B, kAny}),
    ImageRow(50964, "ForwardMatrix1", kDng, {SR, kAny}),
    ImageRow(50965, "ForwardMatrix2", kDng, {SR, kAny}),
    ImageRow(50966, "PreviewApplicationName", kDng, {A | B, kAny}),
    ImageRow(50967, "PreviewApplicationVersion", kDng, {A | B, kAny}),
    ImageRow(50968, "PreviewSettingsName", kDng, {A | B, kAny}),
    ImageRow(50969, "PreviewSettingsDigest", kDng, {B, N(16)}),
    ImageRow(50970, "PreviewColorSpace", kDng, {L, N(1)}),
    ImageRow(50971, "PreviewDateTime", kDng, {A, kAny}),
    ImageRow(50972, "RawImageDigest", kDng, {B, N(16)}),
    ImageRow(50973, "OriginalRawFileDigest", kDng, {B, N(16)}),
    ImageRow(50974, "SubTileBlockSize", kDng, {S | L, N(2)}),
    ImageRow(50975, "RowInterleaveFactor", kDng, {S | L, N(1)}),
    ImageRow(50981, "ProfileLookTableDims", kDng, {L, N(3)}),
    ImageRow(50982, "ProfileLookTableData", kDng, {F, kAny}),
    ImageRow(51008, "OpcodeList1", kDng, {U, kAny}),
    ImageRow(51009, "OpcodeList2", kDng, {U, kAny}),
    ImageRow(51022, "OpcodeList3", kDng, {U, kAny}),
    ImageRow(51041, "NoiseProfile", kDng, {D, kAny}),
    ImageRow(51089, "OriginalDefaultFinalSize", kDng, {S | L, N(2)}),
    ImageRow(51090, "OriginalBestQualityFinalSize", kDng, {S | L, N(2)}),
    ImageRow(51091, "OriginalDefaultCropSize", kDng, {S | L | R, N(2)}),
    ImageRow(51107, "ProfileHueSatMapEncoding", kDng, {L, N(1)}),
    ImageRow(51108, "ProfileLookTableEncoding", kDng, {L, N(1)}),
    ImageRow(51109, "BaselineExposureOffset", kDng, {SR, N(1)}),
    ImageRow(51110, "DefaultBlackRender", kDng, {L, N(1)}),
    ImageRow(51111, "NewRawImageDigest", kDng, {B, N(16)}),
    ImageRow(51112, "RawToPreviewGain", kDng, {D, N(1)}),
    ImageRow(51125, "DefaultUserCrop", kDng, {R, N(4)}),
    ImageRow(51177, "DepthFormat", kDng, {S, N(1)}),
    ImageRow(51178, "DepthNear", kDng, {R, N(1)}),
    ImageRow(51179, "DepthFar", kDng, {R, N(1)}),
    ImageRow(51180, "DepthUnits", kDng, {S, N(1)}),
    ImageRow(51181, "DepthMeasureType", kDng, {S, N(1)}),
    ImageRow(51182, "EnhanceParams", kDng, {A, kAny}),
    ImageRow(52525, "ProfileGainTableMap", kDng, {U, kAny}),
    ImageRow(52526, "SemanticName", kDng, {A, kAny}),
    ImageRow(52528, "SemanticInstanceID", kDng, {A, kAny}),
    ImageRow(52529, "CalibrationIlluminant3", kDng, {S, N(1)}),
    ImageRow(52530, "CameraCalibration3", kDng, {SR, kAny}),
    ImageRow(52531, "ColorMatrix3", kDng, {SR, kAny}),
    ImageRow(52532, "ForwardMatrix3", kDng, {SR, kAny}),
    ImageRow(52533, "IlluminantData1", kDng, {U, kAny}),
    ImageRow(52534, "IlluminantData2", kDng, {U, kAny}),
    ImageRow(52535, "IlluminantData3", kDng, {U, kAny}),
    ImageRow(52536, "MaskSubArea", kDng, {L, N(4)}),
    ImageRow(52537, "ProfileHueSatMapData3", kDng, {F, kAny}),
    ImageRow(52538, "ReductionMatrix3", kDng, {SR, kAny}),
    ImageRow(52543, "RGBTables", kDng, {U, kAny}),
    ImageRow(51043, "TimeCodes", kCinemaDng),
    ImageRow(51044, "FrameRate", kCinemaDng),
    ImageRow(51058, "TStop", kCinemaDng),
    ImageRow(51081, "ReelName", kCinemaDng),
    ImageRow(51105, "CameraLabel", kCinemaDng),

    // Metadata blocks that most writers embed.
    ImageRow(700, "XMP", kXmp, {B | U, kAny}),
    ImageRow(34377, "Photoshop", kPhotoshop),
    ImageRow(37724, "ImageSourceData", kPhotoshop),
    ImageRow(42112, "GDAL_METADATA", kGdal),
    ImageRow(42113, "GDAL_NODATA", kGdal),
    ImageRow(50844, "RPCCoefficientTag", kGdal),
    ImageRow(50674, "LercParameters", kEsri),
    ImageRow(18246, "Rating", kMicrosoft),
    ImageRow(18249, "RatingPercent", kMicrosoft),
    ImageRow(40091, "XPTitle", kMicrosoft),
    ImageRow(40092, "XPComment", kMicrosoft),
    ImageRow(40093, "XPAuthor", kMicrosoft),
    ImageRow(40094, "XPKeywords", kMicrosoft),
    ImageRow(40095, "XPSubject", kMicrosoft),
    ImageRow(59932, "Padding", kMicrosoft),
    ImageRow(59933, "OffsetSchema", kMicrosoft),
    ImageRow(50341, "PrintIM", kEpson),
    ImageRow(50215, "OceScanjobDescription", kOce),
    ImageRow(50216, "OceApplicationSelector", kOce),
    ImageRow(50217, "OceIdentificationNumber", kOce),
    ImageRow(50218, "OceImageLogicCharacteristics", kOce),
    ImageRow(50784, "AliasLayerMetadata", kAlias),
    ImageRow(33424, "KodakIFD", kKodak),

    // Older private tags still met in files: SGI's depth and matte tags
    // (ExtraSamples and SampleFormat replaced the last two), HylaFAX's fax
    // records, Pixar's texture tags, Wang's annotations.
    ImageRow(32995, "Matteing", kSgi),
    ImageRow(32996, "DataType", kSgi),
    ImageRow(32997, "ImageDepth", kSgi),
    ImageRow(32998, "TileDepth", kSgi),
    ImageRow(37439, "StoNits", kSgi),
    ImageRow(34908, "FaxRecvParams", kHylaFax),
    ImageRow(34909, "FaxSubAddress", kHylaFax),
    ImageRow(34910, "FaxRecvTime", kHylaFax),
    ImageRow(34911, "FaxDcs", kHylaFax),
    ImageRow(33300, "ImageFullWidth", kPixar),
    ImageRow(33301, "ImageFullLength", kPixar),
    ImageRow(33302, "TextureFormat", kPixar),
    ImageRow(33303, "TextureWrapModes", kPixar),
    ImageRow(33304, "FieldOfViewCotangent", kPixar),
    ImageRow(33305, "MatrixWorldToScreen", kPixar),
    ImageRow(33306, "MatrixWorldToCamera", kPixar),
    ImageRow(32932, "WangAnnotation", kWang),

    // Scientific imaging.
    ImageRow(33445, "MDFileTag", kMolecularDynamics),
    ImageRow(33446, "MDScalePixel", kMolecularDynamics),
    ImageRow(33447, "MDColorTable", kMolecularDynamics),
    ImageRow(33448, "MDLabName", kMolecularDynamics),
    ImageRow(33449, "MDSampleInfo", kMolecularDynamics),
    ImageRow(33450, "MDPrepDate", kMolecularDynamics),
    ImageRow(33451, "MDPrepTime", kMolecularDynamics),
    ImageRow(33452, "MDFileUnits", kMolecularDynamics),
    ImageRow(33628, "UIC1Tag", kMetaMorph),
    ImageRow(33629, "UIC2Tag", kMetaMorph),
    ImageRow(33630, "UIC3Tag", kMetaMorph),
    ImageRow(33631, "UIC4Tag", kMetaMorph),
    ImageRow(34361, "MM_Header", kFluoView),
    ImageRow(34362, "MM_Stamp", kFluoView),
    ImageRow(34386, "MM_UserBlock", kFluoView),
    ImageRow(34118, "CZ_SEM", kZeiss),
    ImageRow(34412, "CZ_LSMINFO", kZeiss),
    ImageRow(50838, "IJMetadataByteCounts", kImageJ),
    ImageRow(50839, "IJMetadata", kImageJ),
    ImageRow(51123, "MicroManagerMetadata", kMicroManager),

    // The GPS directory.
    GpsRow(0, "GPSVersionID", {B, N(4)}),
    GpsRow(1, "GPSLatitudeRef", {A, N(2)}),
    GpsRow(2, "GPSLatitude", {R, N(3)}),
    GpsRow(3, "GPSLongitudeRef", {A, N(2)}),
    GpsRow(4, "GPSLongitude", {R, N(3)}),
    GpsRow(5, "GPSAltitudeRef", {B, N(1)}),
    GpsRow(6, "GPSAltitude", {R, N(1)}),
    GpsRow(7, "GPSTimeStamp", {R, N(3)}),
    GpsRow(8, "GPSSatellites", {A, kAny}),
    GpsRow(9, "GPSStatus", {A, N(2)}),
    GpsRow(10, "GPSMeasureMode", {A, N(2)}),
    GpsRow(11, "GPSDOP", {R, N(1)}),
    GpsRow(12, "GPSSpeedRef", {A, N(2)}),
    GpsRow(13, "GPSSpeed", {R, N(1)}),
    GpsRow(14, "GPSTrackRef", {A, N(2)}),
    GpsRow(15, "GPSTrack", {R, N(1)}),
    GpsRow(16, "GPSImgDirectionRef", {A, N(2)}),
    GpsRow(17, "GPSImgDirection", {R, N(1)}),
    GpsRow(18, "GPSMapDatum", {A, kAny}),
    GpsRow(19, "GPSDestLatitudeRef", {A, N(2)}),
    GpsRow(20, "GPSDestLatitude", {R, N(3)}),
    GpsRow(21, "GPSDestLongitudeRef", {A, N(2)}),
    GpsRow(22, "GPSDestLongitude", {R, N(3)}),
    GpsRow(23, "GPSDestBearingRef", {A, N(2)}),
    GpsRow(24, "GPSDestBearing", {R, N(1)}),
    GpsRow(25, "GPSDestDistanceRef", {A, N(2)}),
    GpsRow(26, "GPSDestDistance", {R, N(1)}),
    GpsRow(27, "GPSProcessingMethod", {U, kAny}),
    GpsRow(28, "GPSAreaInformation", {U, kAny}),
    GpsRow(29, "GPSDateStamp", {A, N(11)}),
    GpsRow(30, "GPSDifferential", {S, N(1)}),
    GpsRow(31, "GPSHPositioningError", {R, N(1)}),

    // The Interoperability directory: Exif 2.32 defines the index; the
    // version and the related image's format and size come from the Exif
    // R98 interoperability rules.
    InteropRow(1, "InteroperabilityIndex", kInteropExif, {A, kAny}),
    InteropRow(2, "InteroperabilityVersion", kInteropR98, {U, N(4)}),
    InteropRow(4096, "RelatedImageFileFormat", kInteropR98, {A, kAny}),
    InteropRow(4097, "RelatedImageWidth", kInteropR98, {S | L, N(1)}),
    InteropRow(4098, "RelatedImageLength", kInteropR98, {S | L, N(1)}),
});

// The one order used by both the sort and the binary search: space first, then tag, so each space
// forms one run of rows sorted by tag. Which space's run comes first follows the < order of
// TagSpace's values. Two rows with the same space and tag compare false both ways, which
// StrictlyOrdered relies on to catch a repeat.
constexpr bool RowBefore(const TagRow& a, const TagRow& b) {
  return a.space != b.space ? a.space < b.space : a.tag < b.tag;
}

// Takes the rows by value, so it sorts a copy and kRowsBySource keeps its grouping by source;
// std::sort is usable in a constant expression since C++20. The size comes from kRowsBySource, so
// adding a row needs no edit here.
constexpr auto SortedRows(std::array<TagRow, kRowsBySource.size()> rows) {
  // RowBefore is a strict weak order, so every space's rows end up together. Rows equal under it
  // would land in no fixed order, which the assert below rules out.
  std::sort(rows.begin(), rows.end(), RowBefore);
  return rows;
}

// Built and sorted at compile time: constant-initialised, so no start-up
// order to worry about, and searched without allocating.
constexpr auto kRows = SortedRows(kRowsBySource);

// Each neighbour must come strictly before the next under RowBefore. A repeated pair, say two
// image rows for tag 258, makes RowBefore false for that neighbour pair, and the function returns
// false.
constexpr bool StrictlyOrdered() {
  for (size_t i = 1; i < kRows.size(); ++i) {
    if (!RowBefore(kRows[i - 1], kRows[i])) return false;
  }
  return true;
}
// Evaluated while compiling, so a repeated (tag, space) stops the build instead of leaving
// lower_bound to return one of two rows.
static_assert(StrictlyOrdered(), "a (tag, space) pair appears twice");

// Counts the rows whose baseline flag is set, which only DefaultRow sets.
constexpr size_t DefaultRows() {
  // count_if returns a signed difference type; the cast makes it a size_t for the comparison with
  // 43.
  return static_cast<size_t>(
      std::count_if(kRows.begin(), kRows.end(), [](const TagRow& row) { return row.baseline; }));
}
// Ties the table to the 43 names TagName relies on. Adding or removing a DefaultRow without
// updating this number fails the build.
static_assert(DefaultRows() == 43, "the default dump names exactly 43 tags");

}  // namespace

// The sorted rows, ordered by space then tag rather than by source. kRows has static storage, so
// the span stays valid for the program's life.
std::span<const TagRow> TagTable() { return kRows; }

// Binary search in kRows; returns a pointer into the table, or nullptr when no row has exactly
// this tag in this space.
const TagRow* FindTagRow(uint16_t tag, TagSpace space) {
  // Only tag and space matter to RowBefore, so the other fields are placeholders.
  const TagRow key{tag, nullptr, space, false, nullptr, {}};
  // lower_bound yields the first row not ordered before the key: the match if there is one,
  // otherwise the next row, or end().
  const auto it = std::lower_bound(kRows.begin(), kRows.end(), key, RowBefore);
  // For example, tag 300 in the image space lands on 301 ColorResponseCurves, whose tag differs,
  // so the result is nullptr. Past the last row the iterator is end(), which is tested before any
  // field is read.
  if (it == kRows.end() || it->space != space || it->tag != tag) return nullptr;
  // The pointer refers into kRows, so it stays valid for the whole run.
  return &*it;
}

// Unlike TagName, this ignores the baseline flag, so tag 292 in the image space gives "T4Options".
// The result is nullptr when no row matches, and EntryName replaces that with "(no string avail)".
const char* FullTagName(uint16_t tag, TagSpace space) {
  const TagRow* row = FindTagRow(tag, space);
  return row == nullptr ? nullptr : row->name;
}
