/*
 * Keeps every rule of --validate in one constant table, one row per Rule with its printed id,
 * severity, class and cited clause, and answers lookups from it. RuleOf finds a rule's row by
 * using the enum's value as an index, which works only because the rows stand in the order of
 * Rule. Two compile-time checks hold that order and the row count, so a rule added to the enum
 * without a row in the same place stops the build. Rules hands out the whole table, and
 * SeverityName gives the word a finding prints for its severity.
 */
#include "dump/validation_rules.h"

#include <array>

namespace {

constexpr Severity E = Severity::kError;
constexpr Severity W = Severity::kWarning;
constexpr Severity I = Severity::kInfo;
constexpr RuleClass kS = RuleClass::kStructure;
constexpr RuleClass kF = RuleClass::kField;
constexpr RuleClass kI = RuleClass::kImage;

// Clauses are cited by section, and by page where the page was read; section 8's
// fields by name, as its pages are alphabetical.
constexpr auto kRules = std::to_array<RuleRow>({
    {Rule::kHeader, "HEADER", E, kS, "TIFF 6.0 section 2, p. 13"},
    {Rule::kHeaderPrefix, "HEADER-PREFIX", E, kS, "TIFF 6.0 section 2, p. 13"},
    {Rule::kHeaderVersion, "HEADER-VERSION", E, kS, "TIFF 6.0 section 2, p. 13; BigTIFF"},
    {Rule::kHeaderBigTiff, "HEADER-BIGTIFF", E, kS, "BigTIFF"},
    {Rule::kIfdNone, "IFD-NONE", E, kS, "TIFF 6.0 section 2, p. 14"},
    {Rule::kIfdAlign, "IFD-ALIGN", E, kS, "TIFF 6.0 section 2, p. 13"},
    {Rule::kIfdOutside, "IFD-OUTSIDE", E, kS, "TIFF 6.0 section 2, p. 14"},
    {Rule::kIfdEmpty, "IFD-EMPTY", E, kS, "TIFF 6.0 section 2, p. 14"},
    {Rule::kIfdLoop, "IFD-LOOP", E, kS, "TIFF 6.0 section 2, p. 14"},
    {Rule::kTypeUnknown, "TYPE-UNKNOWN", E, kS, "TIFF 6.0 section 2, p. 16; BigTIFF"},
    {Rule::kValueOutside, "VALUE-OUTSIDE", E, kS, "TIFF 6.0 section 2, p. 15"},
    {Rule::kValueOverflow, "VALUE-OVERFLOW", E, kS, "TIFF 6.0 section 2, p. 15"},
    {Rule::kAsciiNul, "ASCII-NUL", E, kS, "TIFF 6.0 section 2, p. 15"},
    {Rule::kPointerType, "POINTER-TYPE", E, kS, "Exif 2.3 section 4.6.3; TIFF Technical Note 1"},
    {Rule::kPointerZero, "POINTER-ZERO", E, kS, "Exif 2.3 section 4.6.3; TIFF Technical Note 1"},
    {Rule::kStructOverlap, "STRUCT-OVERLAP", E, kS, "TIFF 6.0 section 2, p. 14-15; section 7, p. 26"},
    {Rule::kWalkLimit, "WALK-LIMIT", E, kS, "TIFF 6.0 section 2, p. 14"},
    {Rule::kWalkStopped, "WALK-STOPPED", E, kS, "TIFF 6.0 section 2, p. 14"},
    {Rule::kCheckLimit, "CHECK-LIMIT", E, kS, "TIFF 6.0 section 7, p. 26"},
    {Rule::kReadFailed, "READ-FAILED", E, kS, "the file system"},

    {Rule::kTagOrder, "TAG-ORDER", E, kF, "TIFF 6.0 section 2, p. 15"},
    {Rule::kTagDuplicate, "TAG-DUPLICATE", E, kF, "TIFF 6.0 section 2, p. 15"},
    {Rule::kTypeWrong, "TYPE-WRONG", E, kF, "the field's definition"},
    {Rule::kTypeWidth, "TYPE-WIDTH", W, kF, "TIFF 6.0 section 2, p. 16"},
    {Rule::kCountWrong, "COUNT-WRONG", E, kF, "the field's definition"},
    {Rule::kCountZero, "COUNT-ZERO", W, kF, "TIFF 6.0 section 2, p. 15"},
    {Rule::kAsciiNuls, "ASCII-NULS", W, kF, "TIFF 6.0 section 2, p. 16"},
    {Rule::kAscii8Bit, "ASCII-8BIT", W, kF, "TIFF 6.0 section 2, p. 15"},
    {Rule::kAsciiStrings, "ASCII-STRINGS", I, kF, "TIFF 6.0 section 2, p. 16"},
    {Rule::kDateTime, "DATETIME-FORM", E, kF, "TIFF 6.0 section 8, DateTime; Exif 2.3 sections 4.6.4-4.6.5"},
    {Rule::kRationalZero, "RATIONAL-ZERO", E, kF, "TIFF 6.0 section 8, XResolution; Exif 2.3 section 4.6.5"},
    {Rule::kValueAlign, "VALUE-ALIGN", W, kF, "TIFF 6.0 section 2, p. 15"},
    {Rule::kSharedValues, "SHARED-VALUES", W, kF, "TIFF 6.0 section 7, p. 26"},

    {Rule::kFieldMissing, "FIELD-MISSING", E, kI, "TIFF 6.0 sections 3-6, 8 and 15"},
    {Rule::kResolutionMissing, "RESOLUTION-MISSING", W, kI, "TIFF 6.0 sections 3-6; section 8, XResolution"},
    {Rule::kStripsAndTiles, "STRIPS-AND-TILES", E, kI, "TIFF 6.0 section 15, p. 66"},
    {Rule::kSampleCount, "SPP-COUNT", E, kI, "TIFF 6.0 section 8, BitsPerSample; section 19, p. 80"},
    {Rule::kBitsInvalid, "BITS-INVALID", E, kI, "TIFF 6.0 section 8, BitsPerSample; section 19, p. 80; TIFF Technical Note 3"},
    {Rule::kValueUnknown, "VALUE-UNKNOWN", E, kI, "TIFF 6.0 section 8; section 19, p. 80"},
    {Rule::kCompressionUnknown, "COMPRESSION-UNKNOWN", E, kI, "TIFF 6.0 section 8, Compression; its extensions"},
    {Rule::kPhotometricUnknown, "PHOTOMETRIC-UNKNOWN", E, kI,
     "TIFF 6.0 section 8, PhotometricInterpretation; sections 16, 21 and 23"},
    {Rule::kPredictorUnknown, "PREDICTOR-UNKNOWN", E, kI, "TIFF 6.0 section 14, p. 64; TIFF Technical Note 3"},
    {Rule::kPredictorCombination, "PREDICTOR-COMBINATION", E, kI, "TIFF 6.0 section 14, p. 64-65; TIFF Technical Note 3"},
    {Rule::kCompressionCombination, "COMPRESSION-COMBINATION", E, kI, "TIFF 6.0 section 8, Compression; sections 10 and 11"},
    {Rule::kClassSamples, "CLASS-SAMPLES", E, kI, "TIFF 6.0 section 8, PhotometricInterpretation; sections 4-6, 16, 21 and 23"},
    {Rule::kExtraSamplesMissing, "EXTRA-SAMPLES-MISSING", W, kI, "TIFF 6.0 section 8, ExtraSamples"},
    {Rule::kYCbCrSubsampling, "YCBCR-SUBSAMPLING", E, kI, "TIFF 6.0 section 21, p. 91-92"},
    {Rule::kYCbCrReference, "YCBCR-REFERENCE", W, kI, "TIFF 6.0 section 21, p. 89-90"},
    {Rule::kColorMapNotPalette, "COLORMAP-NOT-PALETTE", E, kI, "TIFF 6.0 section 5, p. 23; section 8, ColorMap"},
    {Rule::kColorMapCount, "COLORMAP-COUNT", E, kI, "TIFF 6.0 section 8, ColorMap"},
    {Rule::kGeometryZero, "GEOMETRY-ZERO", E, kI, "TIFF 6.0 section 8, ImageWidth, RowsPerStrip, SamplesPerPixel"},
    {Rule::kTileSize, "TILE-SIZE", E, kI, "TIFF 6.0 section 15, p. 67-68"},
    {Rule::kSegmentCount, "SEGMENT-COUNT", E, kI, "TIFF 6.0 section 8, StripOffsets; section 15, p. 68"},
    {Rule::kDataZero, "DATA-ZERO", E, kI, "TIFF 6.0 section 7, p. 27"},
    {Rule::kDataEmpty, "DATA-EMPTY", E, kI, "TIFF 6.0 section 8, StripByteCounts; section 15, p. 68"},
    {Rule::kDataOutside, "DATA-OUTSIDE", E, kI, "TIFF 6.0 section 7, p. 27; section 8, StripOffsets"},
    {Rule::kDataOverlap, "DATA-OVERLAP", E, kI, "TIFF 6.0 section 7, p. 26-27"},
    {Rule::kSharedData, "SHARED-DATA", W, kI, "TIFF 6.0 section 7, p. 26-27"},
    {Rule::kDataShort, "DATA-SHORT", E, kI, "TIFF 6.0 section 8, Compression and StripByteCounts; section 15, p. 66"},
    {Rule::kDataLong, "DATA-LONG", W, kI, "TIFF 6.0 section 8, StripByteCounts; section 15, p. 66"},

    {Rule::kBaseline, "BASELINE", I, RuleClass::kBaseline, "TIFF 6.0 sections 3-7"},
    {Rule::kFindingsCut, "FINDINGS-CUT", I, RuleClass::kReport, "ifdprobe"},
});

// Checked at compile time: row i must name the rule whose enum value is i. For example, a rule
// inserted in Rule just after kHeader but with its row appended at the end would give
// kHeaderPrefix the value 2 while its row sits at index 1, so this returns false and the build
// stops.
constexpr bool InOrder() {
  for (size_t i = 0; i < kRules.size(); ++i) {
    if (static_cast<size_t>(kRules[i].rule) != i) return false;
  }
  return true;
}
static_assert(InOrder(), "one row for each rule, in the order of Rule");
// The order check only looks at rows that exist, so a table missing rows at its end would pass it.
// Comparing the size with kFindingsCut's value plus one, kFindingsCut being the last enumerator,
// catches that.
static_assert(kRules.size() == static_cast<size_t>(Rule::kFindingsCut) + 1, "every rule has a row");

}  // namespace

// The span views the namespace-scope constexpr array, which lasts for the whole program, so
// callers may keep it.
std::span<const RuleRow> Rules() { return kRules; }

// Indexes the table by the enum's value with no search; the two static_asserts above make row N
// the row of the rule whose value is N.
const RuleRow& RuleOf(Rule rule) { return kRules[static_cast<size_t>(rule)]; }

// Gives the lower-case word used as SEVERITY in each printed finding line.
std::string_view SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kError: return "error";
    case Severity::kWarning: return "warning";
    case Severity::kInfo: return "info";
  }
  // Every enumerator of Severity returns inside the switch, so this return is reached only by a
  // value outside them, and it gives an empty view.
  return "";
}
