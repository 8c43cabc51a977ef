// Validation on records built directly: each check in its place in the
// order, the warnings before a failure, the lowered RowsPerStrip and the
// strip arithmetic that needs more than 16 or 32 bits.

#include "info/check_tiff.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/output.h"

namespace {

// CheckTiff's output is compared with these lines byte for byte, so any change to its wording must
// be made here as well.
const std::string W8 = "warning #8: unsupported compression type\n";
const std::string W21 = "warning #21: wrong number of BitsPerSample values\n";
const std::string W22 =
    "warning #22: strip size is larger than the recomm. max strip size of 10K bytes b4 compression\n";
const std::string W24 = "warning #24: no StripByteCounts\n";
const std::string W26 = "warning #26: PackBits compression but BitsPerSample is not 1\n";
const std::string W27 = "warning #27: no PhotometricInterpretation\n";
const std::string W28 = "warning #28: no-longer-recommended bit depth\n";
const std::string W30 = "warning #30: no compression: file is unnecessarily large\n";
const std::string W31 = "warning #31: PhotometricInterpretation and SamplesPerPixel conflict\n";
const std::string W32 = "warning #32: no NewSubfileType\n";

using Slot = TField TiffInfo::*;

// Wraps a TiffInfo that starts from InitTiffInfo's defaults. Set and Absent return *this, so a
// case can chain its changes.
struct Record {
  TiffInfo info;
  Record() { InitTiffInfo(&info); }
  // The tag present with this first value and count.
  Record& Set(Slot slot, uint16_t value, uint32_t count = 1) {
    // Only the first value is stored, but Tlength takes any count. This lets a case give a count
    // that disagrees with the image (8 offsets, 65539 BitsPerSample values) without building the
    // values.
    TField& field = info.*slot;
    field.Texists = 1;
    field.Tlength = count;
    SetShortValue(&field, value);
    return *this;
  }
  // Copying the slot from a freshly initialised record restores the tag's default, so an absent
  // RowsPerStrip goes back to 65535 and not to zero.
  Record& Absent(Slot slot) {
    TiffInfo fresh;
    InitTiffInfo(&fresh);
    info.*slot = fresh.*slot;
    return *this;
  }
};

// Every requirement met and every recommendation followed: prints nothing.
Record Clean() {
  // BitsPerSample and SamplesPerPixel keep their defaults of 1. Compression 5 avoids the
  // uncompressed warning W30, and NewSubfileType avoids W32.
  Record r;
  r.Set(&TiffInfo::NewSubfileType, 0)
      .Set(&TiffInfo::ImageWidth, 8)
      .Set(&TiffInfo::ImageLength, 1)
      .Set(&TiffInfo::StripOffsets, 8)
      .Set(&TiffInfo::StripByteCounts, 8)
      .Set(&TiffInfo::PhotometricInterpretation, 1)
      .Set(&TiffInfo::Compression, 5);
  return r;
}

// change is applied to a fresh Clean() record. status is CheckTiff's expected return, and lines is
// its whole expected output.
struct CheckCase {
  const char* what;
  std::function<void(Record&)> change;
  int16_t status;
  std::string lines;
};

TEST(CheckTiff, ChecksInOrder) {
  using T = TiffInfo;
  const CheckCase cases[] = {
      {"clean", [](Record&) {}, 0, ""},
      {"only width, length and offsets",
       [](Record& r) {
         // Replacing the record drops Clean's tags, including Compression, which falls back to its
         // default of 1. That is why W30 appears along with W32, W27 and W24.
         r = Record();
         r.Set(&T::ImageWidth, 8).Set(&T::ImageLength, 1).Set(&T::StripOffsets, 0);
       },
       0, W32 + W27 + W30 + W24},
      {"no width", [](Record& r) { r.Absent(&T::NewSubfileType).Absent(&T::ImageWidth); }, 4,
       W32 + "CheckTiff: no width\n"},
      {"no length", [](Record& r) { r.Absent(&T::ImageLength); }, 5, "CheckTiff: no length\n"},
      {"width 0", [](Record& r) { r.Set(&T::ImageWidth, 0); }, 16, "CheckTiff: 0 width\n"},
      {"length 0", [](Record& r) { r.Set(&T::ImageLength, 0); }, 17, "CheckTiff: 0 length\n"},
      {"no offsets", [](Record& r) { r.Absent(&T::StripOffsets); }, 6, "CheckTiff: no offsets\n"},
      {"16 bits", [](Record& r) { r.Set(&T::BitsPerSample, 16); }, 12,
       "CheckTiff: bad bitspersample\n"},
      {"6 bits", [](Record& r) { r.Set(&T::BitsPerSample, 6); }, 0, W28},
      {"4 bits", [](Record& r) { r.Set(&T::BitsPerSample, 4); }, 0, ""},
      {"2 samples", [](Record& r) { r.Set(&T::SamplesPerPixel, 2); }, 7, "CheckTiff: bad spp\n"},
      {"RGB", [](Record& r) {
         // Three samples need three BitsPerSample values and PhotometricInterpretation 2. With all
         // three, nothing is printed.
         r.Set(&T::SamplesPerPixel, 3).Set(&T::BitsPerSample, 8, 3).Set(&T::PhotometricInterpretation, 2);
       }, 0, ""},
      {"RGB with one BitsPerSample value", [](Record& r) {
         r.Set(&T::SamplesPerPixel, 3).Set(&T::BitsPerSample, 8).Set(&T::PhotometricInterpretation, 2);
       }, 0, W21},
      {"RGB without BitsPerSample", [](Record& r) {
         r.Set(&T::SamplesPerPixel, 3).Set(&T::PhotometricInterpretation, 2);
       }, 0, W21},
      {"BitsPerSample count compared in 32 bits", [](Record& r) {
         // 65539 is 3 in 16 bits, so W21 here shows that the count is compared in full.
         r.Set(&T::SamplesPerPixel, 3).Set(&T::BitsPerSample, 8, 65539).Set(&T::PhotometricInterpretation, 2);
       }, 0, W21},
      {"3 samples, not RGB", [](Record& r) {
         // Three samples with Clean's PhotometricInterpretation of 1 is only a warning (W31), and
         // the status stays 0.
         r.Set(&T::SamplesPerPixel, 3).Set(&T::BitsPerSample, 8, 3);
       }, 0, W31},
      {"planar 2 with 3 samples", [](Record& r) {
         // PlanarConfiguration 2 fails with 11 when there are three samples, but the next case
         // shows it passes with one.
         r.Set(&T::SamplesPerPixel, 3).Set(&T::BitsPerSample, 8, 3).Set(&T::PhotometricInterpretation, 2)
             .Set(&T::PlanarConfiguration, 2);
       }, 11, "CheckTiff: bad planar\n"},
      {"planar 2 with 1 sample", [](Record& r) { r.Set(&T::PlanarConfiguration, 2); }, 0, ""},
      {"photometric 3", [](Record& r) { r.Set(&T::PhotometricInterpretation, 3); }, 9,
       "CheckTiff: unsupported photometricinterp = 3\n"},
      {"no photometric", [](Record& r) { r.Absent(&T::PhotometricInterpretation); }, 0, W27},
      {"uncompressed", [](Record& r) { r.Set(&T::Compression, 1); }, 0, W30},
      {"CCITT", [](Record& r) { r.Set(&T::Compression, 2); }, 0, ""},
      {"unknown compression", [](Record& r) { r.Set(&T::Compression, 7); }, 0, W8},
      {"PackBits at 8 bits", [](Record& r) {
         // PackBits (32773) warns only when BitsPerSample is not 1; the next case, at the default
         // 1 bit, prints nothing.
         r.Set(&T::Compression, 32773).Set(&T::BitsPerSample, 8);
       }, 0, W26},
      {"PackBits at 1 bit", [](Record& r) { r.Set(&T::Compression, 32773); }, 0, ""},
      {"differencing at 8 bits", [](Record& r) {
         r.Set(&T::Predictor, 2).Set(&T::BitsPerSample, 8);
       }, 0, ""},
      {"differencing at 4 bits", [](Record& r) {
         // Predictor 2 passes at 8 bits but fails with 18 at 4 bits.
         r.Set(&T::Predictor, 2).Set(&T::BitsPerSample, 4);
       }, 18, "CheckTiff: horiz diff but bits=4\n"},
      {"predictor 3", [](Record& r) { r.Set(&T::Predictor, 3); }, 10, "CheckTiff: unknown predictor\n"},
      {"12,288-byte strip", [](Record& r) {
         // At 1 bit a 768-pixel row is 96 bytes, so 128 rows make 12,288 bytes. That is under the
         // strip-size limit. 1000 rows in strips of 128 round up to 8 strips, hence counts of 8.
         r.Set(&T::ImageWidth, 768).Set(&T::ImageLength, 1000).Set(&T::RowsPerStrip, 128)
             .Set(&T::StripOffsets, 0, 8).Set(&T::StripByteCounts, 0, 8);
       }, 0, ""},
      {"12,384-byte strip", [](Record& r) {
         // One more row per strip gives 12,384 bytes and W22, so the limit lies between these two
         // sizes. 1000 / 129 still rounds up to 8 strips.
         r.Set(&T::ImageWidth, 768).Set(&T::ImageLength, 1000).Set(&T::RowsPerStrip, 129)
             .Set(&T::StripOffsets, 0, 8).Set(&T::StripByteCounts, 0, 8);
       }, 0, W22},
      {"two 8,192-byte rows", [](Record& r) {
         // 8192 pixels at 8 bits make 8,192 bytes a row, so two rows in one strip make 16,384
         // bytes and warn.
         r.Set(&T::ImageWidth, 8192).Set(&T::BitsPerSample, 8).Set(&T::ImageLength, 2)
             .Set(&T::RowsPerStrip, 2);
       }, 0, W22},
      {"one 8,192-byte row", [](Record& r) {
         // With one row per strip the image needs 2 strips, and each 8,192-byte strip passes.
         r.Set(&T::ImageWidth, 8192).Set(&T::BitsPerSample, 8).Set(&T::ImageLength, 2)
             .Set(&T::RowsPerStrip, 1).Set(&T::StripOffsets, 0, 2).Set(&T::StripByteCounts, 0, 2);
       }, 0, ""},
      // 65304 rows of 65769 bytes: 11,480 bytes once 32 bits wrap.
      {"strip size beyond 32 bits", [](Record& r) {
         // 21923 pixels times 3 bytes is 65769 bytes a row. The default RowsPerStrip is lowered to
         // the 65304-row length, so there is a single strip. W22 shows the product is not cut to
         // 32 bits.
         r.Set(&T::ImageWidth, 21923).Set(&T::BitsPerSample, 8, 3).Set(&T::SamplesPerPixel, 3)
             .Set(&T::PhotometricInterpretation, 2).Set(&T::ImageLength, 65304);
       }, 0, W22},
      {"100 rows in strips of 30", [](Record& r) {
         // 100 rows in strips of 30 round up to 4 strips, and both counts of 4 match.
         r.Set(&T::ImageLength, 100).Set(&T::RowsPerStrip, 30).Set(&T::StripOffsets, 0, 4)
             .Set(&T::StripByteCounts, 0, 4);
       }, 0, ""},
      {"too few offsets", [](Record& r) {
         // 3 offsets for 4 strips fails with 13 before the byte counts are looked at.
         r.Set(&T::ImageLength, 100).Set(&T::RowsPerStrip, 30).Set(&T::StripOffsets, 0, 3)
             .Set(&T::StripByteCounts, 0, 4);
       }, 13, "CheckTiff: bad num offsets\n"},
      {"offset count compared in 16 bits", [](Record& r) { r.Set(&T::StripOffsets, 0, 65537); }, 0, ""},
      {"no byte counts, count not compared", [](Record& r) {
         // With no StripByteCounts, the count check is skipped and only W24 is printed.
         r.Absent(&T::StripByteCounts).Set(&T::ImageLength, 100).Set(&T::RowsPerStrip, 30)
             .Set(&T::StripOffsets, 0, 4);
       }, 0, W24},
      {"wrong byte count count", [](Record& r) { r.Set(&T::StripByteCounts, 0, 2); }, 23,
       "CheckTiff: bad num counts\n"},
      {"rows per strip 0, after the byte-count warning", [](Record& r) {
         // W24 is printed before RowsPerStrip 0 fails with 29, so the byte-count warning comes
         // first in the order.
         r.Absent(&T::StripByteCounts).Set(&T::RowsPerStrip, 0);
       }, 29, W24 + "CheckTiff: rps = 0\n"},
      // One-byte rows: 40,000 of them make one strip too large to recommend.
      {"40,000 rows, one strip", [](Record& r) { r.Set(&T::ImageLength, 40000); }, 0, W22},
      {"65,535 rows, one strip: the sum needs 17 bits", [](Record& r) {
         // With one-byte rows and one strip, 65,535 rows warn just as 40,000 do.
         r.Set(&T::ImageLength, 65535);
       }, 0, W22},
      {"warnings keep their order", [](Record& r) {
         // One record that sets off seven warnings at once, to fix their order. With 3 samples, an
         // 8192-pixel row is 24,576 bytes, which gives W22.
         r.Absent(&T::NewSubfileType).Absent(&T::PhotometricInterpretation).Absent(&T::StripByteCounts)
             .Set(&T::SamplesPerPixel, 3).Set(&T::BitsPerSample, 8).Set(&T::Compression, 32773)
             .Set(&T::ImageWidth, 8192);
       }, 0, W32 + W21 + W31 + W27 + W26 + W22 + W24},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh Clean record for each case, so changes never carry over from one case to the next.
    Record r = Clean();
    c.change(r);
    // The capture starts after the record is built, so only CheckTiff's own output is compared.
    OutputCapture capture;
    EXPECT_EQ(CheckTiff(&r.info), c.status);
    EXPECT_EQ(capture.Text(), c.lines);
  }
}

// CheckTiff lowers RowsPerStrip to ImageLength when it is larger (500 becomes 100), keeps a
// smaller value (30), and lowers the default 65535 when the tag is absent.
TEST(CheckTiff, RowsPerStripLoweredToTheImageLength) {
  struct Case {
    uint16_t length;
    bool rowsGiven;
    uint16_t rows;
    uint16_t after;
  };
  const Case cases[] = {{100, true, 500, 100}, {100, true, 30, 30}, {40000, false, 0, 40000},
                        {1, false, 0, 1}};
  for (const Case& c : cases) {
    Record r = Clean();
    r.Set(&TiffInfo::ImageLength, c.length);
    if (c.rowsGiven) r.Set(&TiffInfo::RowsPerStrip, c.rows);
    // Captured only to keep warnings such as W22 for 40,000 rows out of the test log. The status
    // is not checked here.
    OutputCapture capture;
    CheckTiff(&r.info);
    EXPECT_EQ(ShortValue(r.info.RowsPerStrip), c.after) << c.length << "/" << c.rows;
  }
}

}  // namespace
