#include "common/status_text.h"

#include "common/output.h"

const char* const StatusText[kStatusTextCount] = {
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

void Warning(uint16_t code) {
  if (code < kStatusTextCount) {
    Out().Printf("warning #%u: %s\n", static_cast<unsigned>(code), StatusText[code]);
  } else {
    Out().Printf("warning #%u\n", static_cast<unsigned>(code));
  }
}
