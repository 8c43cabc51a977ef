#pragma once
// What a decoded strip or tile needs so that, re-encoded with the same
// compression and predictor, it stands for the same samples in a file of
// the other byte order. Which combinations need what was found with
// libtiff, GDAL and tifffile (README.md here says how):
// - samples of 8 bits or fewer, or of widths that are no whole number of
//   bytes (a stream of bits), and complex samples of two 8-bit halves:
//   nothing;
// - Predictor 1 (none): each sample reversed (each half of a complex one);
// - Predictor 2: each stored difference is a number of the sample's width
//   in the file's order, and the same difference of the same samples in
//   the other order is that number reversed: each sample's bytes reversed,
//   without undoing the differences. A complex sample is differenced as
//   one number, and libtiff (through which GDAL writes and reads such
//   files) reverses it as one number too, not half by half as without a
//   predictor;
// - Predictor 3: the byte planes put the most significant bytes first in
//   either order: nothing.

#include <cstdint>
#include <span>

#include "reverse/codec/piece_codec.h"

namespace flip::codec {

enum class OrderChange : uint8_t {
  kNothing,       // the decoded bytes are the same in either order
  kReverseUnits,  // reverse each unit of `unit` bytes
};

// The step for a piece of this geometry, and the unit of the reversal: the
// sample's bytes, or half of them for a complex sample without a
// predictor. kBadGeometry for a predictor that does not fit the samples.
CodecStatus OrderChangeFor(const PieceGeometry& g, OrderChange* change, unsigned* unit);

// Turns a decoded piece (PieceBytes(g) bytes, predictor applied) into the
// decoded piece of the same samples in a file of the other byte order,
// ready to re-encode; the same in either direction.
CodecStatus ConvertDecodedPiece(std::span<uint8_t> piece, const PieceGeometry& g);

}  // namespace flip::codec
