#pragma once
// The numbered statuses of both programs and their texts, side by side:
// routines return these codes (0 for success), and Warning prints a code
// with its text. The texts are fixed, capitals and abbreviations included.

#include <cstdint>
#include <string_view>

enum Status : int16_t {
  // The failure of the lowest routines, which has no text of its own (JSON
  // shows null): a read that delivered nothing or a seek the system refused;
  // in ifdflip also a type without a size, a source it does not read, and a
  // run of values it cannot reverse. The lines printed before say which.
  kStatusFailed = -1,
  // ifdflip --full: an entry of a type whose byte order is not known. Its
  // values are left as they are and nothing is printed; the walk names it
  // among the reasons not to convert.
  kStatusOrderUnknown = -2,
  kStatusOk = 0,
  kStatusImpossible = 1,  // a bad type code, byte order or version, a failed conversion
  kStatusNoMemory = 2,
  kStatusCannotLock = 3,
  kStatusNoImageWidth = 4,
  kStatusNoImageLength = 5,
  kStatusNoStripOffsets = 6,
  kStatusBadSamplesPerPixel = 7,
  kStatusUnsupportedCompression = 8,
  kStatusBadPhotometric = 9,
  kStatusBadPredictor = 10,
  kStatusBadPlanar = 11,
  kStatusBadBitsPerSample = 12,
  kStatusWrongStripOffsetCount = 13,
  kStatusUnknownFormat = 14,
  kStatusBadFillOrder = 15,
  kStatusBadImageWidth = 16,
  kStatusBadImageLength = 17,
  kStatusPredictorBitDepth = 18,
  kStatusCompressionNotRecommended = 19,
  kStatusBadTiffType = 20,
  kStatusBitsPerSampleCount = 21,
  kStatusLargeStrips = 22,
  kStatusWrongStripByteCountCount = 23,
  kStatusNoStripByteCounts = 24,
  kStatusBadNextIfd = 25,
  kStatusPackBitsDepth = 26,
  kStatusNoPhotometric = 27,
  kStatusOldBitDepth = 28,
  kStatusBadRowsPerStrip = 29,
  kStatusUncompressed = 30,
  kStatusPhotometricSamples = 31,
  kStatusNoNewSubfileType = 32,
  kStatusTextCount = 33,
};

// Texts of the status codes 0 to 32, printed only by Warning.
inline constexpr const char* StatusText[] = {
    "null bug",
    "impossible bug",
    "cannot allocate enough memory",
    "cannot lock memory",
    "no ImageWidth",
    "no ImageLength",
    "no StripOffsets",
    "unsupported value for SamplesPerPixel",
    "unsupported compression type",
    "unsupported photometricInterpretation",
    "unsupported Predictor",
    "unsupported PlanarConfiguration",
    "unsupported BitsPerSample",
    "wrong number of StripOffsets",
    "unknown format",
    "unsupported FillOrder",
    "bad ImageWidth",
    "bad ImageLength",
    "use of this predictor with this bit depth is not supported",
    "this compression type is not recommended",
    "bad TIFF type (not BYTE or ASCII or SHORT or LONG or RATIONAL)",
    "wrong number of BitsPerSample values",
    "strip size is larger than the recomm. max strip size of 10K bytes b4 compression",
    "wrong number of StripByteCounts",
    "no StripByteCounts",
    "bad next-ifd-pointer",
    "PackBits compression but BitsPerSample is not 1",
    "no PhotometricInterpretation",
    "no-longer-recommended bit depth",
    "bad RowsPerStrip",
    "no compression: file is unnecessarily large",
    "PhotometricInterpretation and SamplesPerPixel conflict",
    "no NewSubfileType",
};

// The codes and the texts cannot drift apart: one text a code, and a few
// codes checked against the words of their texts.
static_assert(sizeof StatusText / sizeof StatusText[0] == kStatusTextCount);
static_assert(std::string_view(StatusText[kStatusNoImageWidth]) == "no ImageWidth");
static_assert(std::string_view(StatusText[kStatusBadTiffType]).starts_with("bad TIFF type"));
static_assert(std::string_view(StatusText[kStatusBadNextIfd]) == "bad next-ifd-pointer");
static_assert(std::string_view(StatusText[kStatusBadRowsPerStrip]) == "bad RowsPerStrip");
static_assert(std::string_view(StatusText[kStatusNoNewSubfileType]) == "no NewSubfileType");

// The text of a status code: its line of StatusText, or nothing for a
// code without one (a failure of the lowest routines, ifdflip's type of no
// known order, or a code above the table).
inline std::string_view StatusTextOf(int16_t status) {
  return status >= 0 && status < kStatusTextCount ? StatusText[status] : std::string_view();
}

// Raises warning N: "warning #N: text" for a code below 33, else "warning #N".
void Warning(uint16_t code);
