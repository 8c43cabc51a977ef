#pragma once
// The predictors a decoded strip or tile may carry, undone and applied in
// place, in a file of either byte order (INTELTIFF or MOTOROLATIFF):
// - 2, horizontal differencing: each sample but a row's first pixel's is
//   stored as its difference from the same sample of the pixel before,
//   modulo 2^bits, as a number of the file's byte order (8, 16, 32 or 64
//   bits, as libtiff takes them);
// - 3, floating point: each row's samples split into byte planes, the most
//   significant bytes of all samples first whatever the file's order, and
//   the planes differenced byte by byte (16-, 24-, 32- and 64-bit floating-
//   point samples).
// Differences run over samplesPerPixel in a chunky piece and over 1 in a
// piece of one plane. A complex sample is differenced as one number, as
// libtiff does it (see predictor.cpp for its halves in a big-endian file).

#include <cstdint>
#include <span>

#include "reverse/codec/piece_codec.h"

namespace flip::codec {

// kOk when the piece's predictor fits its samples (predictor 1 always),
// kBadGeometry otherwise.
CodecStatus CheckPredictor(const PieceGeometry& g);

// From the decoded piece to its samples, and back. The piece holds
// PieceBytes(g) bytes (kBadGeometry otherwise).
CodecStatus UndoPredictor(std::span<uint8_t> piece, const PieceGeometry& g, uint16_t order);
CodecStatus ApplyPredictor(std::span<uint8_t> piece, const PieceGeometry& g, uint16_t order);

}  // namespace flip::codec
