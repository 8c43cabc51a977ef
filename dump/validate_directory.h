#pragma once
// What --validate keeps of the directory being walked: the fields that
// describe its image (first values, counts, where their entries are) and
// the entry whose values are still being handed over. Shared by the view
// (validate_view.cpp) and the checks of the image (validate_image.cpp).

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "common/structure_model.h"
#include "dump/tag_table.h"
#include "dump/validate_view.h"

// A field of the image: whether the directory has it, its first value when
// that is an unsigned integer (usable), its count and its entry's position.
struct ImageField {
  bool present = false;
  bool usable = false;
  uint64_t value = 0;
  uint64_t count = 0;
  uint64_t pos = 0;
  uint16_t type = 0;
};

// How an image is laid out, worked out once its fields are all known.
struct ImageGeometry {
  bool known = false;         // the count of strips or tiles could be worked out
  bool tiled = false;
  uint64_t perPlane = 0;      // strips or tiles of one plane
  uint64_t planes = 1;        // SamplesPerPixel with PlanarConfiguration 2, else 1
  uint64_t width = 0, length = 0, rowsPerStrip = 0, tileWidth = 0, tileLength = 0;
  bool sizesKnown = false;    // uncompressed, with sample sizes known: each segment's size
  std::vector<uint64_t> planeBits;  // bits of a pixel in each plane
  uint64_t sampleBits = 0;                 // of the first sample
  uint64_t subsampleH = 1, subsampleV = 1;  // YCbCr's subsampling, where the data units are subsampled
  bool subsampled = false;
};

struct ValidateView::Directory {
  uint64_t offset = 0;
  DirectoryKind kind = DirectoryKind::kChain;
  TagSpace space = TagSpace::kImage;
  uint32_t number = UINT32_MAX;  // in the view's table of claim owners
  bool tableInFile = true;
  bool image = false;  // a directory of the chain or a SubIFD: it describes an image
  int32_t lastTag = -1;
  std::vector<uint16_t> seenTags;  // to clear the view's set of tags seen

  // The entry whose values are being handed over.
  struct Entry {
    bool active = false;
    bool inFile = true;  // its 12 (20) bytes lie in the file
    uint64_t pos = 0;
    uint16_t tag = 0;
    uint16_t type = 0;
    uint64_t count = 0;
    uint64_t valuesAt = 0;
    bool overflow = false;  // VALUE-OVERFLOW was found
    bool outside = false;   // the values run past the end of the file
    // An ASCII value, byte by byte.
    bool ascii = false;
    uint64_t received = 0;
    uint64_t nulRun = 0;      // NULs in a row up to the last byte seen
    uint64_t extraNuls = 0;   // NULs that end no string: the first byte, or one after a NUL
    uint64_t strings = 0;     // NULs that end a string
    uint64_t firstHigh = UINT64_MAX;
    unsigned char last = 0;
    // Per-sample values of the image, collected here.
    std::vector<uint16_t>* samples = nullptr;
  } entry;

  ImageField width, length, bits, compression, photometric, samples, rowsPerStrip, planar, predictor, fillOrder,
      tileWidth, tileLength, sampleFormat, extraSamples, subsampling, inkSet, numberOfInks, colorMap, reference,
      xResolution, yResolution, stripOffsets, stripByteCounts, tileOffsets, tileByteCounts;
  std::vector<uint16_t> bitsValues, formatValues, extraValues;
  uint64_t subsamplingValues[2] = {2, 2};

  // Entries whose count is one per sample, checked once SamplesPerPixel is
  // known: tag, count, position.
  struct PerSample {
    uint16_t tag;
    uint64_t count;
    uint64_t pos;
  };
  std::vector<PerSample> perSample;

  bool geometryDone = false;
  ImageGeometry geometry;
  uint64_t segments[2] = {0, 0};   // strips, tiles handed over so far
  bool arrayOutside[2] = {false, false};  // an offsets or byte-counts array outside the file

  // The field a tag of the image's numbering fills, or nullptr.
  ImageField* FieldOf(uint16_t tag);
};

// An unsigned integer value of an entry's values (BYTE, SHORT, LONG, IFD,
// LONG8, IFD8, in host order); false for any other type.
bool UnsignedValue(uint16_t type, const unsigned char* values, uint64_t index, uint64_t* value);

// A type's name as TIFF 6.0 and BigTIFF spell it ("SHORT"), or its number.
std::string TypeName(uint16_t type);

// Text from pieces: strings as they are, integers in decimal.
template <class... Pieces>
std::string Cat(const Pieces&... pieces) {
  std::string text;
  const auto put = [&text](const auto& piece) {
    if constexpr (std::is_integral_v<std::decay_t<decltype(piece)>>) {
      text += std::to_string(piece);
    } else {
      text += piece;
    }
  };
  (put(pieces), ...);
  return text;
}
