/*
 * Checks the first directory's kept fields against a supported subset of TIFF. CheckTiff reads
 * each field's first value as a SHORT, where an absent slot holds its default. It then tests the
 * fields in a fixed order: presence and nonzero size, sample depth and count, planar and
 * photometric values, compression, predictor, and last the strip geometry. A broken recommendation
 * only calls Warning and goes on. A broken requirement goes through Fail, so the first one ends
 * the check with its status.
 */
#include "info/check_tiff.h"

#include "common/problems.h"
#include "common/status_text.h"

namespace {

constexpr uint16_t kNoCompression = 1;
constexpr uint16_t kCcittHuffman = 2;
constexpr uint16_t kLzw = 5;
constexpr uint16_t kPackBits = 32773;
constexpr uint16_t kRgb = 2;
constexpr uint16_t kNoPredictor = 1;
constexpr uint16_t kHorizontalDifferencing = 2;
// Strips up to 12 KiB uncompressed draw no warning.
constexpr uint64_t kMaxStripBytes = 0x3000;

// An unmet requirement: its line, and the status the check returns.
int16_t Fail(int16_t status, ProblemKind line, uint64_t number = 0) {
  // Raises the problem line first, with the optional number attached, so the returned status
  // always follows a printed line.
  Raise(line, number);
  return status;
}

}  // namespace

// The values are read before any presence test, so an absent slot gives its default, such as 0 for
// ImageWidth or 1 for SamplesPerPixel; presence must therefore be judged by Texists.
int16_t CheckTiff(TiffInfo* info) {
  const uint16_t width = ShortValue(info->ImageWidth);
  const uint16_t length = ShortValue(info->ImageLength);
  const uint16_t bits = ShortValue(info->BitsPerSample);
  const uint16_t samples = ShortValue(info->SamplesPerPixel);
  const uint16_t photometric = ShortValue(info->PhotometricInterpretation);
  const uint16_t compression = ShortValue(info->Compression);
  const uint16_t predictor = ShortValue(info->Predictor);

  if (info->NewSubfileType.Texists == 0) Warning(kStatusNoNewSubfileType);
  if (info->ImageWidth.Texists == 0) return Fail(kStatusNoImageWidth, ProblemKind::kCheckNoWidth);
  if (info->ImageLength.Texists == 0) return Fail(kStatusNoImageLength, ProblemKind::kCheckNoLength);
  if (width == 0) return Fail(kStatusBadImageWidth, ProblemKind::kCheckZeroWidth);
  if (length == 0) return Fail(kStatusBadImageLength, ProblemKind::kCheckZeroLength);
  if (info->StripOffsets.Texists == 0) return Fail(kStatusNoStripOffsets, ProblemKind::kCheckNoOffsets);

  if (bits != 1 && bits != 4 && bits != 6 && bits != 8) {
    return Fail(kStatusBadBitsPerSample, ProblemKind::kCheckBits);
  }
  if (bits == 6) Warning(kStatusOldBitDepth);

  if (samples != 1 && samples != 3) return Fail(kStatusBadSamplesPerPixel, ProblemKind::kCheckSamples);
  // An absent BitsPerSample has a count of 0, which never matches.
  if (samples > 1 && info->BitsPerSample.Tlength != samples) Warning(kStatusBitsPerSampleCount);
  if (samples > 1 && photometric != kRgb) Warning(kStatusPhotometricSamples);
  if (info->PlanarConfiguration.Texists != 0 && samples > 1 &&
      ShortValue(info->PlanarConfiguration) != 1) {
    return Fail(kStatusBadPlanar, ProblemKind::kCheckPlanar);
  }

  // An absent PhotometricInterpretation reads as its default 0, so it passes here and only warns
  // below.
  if (photometric > 2) {
    return Fail(kStatusBadPhotometric, ProblemKind::kCheckPhotometric, photometric);
  }
  if (info->PhotometricInterpretation.Texists == 0) Warning(kStatusNoPhotometric);

  if (compression == kNoCompression) {
    Warning(kStatusUncompressed);
  } else if (compression != kCcittHuffman && compression != kLzw && compression != kPackBits) {
    Warning(kStatusUnsupportedCompression);
  }
  if (compression == kPackBits && bits != 1) Warning(kStatusPackBitsDepth);

  // This comes before the range test, so predictor 2 with 4-bit samples fails with the depth 4
  // recorded; an absent Predictor defaults to 1.
  if (predictor == kHorizontalDifferencing && bits != 8) {
    return Fail(kStatusPredictorBitDepth, ProblemKind::kCheckPredictorBits, bits);
  }
  if (predictor != kNoPredictor && predictor != kHorizontalDifferencing) {
    return Fail(kStatusBadPredictor, ProblemKind::kCheckPredictor);
  }

  // An absent RowsPerStrip (65535) becomes the image length here.
  if (ShortValue(info->RowsPerStrip) > length) SetShortValue(&info->RowsPerStrip, length);
  const uint16_t rowsPerStrip = ShortValue(info->RowsPerStrip);

  // Up to 65535 rows of 196605 bytes: more than 32 bits.
  const uint64_t bytesPerRow = (uint64_t{width} * bits * samples + 7) / 8;
  // For example, width 100, 8 bits and 3 samples give (2400 + 7) / 8 = 300 bytes per row; 50 rows
  // give 15000, above 12288, so this warns.
  if (uint64_t{rowsPerStrip} * bytesPerRow > kMaxStripBytes) Warning(kStatusLargeStrips);
  if (info->StripByteCounts.Texists == 0) Warning(kStatusNoStripByteCounts);

  // Zero is rejected only after the size estimate, which is 0 then and draws no warning; the
  // division below needs a nonzero divisor.
  if (rowsPerStrip == 0) return Fail(kStatusBadRowsPerStrip, ProblemKind::kCheckRowsPerStrip);
  // The sum may pass 16 bits; the quotient never does.
  const auto strips = static_cast<uint16_t>((uint32_t{length} + rowsPerStrip - 1) / rowsPerStrip);
  // For example, length 100 and 30 rows per strip give (100 + 29) / 30 = 4 strips.
  if (static_cast<uint16_t>(info->StripOffsets.Tlength) != strips) {
    return Fail(kStatusWrongStripOffsetCount, ProblemKind::kCheckOffsetCount);
  }
  // A missing StripByteCounts only warns, but one that is present must match the strip count.
  if (info->StripByteCounts.Texists != 0 &&
      static_cast<uint16_t>(info->StripByteCounts.Tlength) != strips) {
    return Fail(kStatusWrongStripByteCountCount, ProblemKind::kCheckCountCount);
  }
  return 0;
}
