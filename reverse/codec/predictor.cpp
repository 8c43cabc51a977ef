#include "reverse/codec/predictor.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include "common/tiff_types.h"

namespace flip::codec {
namespace {

template <typename T>
T Swapped(T v) {
  if constexpr (sizeof(T) == 1) return v;
  if constexpr (sizeof(T) == 2) return __builtin_bswap16(v);
  if constexpr (sizeof(T) == 4) return __builtin_bswap32(v);
  if constexpr (sizeof(T) == 8) return __builtin_bswap64(v);
}

template <typename T, bool kSwap>
T Load(const uint8_t* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return kSwap ? Swapped(v) : v;
}

template <typename T, bool kSwap>
void Store(uint8_t* at, T v) {
  if (kSwap) v = Swapped(v);
  std::memcpy(at, &v, sizeof v);
}

// Predictor 2 over one row of `samples` numbers of type T. The sums and
// differences wrap modulo 2^bits, as the predictor means them to.
template <typename T, bool kSwap>
void AccumulateRow(uint8_t* row, size_t samples, size_t stride) {
  for (size_t i = stride; i < samples; ++i) {
    const T sum = static_cast<T>(Load<T, kSwap>(row + i * sizeof(T)) + Load<T, kSwap>(row + (i - stride) * sizeof(T)));
    Store<T, kSwap>(row + i * sizeof(T), sum);
  }
}

template <typename T, bool kSwap>
void DifferenceRow(uint8_t* row, size_t samples, size_t stride) {
  for (size_t i = samples; i-- > stride;) {
    const T difference =
        static_cast<T>(Load<T, kSwap>(row + i * sizeof(T)) - Load<T, kSwap>(row + (i - stride) * sizeof(T)));
    Store<T, kSwap>(row + i * sizeof(T), difference);
  }
}

template <typename T>
void HorizontalRows(bool undo, bool swap, uint8_t* at, uint64_t rows, uint64_t rowBytes, size_t samples,
                    size_t stride) {
  for (uint64_t r = 0; r < rows; ++r, at += rowBytes) {
    if (undo) {
      swap ? AccumulateRow<T, true>(at, samples, stride) : AccumulateRow<T, false>(at, samples, stride);
    } else {
      swap ? DifferenceRow<T, true>(at, samples, stride) : DifferenceRow<T, false>(at, samples, stride);
    }
  }
}

// Predictor 3 over one row: `row` holds the samples (bytesPerSample bytes
// each, in the file's order) or their byte planes, `planes` is a row's
// worth of scratch.
void FloatingPointUndoRow(uint8_t* row, uint8_t* planes, size_t samples, size_t bytesPerSample, size_t stride,
                          bool bigEndian) {
  const size_t rowBytes = samples * bytesPerSample;
  for (size_t i = stride; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - stride]);
  std::memcpy(planes, row, rowBytes);
  for (size_t k = 0; k < bytesPerSample; ++k) {
    // Plane k holds each sample's k-th byte counted from the most
    // significant one.
    const size_t byteInSample = bigEndian ? k : bytesPerSample - 1 - k;
    const uint8_t* plane = planes + k * samples;
    for (size_t j = 0; j < samples; ++j) row[j * bytesPerSample + byteInSample] = plane[j];
  }
}

void FloatingPointApplyRow(uint8_t* row, uint8_t* planes, size_t samples, size_t bytesPerSample, size_t stride,
                           bool bigEndian) {
  const size_t rowBytes = samples * bytesPerSample;
  for (size_t k = 0; k < bytesPerSample; ++k) {
    const size_t byteInSample = bigEndian ? k : bytesPerSample - 1 - k;
    uint8_t* plane = planes + k * samples;
    for (size_t j = 0; j < samples; ++j) plane[j] = row[j * bytesPerSample + byteInSample];
  }
  std::memcpy(row, planes, rowBytes);
  for (size_t i = rowBytes; i-- > stride;) row[i] = static_cast<uint8_t>(row[i] - row[i - stride]);
}

// Each sample of `sampleBytes` bytes with its two halves' places traded.
void TradeHalves(std::span<uint8_t> piece, size_t sampleBytes) {
  const size_t half = sampleBytes / 2;
  for (size_t at = 0; at + sampleBytes <= piece.size(); at += sampleBytes) {
    std::swap_ranges(piece.begin() + static_cast<ptrdiff_t>(at), piece.begin() + static_cast<ptrdiff_t>(at + half),
                     piece.begin() + static_cast<ptrdiff_t>(at + half));
  }
}

CodecStatus Run(bool undo, std::span<uint8_t> piece, const PieceGeometry& g, uint16_t order) {
  if (order != INTELTIFF && order != MOTOROLATIFF) return CodecStatus::kBadGeometry;
  if (const CodecStatus status = CheckPredictor(g); status != CodecStatus::kOk) return status;
  uint64_t rowBytes, pieceBytes;
  if (const CodecStatus status = RowBytes(g, &rowBytes); status != CodecStatus::kOk) return status;
  if (const CodecStatus status = PieceBytes(g, &pieceBytes); status != CodecStatus::kOk) return status;
  if (piece.size() != pieceBytes) return CodecStatus::kBadGeometry;
  if (g.predictor == 1 || pieceBytes == 0) return CodecStatus::kOk;
  const size_t samples = SamplesPerRow(g);
  const size_t stride = g.planarConfiguration == 2 ? 1 : g.samplesPerPixel;
  const bool bigEndian = order == MOTOROLATIFF;
  if (g.predictor == 2) {
    const bool swap = bigEndian != (std::endian::native == std::endian::big);
    // libtiff differences a complex sample as one number: its two halves,
    // real part first, read as a little-endian number (the layout of the
    // machines that write such files), stored in the file's order. In a
    // big-endian file that number's bytes hold the imaginary part first; a
    // sample laid out as the format has it, the real part first, trades
    // its halves' places on the way in and out.
    const bool tradeHalves = bigEndian && (g.sampleFormat == 5 || g.sampleFormat == 6);
    if (tradeHalves && !undo) TradeHalves(piece, g.bitsPerSample / 8u);
    switch (g.bitsPerSample) {
      case 8: HorizontalRows<uint8_t>(undo, false, piece.data(), g.rows, rowBytes, samples, stride); break;
      case 16: HorizontalRows<uint16_t>(undo, swap, piece.data(), g.rows, rowBytes, samples, stride); break;
      case 32: HorizontalRows<uint32_t>(undo, swap, piece.data(), g.rows, rowBytes, samples, stride); break;
      default: HorizontalRows<uint64_t>(undo, swap, piece.data(), g.rows, rowBytes, samples, stride); break;
    }
    if (tradeHalves && undo) TradeHalves(piece, g.bitsPerSample / 8u);
    return CodecStatus::kOk;
  }
  try {
    std::vector<uint8_t> planes(rowBytes);
    const size_t bytesPerSample = g.bitsPerSample / 8u;
    uint8_t* row = piece.data();
    for (uint64_t r = 0; r < g.rows; ++r, row += rowBytes) {
      undo ? FloatingPointUndoRow(row, planes.data(), samples, bytesPerSample, stride, bigEndian)
           : FloatingPointApplyRow(row, planes.data(), samples, bytesPerSample, stride, bigEndian);
    }
  } catch (const std::bad_alloc&) {
    return CodecStatus::kNoMemory;
  }
  return CodecStatus::kOk;
}

}  // namespace

CodecStatus CheckPredictor(const PieceGeometry& g) {
  const unsigned bits = g.bitsPerSample;
  switch (g.predictor) {
    case 1:
      return CodecStatus::kOk;
    case 2:
      // libtiff, which writes nearly all such files, takes no other widths.
      return bits == 8 || bits == 16 || bits == 32 || bits == 64 ? CodecStatus::kOk : CodecStatus::kBadGeometry;
    case 3:
      return g.sampleFormat == 3 && (bits == 16 || bits == 24 || bits == 32 || bits == 64) ? CodecStatus::kOk
                                                                                           : CodecStatus::kBadGeometry;
    default:
      return CodecStatus::kBadGeometry;
  }
}

CodecStatus UndoPredictor(std::span<uint8_t> piece, const PieceGeometry& g, uint16_t order) {
  return Run(true, piece, g, order);
}

CodecStatus ApplyPredictor(std::span<uint8_t> piece, const PieceGeometry& g, uint16_t order) {
  return Run(false, piece, g, order);
}

}  // namespace flip::codec
