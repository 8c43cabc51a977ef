#include "reverse/codec/order_change.h"

#include "common/byte_swap.h"
#include "common/tiff_types.h"
#include "reverse/codec/predictor.h"

namespace flip::codec {

CodecStatus OrderChangeFor(const PieceGeometry& g, OrderChange* change, unsigned* unit) {
  uint64_t pieceBytes;
  if (const CodecStatus status = PieceBytes(g, &pieceBytes); status != CodecStatus::kOk) return status;
  if (const CodecStatus status = CheckPredictor(g); status != CodecStatus::kOk) return status;
  const unsigned bits = g.bitsPerSample;
  const bool complex = g.sampleFormat == 5 || g.sampleFormat == 6;
  const unsigned unitBits = complex ? bits / 2 : bits;
  *unit = unitBits / 8;
  *change = OrderChange::kNothing;
  if (bits % 8 != 0 || unitBits % 8 != 0 || unitBits < 16) return CodecStatus::kOk;
  switch (g.predictor) {
    case 1:
      *change = OrderChange::kReverseUnits;
      break;
    case 2:
      *change = complex ? OrderChange::kUndoReverseRedo : OrderChange::kReverseUnits;
      break;
    default:  // 3: byte planes, most significant first in either order
      break;
  }
  return CodecStatus::kOk;
}

CodecStatus ConvertDecodedPiece(std::span<uint8_t> piece, const PieceGeometry& g, uint16_t from) {
  if (from != INTELTIFF && from != MOTOROLATIFF) return CodecStatus::kBadGeometry;
  OrderChange change;
  unsigned unit;
  if (const CodecStatus status = OrderChangeFor(g, &change, &unit); status != CodecStatus::kOk) return status;
  uint64_t pieceBytes;
  if (const CodecStatus status = PieceBytes(g, &pieceBytes); status != CodecStatus::kOk) return status;
  if (piece.size() != pieceBytes) return CodecStatus::kBadGeometry;
  const uint16_t to = from == INTELTIFF ? MOTOROLATIFF : INTELTIFF;
  switch (change) {
    case OrderChange::kNothing:
      return CodecStatus::kOk;
    case OrderChange::kReverseUnits:
      ReverseUnits(piece.data(), piece.size(), unit);
      return CodecStatus::kOk;
    case OrderChange::kUndoReverseRedo:
      if (const CodecStatus status = UndoPredictor(piece, g, from); status != CodecStatus::kOk) return status;
      ReverseUnits(piece.data(), piece.size(), unit);
      return ApplyPredictor(piece, g, to);
  }
  return CodecStatus::kOk;
}

}  // namespace flip::codec
