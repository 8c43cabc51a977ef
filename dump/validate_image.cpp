/*
 * Checks one image directory for --validate once its fields are collected, turning what it finds
 * into Findings. WorkOutGeometry derives from the Directory's fields how many strips or tiles the
 * image has and, where it can, what each holds uncompressed. SegmentBytes uses that geometry for
 * the size of one segment. CheckImage works the geometry out once per directory (geometryDone
 * caches it) and then checks required fields, sample counts and formats, Compression,
 * PhotometricInterpretation and Predictor and how they combine, the geometry and segment counts.
 * It always ends with one kBaseline finding. A field that is present but not usable suppresses the
 * checks that need its value.
 */
#include "dump/validate_image.h"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "common/tiff_tags.h"
#include "dump/validate_view.h"

namespace {

using Directory = ValidateView::Directory;
using Wide = unsigned __int128;

// Products of two 64-bit quantities are taken in 128 bits and clamped here, so a huge count shows
// as UINT64_MAX rather than wrapping.
uint64_t Saturated(Wide n) { return n > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(n); }
// Rounds up without computing n + d - 1, which could overflow: DivideUp(10, 4) = 9 / 4 + 1 = 3,
// and DivideUp(0, d) = 0.
uint64_t DivideUp(uint64_t n, uint64_t d) { return n == 0 ? 0 : (n - 1) / d + 1; }

// PhotometricInterpretation: the values TIFF 6.0, its extensions and the
// common private ones define.
bool KnownPhotometric(uint64_t value) {
  switch (value) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 8:  // TIFF 6.0
    case 9: case 10:                                                  // ICC and ITU L*a*b*
    case 32803: case 34892: case 51177:                               // CFA, LinearRaw, Depth (DNG)
    case 32844: case 32845:                                           // LogL, LogLuv (SGI)
      return true;
    default: return false;
  }
}

// Compression: TIFF 6.0's schemes, the TIFF Technical Notes' and the codes
// of libtiff and DNG.
bool KnownCompression(uint64_t value) {
  switch (value) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10:
    case 32766: case 32771: case 32773: case 32809: case 32895: case 32896: case 32897: case 32898:
    case 32908: case 32909: case 32946: case 32947: case 34661: case 34676: case 34677: case 34712:
    case 34887: case 34892: case 34925: case 50000: case 50001: case 50002: case 52546:
      return true;
    default: return false;
  }
}

bool KnownPredictor(uint64_t value) { return value == 1 || value == 2 || value == 3 || (value >= 34892 && value <= 34895); }

// The bits a sample of a SampleFormat can have: IEEE floats of 16, 24, 32
// and 64 bits, complex numbers of two such halves, integers of 1 to 64.
bool BitsFit(uint64_t bits, uint64_t format) {
  // The default covers SampleFormat 1, 2 and 4 and every value the field does not define.
  switch (format) {
    case 3: return bits == 16 || bits == 24 || bits == 32 || bits == 64;
    case 5: return bits == 16 || bits == 32 || bits == 64;
    case 6: return bits == 32 || bits == 64 || bits == 128;
    default: return bits >= 1 && bits <= 64;
  }
}

// The colour samples a PhotometricInterpretation uses; 0 where it does not
// say (a raw or unknown photometric).
uint64_t ColourSamples(const Directory& d, uint64_t photometric) {
  switch (photometric) {
    case 0: case 1: case 3: case 4: case 32803: case 32844: return 1;
    case 2: case 6: case 32845: return 3;
    case 5:
      // With InkSet 2 the NumberOfInks value counts, falling back to 4 when that field is not
      // usable; any other InkSet gives 4.
      if (d.inkSet.usable && d.inkSet.value == 2) return d.numberOfInks.usable ? d.numberOfInks.value : 4;
      return 4;
    default: return 0;
  }
}

// The bits of sample i as the file gives them: a missing value is taken as
// the first, as readers take it.
uint64_t SampleBits(const Directory& d, uint64_t i) {
  // An absent BitsPerSample counts as 1 bit. A present one with no collected values gives 0, which
  // callers take as unknown.
  if (!d.bits.present) return 1;
  if (d.bitsValues.empty()) return 0;
  // A single value serves every sample: {8} with 3 samples gives 8 for each.
  return i < d.bitsValues.size() ? d.bitsValues[i] : d.bitsValues[0];
}

}  // namespace

ImageGeometry WorkOutGeometry(const Directory& d) {
  ImageGeometry g;
  // Tiled when TileOffsets is present, or when tile dimensions appear without StripOffsets; this
  // holds even when the early returns below leave known false.
  g.tiled = d.tileOffsets.present || (!d.stripOffsets.present && (d.tileWidth.present || d.tileLength.present));
  if (!d.width.usable || !d.length.usable) return g;
  if (d.samples.present && !d.samples.usable) return g;
  const uint64_t spp = d.samples.present ? d.samples.value : 1;
  if (spp == 0) return g;
  // An absent PlanarConfiguration is 1. A present but unusable one becomes 0 and fails the next
  // test.
  const uint64_t planar = d.planar.present ? (d.planar.usable ? d.planar.value : 0) : 1;
  if (planar != 1 && planar != 2) return g;
  g.planes = planar == 2 ? spp : 1;
  g.width = d.width.value;
  g.length = d.length.value;
  if (g.tiled) {
    if (!d.tileWidth.usable || !d.tileLength.usable || d.tileWidth.value == 0 || d.tileLength.value == 0) return g;
    g.tileWidth = d.tileWidth.value;
    g.tileLength = d.tileLength.value;
    // A 1000 x 700 image in 256 x 256 tiles: 4 across times 3 down = 12 tiles a plane.
    g.perPlane = Saturated(Wide{DivideUp(g.width, g.tileWidth)} * DivideUp(g.length, g.tileLength));
  } else {
    if (d.rowsPerStrip.present && !d.rowsPerStrip.usable) return g;
    // Without RowsPerStrip the whole image is one strip: a length of 700 gives DivideUp(700,
    // UINT32_MAX) = 1.
    g.rowsPerStrip = d.rowsPerStrip.present ? d.rowsPerStrip.value : UINT32_MAX;
    if (g.rowsPerStrip == 0) return g;
    g.perPlane = DivideUp(g.length, g.rowsPerStrip);
  }
  g.known = true;

  // What each segment holds uncompressed, when every sample's size is known.
  if (d.bits.present && !d.bits.usable) return g;
  Wide sum = 0;
  for (uint64_t i = 0; i < spp; ++i) {
    const uint64_t bits = SampleBits(d, i);
    if (bits == 0) return g;
    // Separate planes get one entry a sample; a chunky pixel gets one summed entry, so 8, 8, 8
    // gives {24}.
    if (planar == 2) g.planeBits.push_back(bits);
    sum += bits;
  }
  if (planar == 1) g.planeBits.push_back(Saturated(sum));
  g.sampleBits = SampleBits(d, 0);
  // Subsampling only shapes the data for chunky three-sample YCbCr; an invalid pair leaves
  // sizesKnown false.
  if (d.photometric.usable && d.photometric.value == 6 && planar == 1 && spp == 3) {
    const uint64_t h = d.subsamplingValues[0], v = d.subsamplingValues[1];
    const auto valid = [](uint64_t n) { return n == 1 || n == 2 || n == 4; };
    if (!valid(h) || !valid(v) || v > h) return g;
    g.subsampled = h != 1 || v != 1;
    g.subsampleH = h;
    g.subsampleV = v;
  }
  g.sizesKnown = true;
  return g;
}

uint64_t SegmentBytes(const ImageGeometry& g, uint64_t k) {
  // Needs a geometry with sizesKnown and perPlane above 0, or the division fails; k counts across
  // planes, so plane is k / perPlane.
  const uint64_t plane = k / g.perPlane, index = k % g.perPlane;
  // The plane index is clamped to the last entry, so a chunky image's single entry serves every
  // segment.
  const uint64_t bits = g.planeBits[std::min<uint64_t>(plane, g.planeBits.size() - 1)];
  uint64_t rows, width;
  if (g.tiled) {
    rows = g.tileLength;  // edge tiles are padded to the full size
    width = g.tileWidth;
  } else {
    const Wide before = Wide{index} * g.rowsPerStrip;
    // The last strip holds only the remaining rows: length 700 with 256 rows a strip gives strip 2
    // (512 before) 188 rows.
    rows = static_cast<uint64_t>(std::min<Wide>(g.rowsPerStrip, Wide{g.length} - before));
    width = g.width;
  }
  if (g.subsampled) {
    // Data units: SubsampleV rows of SubsampleH luma samples and two chroma
    // samples each, a unit per SubsampleH columns.
    const Wide units = Wide{DivideUp(width, g.subsampleH)} * (g.subsampleH * g.subsampleV + 2) * g.sampleBits;
    // Width 10, 2 x 2 subsampling, 8-bit samples: 5 units x (4 + 2) x 8 = 240 bits, 30 bytes a
    // unit row; 16 rows give 8 unit rows, 240 bytes.
    return Saturated((units + 7) / 8 * DivideUp(rows, g.subsampleV));
  }
  // Each row is rounded up to whole bytes before multiplying: width 10 at 24 bits is 240 bits, 30
  // bytes, times the rows.
  return Saturated((Wide{width} * bits + 7) / 8 * rows);
}

void ValidateView::CheckImage() {
  Directory& d = *dir_;
  if (!d.geometryDone) {
    d.geometry = WorkOutGeometry(d);
    d.geometryDone = true;
  }
  const ImageGeometry& g = d.geometry;
  const auto add = [this](Rule rule, const ImageField& field, uint16_t tag, std::string text) {
    // A finding about an absent field carries no tag (-1) and no position (kNowhere).
    Finding f = At(rule, field.present ? tag : -1, field.present ? field.pos : kNowhere);
    f.text = std::move(text);
    Add(std::move(f));
  };
  std::string lacks;  // the fields it lacks, for the baseline note
  // Besides adding the finding, collects "no X, no Y" for the baseline verdict; the
  // ReferenceBlackWhite note is kept out of that list.
  const auto missing = [this, &lacks](Rule rule, const char* name) {
    Finding f = At(rule);
    f.text = Cat("the image has no ", name);
    Add(std::move(f));
    if (rule != Rule::kYCbCrReference) lacks += Cat(lacks.empty() ? "no " : ", no ", std::string_view(name));
  };

  // The fields every image needs, and those its class needs.
  if (!d.width.present) missing(Rule::kFieldMissing, "ImageWidth");
  if (!d.length.present) missing(Rule::kFieldMissing, "ImageLength");
  if (!d.photometric.present) missing(Rule::kFieldMissing, "PhotometricInterpretation");
  if (d.stripOffsets.present && d.tileOffsets.present) {
    add(Rule::kStripsAndTiles, d.tileOffsets, tags::kTileOffsets, "the image has both StripOffsets and TileOffsets");
  }
  if (g.tiled) {
    if (!d.tileWidth.present) missing(Rule::kFieldMissing, "TileWidth");
    if (!d.tileLength.present) missing(Rule::kFieldMissing, "TileLength");
    if (!d.tileOffsets.present) missing(Rule::kFieldMissing, "TileOffsets");
    if (!d.tileByteCounts.present) missing(Rule::kFieldMissing, "TileByteCounts");
  } else {
    if (!d.stripOffsets.present) missing(Rule::kFieldMissing, "StripOffsets");
    if (!d.stripByteCounts.present) missing(Rule::kFieldMissing, "StripByteCounts");
  }
  const bool palette = d.photometric.usable && d.photometric.value == 3;
  if (palette && !d.colorMap.present) missing(Rule::kFieldMissing, "ColorMap");
  if (!d.xResolution.present) missing(Rule::kResolutionMissing, "XResolution");
  if (!d.yResolution.present) missing(Rule::kResolutionMissing, "YResolution");

  // Samples: how many, of what size and format.
  const bool sppKnown = !d.samples.present || d.samples.usable;
  const uint64_t spp = d.samples.usable ? d.samples.value : 1;
  if (d.samples.usable && spp == 0) add(Rule::kGeometryZero, d.samples, tags::kSamplesPerPixel, "SamplesPerPixel is 0");
  if (sppKnown) {
    // Compares counts only; the values themselves are checked below.
    if (d.bits.present && d.bits.count != spp) {
      add(Rule::kSampleCount, d.bits, tags::kBitsPerSample,
          Cat("BitsPerSample has ", d.bits.count, " values for ", spp, " samples per pixel"));
    }
    if (d.sampleFormat.present && d.sampleFormat.count != spp) {
      add(Rule::kSampleCount, d.sampleFormat, tags::kSampleFormat,
          Cat("SampleFormat has ", d.sampleFormat.count, " values for ", spp, " samples per pixel"));
    }
    // Entries whose count depends on SamplesPerPixel were kept aside until now, when the count is
    // known.
    for (const Directory::PerSample& entry : d.perSample) {
      if (entry.count == spp) continue;
      Finding f = At(Rule::kCountWrong, entry.tag, entry.pos);
      f.text = Cat("a count of ", entry.count, " where the field takes one per sample, ", spp);
      Add(std::move(f));
    }
  }
  // Only the first undefined value is reported, as the break shows; the two loops below do the
  // same.
  for (const uint16_t format : d.formatValues) {
    if (format >= 1 && format <= 6) continue;
    add(Rule::kValueUnknown, d.sampleFormat, tags::kSampleFormat,
        Cat("SampleFormat ", format, " is not a value the field defines (1 to 6)"));
    break;
  }
  // The first SampleFormat value, 1 by default, stands for the image in the Predictor 3 check and
  // the baseline verdict.
  const uint64_t format = d.formatValues.empty() ? 1 : d.formatValues[0];
  for (size_t i = 0; i < d.bitsValues.size(); ++i) {
    // A sample beyond the SampleFormat values takes the first value's format.
    const uint64_t sampleFormat = i < d.formatValues.size() ? d.formatValues[i] : format;
    if (BitsFit(d.bitsValues[i], sampleFormat)) continue;
    add(Rule::kBitsInvalid, d.bits, tags::kBitsPerSample,
        Cat("a sample of ", d.bitsValues[i], " bits", sampleFormat == 1 ? "" : Cat(" with SampleFormat ", sampleFormat),
            sampleFormat == 3   ? ": a floating-point sample has 16, 24, 32 or 64"
            : sampleFormat == 5 ? ": a complex integer sample has 16, 32 or 64"
            : sampleFormat == 6 ? ": a complex floating-point sample has 32, 64 or 128"
                                : ": a sample has 1 to 64"));
    break;
  }
  for (const uint16_t extra : d.extraValues) {
    if (extra <= 2) continue;
    add(Rule::kValueUnknown, d.extraSamples, tags::kExtraSamples,
        Cat("ExtraSamples ", extra, " is not a value the field defines (0 to 2)"));
    break;
  }
  if (d.planar.usable && d.planar.value != 1 && d.planar.value != 2) {
    add(Rule::kValueUnknown, d.planar, tags::kPlanarConfiguration,
        Cat("PlanarConfiguration ", d.planar.value, " is not a value the field defines (1 or 2)"));
  }
  if (d.fillOrder.usable && d.fillOrder.value != 1 && d.fillOrder.value != 2) {
    add(Rule::kValueUnknown, d.fillOrder, tags::kFillOrder,
        Cat("FillOrder ", d.fillOrder.value, " is not a value the field defines (1 or 2)"));
  }

  // Compression, PhotometricInterpretation, Predictor, and how they go
  // together with the samples.
  const uint64_t compression = d.compression.usable ? d.compression.value : 1;
  const bool compressionKnown = !d.compression.present || d.compression.usable;
  if (compressionKnown && !KnownCompression(compression)) {
    add(Rule::kCompressionUnknown, d.compression, tags::kCompression,
        Cat("Compression ", compression, " is not a scheme TIFF 6.0, its extensions or libtiff define"));
  }
  // Read even when unusable; every use of it below tests photometric.usable or falls into the
  // baseline's reason.
  const uint64_t photometric = d.photometric.value;
  if (d.photometric.usable && !KnownPhotometric(photometric)) {
    add(Rule::kPhotometricUnknown, d.photometric, tags::kPhotometricInterpretation,
        Cat("PhotometricInterpretation ", photometric, " is not a value TIFF 6.0 or its extensions define"));
  }
  const uint64_t predictor = d.predictor.usable ? d.predictor.value : 1;
  if (d.predictor.usable && !KnownPredictor(predictor)) {
    add(Rule::kPredictorUnknown, d.predictor, tags::kPredictor,
        Cat("Predictor ", predictor, " is not a value TIFF 6.0 or its extensions define"));
  }
  // 1 when BitsPerSample is absent; bitsEqual stays true when there are no values.
  const uint64_t firstBits = SampleBits(d, 0);
  bool bitsEqual = true;
  for (const uint16_t bits : d.bitsValues) bitsEqual = bitsEqual && bits == firstBits;
  if (predictor == 2 && (!bitsEqual || (firstBits != 8 && firstBits != 16 && firstBits != 32 && firstBits != 64))) {
    add(Rule::kPredictorCombination, d.predictor, tags::kPredictor,
        bitsEqual ? Cat("Predictor 2 (horizontal differencing) with samples of ", firstBits,
                        " bits: readers difference samples of 8, 16, 32 or 64 bits")
                  : std::string("Predictor 2 (horizontal differencing) with samples of different sizes"));
  } else if (predictor == 3 && format != 3) {
    add(Rule::kPredictorCombination, d.predictor, tags::kPredictor,
        Cat("Predictor 3 (floating point) with SampleFormat ", format, ", not 3"));
  }
  // CCITT schemes 2, 3 and 4 need a single 1-bit sample.
  if ((compression == 2 || compression == 3 || compression == 4) && (spp != 1 || firstBits != 1)) {
    add(Rule::kCompressionCombination, d.compression, tags::kCompression,
        Cat("CCITT compression ", compression, " codes 1-bit bilevel images, not ", spp, " samples of ", firstBits,
            " bits"));
  }

  // The samples the photometric interpretation uses, and those beyond it.
  const uint64_t extra = d.extraSamples.present ? d.extraSamples.count : 0;
  if (d.photometric.usable && sppKnown && spp > 0) {
    // Colour samples are what remains after the extra ones, 0 when ExtraSamples names more than
    // the pixel has.
    const uint64_t colour = extra <= spp ? spp - extra : 0;
    const uint64_t channels = ColourSamples(d, photometric);
    const bool lab = photometric == 8 || photometric == 9 || photometric == 10;
    // At most one of these four findings is added. RGB with 4 samples and no ExtraSamples has 4
    // colour samples for 3 channels, giving "1 sample ... not described by ExtraSamples".
    if (extra > spp) {
      add(Rule::kClassSamples, d.extraSamples, tags::kExtraSamples,
          Cat("ExtraSamples names ", extra, " samples, more than the ", spp, " of a pixel"));
    } else if (lab && colour != 1 && colour != 3) {
      add(Rule::kClassSamples, d.photometric, tags::kPhotometricInterpretation,
          Cat("a CIE L*a*b* image has 1 or 3 colour samples, not ", colour));
    } else if (channels != 0 && colour < channels) {
      add(Rule::kClassSamples, d.photometric, tags::kPhotometricInterpretation,
          Cat("PhotometricInterpretation ", photometric, " uses ", channels, " colour samples; the pixel has ", colour,
              extra > 0 ? Cat(" (", spp, " less ", extra, " extra)") : ""));
    } else if (channels != 0 && colour > channels) {
      add(Rule::kExtraSamplesMissing, d.samples, tags::kSamplesPerPixel,
          Cat(colour - channels, colour - channels == 1 ? " sample" : " samples", " of the pixel beyond the ", channels,
              " that PhotometricInterpretation ", photometric, " uses are not described by ExtraSamples"));
    }
    if (photometric == 4 && firstBits != 1) {
      add(Rule::kClassSamples, d.bits, tags::kBitsPerSample,
          Cat("a transparency mask has 1-bit samples, not ", firstBits));
    }
    if (photometric == 6) {
      const uint64_t h = d.subsamplingValues[0], v = d.subsamplingValues[1];
      const auto valid = [](uint64_t n) { return n == 1 || n == 2 || n == 4; };
      if (d.subsampling.present && (!valid(h) || !valid(v) || v > h)) {
        add(Rule::kYCbCrSubsampling, d.subsampling, tags::kYCbCrSubSampling,
            Cat("YCbCrSubSampling ", h, ",", v, ": each is 1, 2 or 4, the vertical at most the horizontal"));
      }
      if (!d.reference.present) missing(Rule::kYCbCrReference, "ReferenceBlackWhite, which a YCbCr image needs");
    }
  }
  if (d.colorMap.present && d.photometric.usable && !palette) {
    add(Rule::kColorMapNotPalette, d.colorMap, tags::kColorMap,
        Cat("a ColorMap beside PhotometricInterpretation ", photometric, "; only a palette image (3) has one"));
  }
  if (d.colorMap.present && palette && firstBits >= 1) {
    // Capped at 16 bits so the shift stays small; 8-bit samples need 3 << 8 = 768 values, and
    // anything over 16 bits never fits.
    const bool fits = firstBits <= 16 && d.colorMap.count == uint64_t{3} << firstBits;
    if (!fits) {
      add(Rule::kColorMapCount, d.colorMap, tags::kColorMap,
          Cat("the ColorMap has ", d.colorMap.count, " values; samples of ", firstBits, " bits need 3 x 2^",
              firstBits));
    }
  }

  // The geometry.
  if (d.width.usable && d.width.value == 0) add(Rule::kGeometryZero, d.width, tags::kImageWidth, "ImageWidth is 0");
  if (d.length.usable && d.length.value == 0) add(Rule::kGeometryZero, d.length, tags::kImageLength, "ImageLength is 0");
  if (!g.tiled && d.rowsPerStrip.usable && d.rowsPerStrip.value == 0) {
    add(Rule::kGeometryZero, d.rowsPerStrip, tags::kRowsPerStrip, "RowsPerStrip is 0");
  }
  if (g.tiled) {
    for (const auto& [field, tag, name] : {std::tuple{&d.tileWidth, tags::kTileWidth, "TileWidth"},
                                          std::tuple{&d.tileLength, tags::kTileLength, "TileLength"}}) {
      // Zero is tested on its own, since 0 % 16 is 0.
      if (field->usable && (field->value == 0 || field->value % 16 != 0)) {
        add(Rule::kTileSize, *field, tag, Cat(name, " ", field->value, " is not a multiple of 16 above 0"));
      }
    }
  }
  const ImageField& offsets = g.tiled ? d.tileOffsets : d.stripOffsets;
  const ImageField& counts = g.tiled ? d.tileByteCounts : d.stripByteCounts;
  if (g.known) {
    // Segments of all planes: 12 tiles a plane with PlanarConfiguration 2 and 3 samples expect 36.
    const uint64_t expected = Saturated(Wide{g.perPlane} * g.planes);
    const std::string geometry =
        g.tiled ? Cat(g.width, " x ", g.length, " in tiles of ", g.tileWidth, " x ", g.tileLength)
                : Cat(g.width, " x ", g.length, " in strips of ", g.rowsPerStrip, " rows");
    const std::string planes = g.planes > 1 ? Cat(", ", g.planes, " planes") : "";
    for (const auto& [field, tag, name] :
         {std::tuple{&offsets, g.tiled ? tags::kTileOffsets : tags::kStripOffsets,
                     g.tiled ? "TileOffsets" : "StripOffsets"},
          std::tuple{&counts, g.tiled ? tags::kTileByteCounts : tags::kStripByteCounts,
                     g.tiled ? "TileByteCounts" : "StripByteCounts"}}) {
      if (!field->present || field->count == expected) continue;
      add(Rule::kSegmentCount, *field, tag,
          Cat(name, " has ", field->count, " values; the image (", geometry, planes, ") has ", expected));
    }
  }
  // Strips or tiles the walk's bound on values read left unseen.
  const auto readable = [this](const ImageField& f) {
    return f.type == SHORT || f.type == LONG || (bigTiff_ && f.type == LONG8);
  };
  if (offsets.present && counts.present && readable(offsets) && readable(counts) && !d.arrayOutside[g.tiled] &&
      d.segments[g.tiled] < std::min(offsets.count, counts.count)) {
    valuesCut_ = true;
  }

  // Baseline: one of TIFF 6.0's four classes, with nothing beyond them.
  std::string reasons;
  const auto reason = [&reasons](const std::string& text) { reasons += (reasons.empty() ? "" : ", ") + text; };
  const char* imageClass = nullptr;
  // Recomputed here because the earlier colour only exists inside the photometric check.
  const uint64_t colour = extra <= spp ? spp - extra : 0;
  if (!lacks.empty()) reason(lacks);
  if (!d.photometric.usable) {
    if (d.photometric.present) reason("PhotometricInterpretation of another type");
  } else if ((photometric == 0 || photometric == 1) && colour == 1 && firstBits == 1) {
    imageClass = "bilevel";
  } else if ((photometric == 0 || photometric == 1) && colour == 1 && (firstBits == 4 || firstBits == 8)) {
    imageClass = "greyscale";
  } else if (photometric == 3 && colour == 1 && (firstBits == 4 || firstBits == 8)) {
    imageClass = "palette";
  } else if (photometric == 2 && colour == 3 && bitsEqual && firstBits == 8) {
    imageClass = "RGB";
  } else {
    reason(Cat("PhotometricInterpretation ", photometric, " with ", colour, colour == 1 ? " sample" : " samples",
               " of ", firstBits, firstBits == 1 ? " bit" : " bits"));
  }
  const bool bilevel = imageClass != nullptr && std::string_view(imageClass) == "bilevel";
  // Baseline compression is 1 or 32773 for any class, and 2 only for a bilevel image.
  if (compression != 1 && compression != 32773 && !(compression == 2 && bilevel)) {
    reason(Cat("Compression ", compression));
  }
  if (g.tiled) reason("tiles");
  // PlanarConfiguration only matters with more than one sample.
  if (d.planar.usable && d.planar.value != 1 && spp > 1) reason(Cat("PlanarConfiguration ", d.planar.value));
  if (format != 1) reason(Cat("SampleFormat ", format));
  if (predictor != 1) reason(Cat("Predictor ", predictor));
  Finding f = At(Rule::kBaseline);
  // With no reasons, imageClass is always set, since every branch that leaves it null adds a
  // reason, except a PhotometricInterpretation that is absent, which the lacks list then covers.
  f.text = reasons.empty() ? Cat("a baseline ", imageClass, " image") : Cat("not a baseline image: ", reasons);
  Add(std::move(f));
}
