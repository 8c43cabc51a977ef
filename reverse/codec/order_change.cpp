/*
 * Works out whether a decoded piece's bytes must be reversed, unit by unit, to stand for the same
 * samples in the other byte order, and then reverses them. OrderChangeFor checks the geometry and
 * the predictor, and picks the step and the unit. ConvertDecodedPiece calls it, checks the piece's
 * size against PieceBytes, and reverses in place, so the same call serves either direction.
 */
#include "reverse/codec/order_change.h"

#include "common/byte_swap.h"
#include "reverse/codec/predictor.h"

namespace flip::codec {

CodecStatus OrderChangeFor(const PieceGeometry& g, OrderChange* change, unsigned* unit) {
  uint64_t pieceBytes;
  if (const CodecStatus status = PieceBytes(g, &pieceBytes); status != CodecStatus::kOk) return status;
  if (const CodecStatus status = CheckPredictor(g); status != CodecStatus::kOk) return status;
  const unsigned bits = g.bitsPerSample;
  // Sample formats 5 and 6 without a predictor are reversed half by half. For example, 64 bits,
  // format 6 and predictor 1 give unitBits 32, so the unit is 4 bytes.
  const bool halves = (g.sampleFormat == 5 || g.sampleFormat == 6) && g.predictor == 1;
  const unsigned unitBits = halves ? bits / 2 : bits;
  *unit = unitBits / 8;
  *change = OrderChange::kNothing;
  // Widths that are not whole bytes, and units under 16 bits, keep kNothing, but unit is still
  // set.
  if (bits % 8 != 0 || unitBits % 8 != 0 || unitBits < 16) return CodecStatus::kOk;
  // Predictor 3's byte planes put the most significant bytes first in
  // either order: nothing changes.
  if (g.predictor != 3) *change = OrderChange::kReverseUnits;
  return CodecStatus::kOk;
}

CodecStatus ConvertDecodedPiece(std::span<uint8_t> piece, const PieceGeometry& g) {
  OrderChange change;
  unsigned unit;
  if (const CodecStatus status = OrderChangeFor(g, &change, &unit); status != CodecStatus::kOk) return status;
  uint64_t pieceBytes;
  if (const CodecStatus status = PieceBytes(g, &pieceBytes); status != CodecStatus::kOk) return status;
  if (piece.size() != pieceBytes) return CodecStatus::kBadGeometry;
  if (change == OrderChange::kReverseUnits) ReverseUnits(piece.data(), piece.size(), unit);
  return CodecStatus::kOk;
}

}  // namespace flip::codec
