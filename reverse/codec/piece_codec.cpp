/*
 * Maps each TIFF compression to its codec, and turns a piece's geometry into byte counts and
 * stream bounds. PieceCodec creates its Libraries on the first Prepare, Decode, EncodeAt or
 * Reencode. Each step that may allocate runs inside Guarded, so failed allocations come back as
 * kNoMemory. Decode and EncodeAt first check that the compression is known and built in and that
 * the sizes fit the geometry, then dispatch. Reencode keeps a LadderState for Deflate and ZSTD: it
 * encodes at the current rung, now and then probes one rung lower, climbs after repeated misses,
 * and otherwise falls back to the usual level.
 */
#include "reverse/codec/piece_codec.h"

#include <new>
#include <stdexcept>

#include "common/limits.h"
#include "reverse/codec/library_codecs.h"
#include "reverse/codec/lzw.h"
#include "reverse/codec/packbits.h"

namespace flip::codec {

const char* CodecStatusText(CodecStatus status) {
  switch (status) {
    case CodecStatus::kOk: return "done";
    case CodecStatus::kNotBuiltIn: return "not built in";
    case CodecStatus::kNotACodec: return "not a compression that can be re-encoded";
    case CodecStatus::kBadGeometry: return "a predictor or layout its samples cannot have";
    case CodecStatus::kTooLarge: return "beyond the memory a strip or tile may take";
    case CodecStatus::kTruncated: return "the data ends before the strip or tile is whole";
    case CodecStatus::kOverlong: return "the data holds more than the strip or tile";
    case CodecStatus::kMalformed: return "the data is damaged";
    case CodecStatus::kOldStyleLzw: return "old-style LZW";
    case CodecStatus::kNoMemory: return "out of memory";
    case CodecStatus::kEncoderFailed: return "the encoder failed";
  }
  return "unknown status";
}

uint64_t SamplesPerRow(const PieceGeometry& g) {
  // With planar configuration 2, a piece holds one sample per pixel, so a row is width samples
  // long; otherwise a row is width × samplesPerPixel samples.
  return g.planarConfiguration == 2 ? uint64_t{g.width} : uint64_t{g.width} * g.samplesPerPixel;
}

CodecStatus RowBytes(const PieceGeometry& g, uint64_t* bytes) {
  // The 128-bit cap on samples is what keeps the product below in 64 bits.
  if (g.samplesPerPixel == 0 || g.bitsPerSample == 0 || g.bitsPerSample > 128) return CodecStatus::kBadGeometry;
  // At most 2^32 × 2^16 × 2^7 bits: no wrap in 64 bits.
  *bytes = (SamplesPerRow(g) * g.bitsPerSample + 7) / 8;
  // Rows round up to whole bytes. For example, width 10 with one 1-bit sample gives (10 + 7) / 8 =
  // 2 bytes.
  return *bytes > limits::kMaxDecodedPieceBytes ? CodecStatus::kTooLarge : CodecStatus::kOk;
}

CodecStatus PieceBytes(const PieceGeometry& g, uint64_t* bytes) {
  uint64_t rowBytes;
  if (const CodecStatus status = RowBytes(g, &rowBytes); status != CodecStatus::kOk) return status;
  // Rows are checked against the limit before multiplying, so rowBytes × rows cannot wrap. A width
  // of 0 gives rowBytes 0 and a piece of 0 bytes, and this test skips dividing by it.
  if (rowBytes != 0 && g.rows > limits::kMaxDecodedPieceBytes / rowBytes) return CodecStatus::kTooLarge;
  *bytes = rowBytes * g.rows;
  return CodecStatus::kOk;
}

// Each library's own bound lies within these: Deflate's adds at most a
// few bytes for each 4,096 (zlib) or 5,000 (libdeflate), ZSTD's 1/256 and
// 64 bytes, LZMA's 3 bytes for each 64 KiB and its headers.
uint64_t DeflateBound(uint64_t bytes) { return bytes + bytes / 256 + 64; }
uint64_t ZstdBound(uint64_t bytes) { return bytes + bytes / 256 + 64; }
uint64_t LzmaBound(uint64_t bytes) { return bytes + bytes / 256 + 2048; }

CodecStatus EncodedBound(uint16_t compression, const PieceGeometry& g, uint64_t* bytes) {
  uint64_t n, rowBytes;
  if (const CodecStatus status = PieceBytes(g, &n); status != CodecStatus::kOk) return status;
  if (const CodecStatus status = RowBytes(g, &rowBytes); status != CodecStatus::kOk) return status;
  switch (compression) {
    case kLzw: *bytes = LzwBound(n); return CodecStatus::kOk;
    // Each row is encoded on its own, so the bound is per row. For example, rows of 300 bytes give
    // 300 + 2 + 1 = 303 bytes each.
    case kPackBits:
      // Each row: its bytes, a header for each 128 of them.
      *bytes = uint64_t{g.rows} * (rowBytes + rowBytes / 128 + 1);
      return CodecStatus::kOk;
    // Both Deflate tags share one codec, one ladder and one bound.
    case kAdobeDeflate: case kDeflate: *bytes = DeflateBound(n); return CodecStatus::kOk;
    case kZstd: *bytes = ZstdBound(n); return CodecStatus::kOk;
    case kLzma: *bytes = LzmaBound(n); return CodecStatus::kOk;
    default: return CodecStatus::kNotACodec;
  }
}

bool CompressionKnown(uint16_t compression) {
  switch (compression) {
    case kLzw: case kAdobeDeflate: case kPackBits: case kDeflate: case kLzma: case kZstd:
      return true;
    default:
      return false;
  }
}

bool CompressionBuiltIn(uint16_t compression) {
  switch (compression) {
    // LZW and PackBits are compiled in every build; the others follow the build flags.
    case kLzw: case kPackBits:
      return true;
    case kAdobeDeflate: case kDeflate:
      return IFD_HAVE_DEFLATE;
    case kZstd:
      return IFD_HAVE_ZSTD;
    case kLzma:
      return IFD_HAVE_LZMA;
    default:
      return false;
  }
}

// Returns nullptr in a build without a Deflate library.
const char* DeflateLibrary() {
#if IFD_HAVE_DEFLATE
  return DeflateCodec::LibraryName();
#else
  return nullptr;
#endif
}

// Holds one instance of each built codec, plus the ladder state Reencode moves for Deflate and
// ZSTD. LZW's encoder table lives here, so it is kept from piece to piece.
struct PieceCodec::Libraries {
  LzwEncoder lzw;
#if IFD_HAVE_DEFLATE
  DeflateCodec deflate;
  LadderState deflateLadder{DeflateCodec::kRungs};
#endif
#if IFD_HAVE_ZSTD
  ZstdCodec zstd;
  LadderState zstdLadder{ZstdCodec::kRungs};
#endif
#if IFD_HAVE_LZMA
  LzmaCodec lzma;
#endif
};

PieceCodec::PieceCodec() = default;
PieceCodec::~PieceCodec() = default;

namespace {

// Runs a step that may allocate, turning a failed allocation into a status:
// nothing is thrown past this folder.
template <class Step>
CodecStatus Guarded(Step&& step) {
  // bad_alloc, and length_error from an oversized resize, both become kNoMemory. Any other
  // exception passes through.
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return CodecStatus::kNoMemory;
  } catch (const std::length_error&) {
    return CodecStatus::kNoMemory;
  }
}

}  // namespace

CodecStatus PieceCodec::Prepare(std::span<const uint16_t> compressions, uint64_t largestPiece) {
  return Guarded([&] {
    // Creating Libraries allocates LZW's table, which is why it happens inside Guarded.
    if (!libraries_) libraries_ = std::make_unique<Libraries>();
    for (const uint16_t compression : compressions) {
      // The first unknown or unbuilt compression stops the loop. Codecs already prepared stay
      // prepared.
      if (!CompressionKnown(compression)) return CodecStatus::kNotACodec;
      if (!CompressionBuiltIn(compression)) return CodecStatus::kNotBuiltIn;
      CodecStatus status = CodecStatus::kOk;
      switch (compression) {
#if IFD_HAVE_DEFLATE
        case kAdobeDeflate: case kDeflate: status = libraries_->deflate.Prepare(largestPiece); break;
#endif
#if IFD_HAVE_ZSTD
        case kZstd: status = libraries_->zstd.Prepare(largestPiece); break;
#endif
#if IFD_HAVE_LZMA
        case kLzma: status = libraries_->lzma.Prepare(largestPiece); break;
#endif
        default: break;  // LZW's table came with the libraries; PackBits needs none
      }
      if (status != CodecStatus::kOk) return status;
    }
    return CodecStatus::kOk;
  });
}

CodecStatus PieceCodec::Decode(uint16_t compression, std::span<const uint8_t> stream, const PieceGeometry& g,
                               std::vector<uint8_t>* piece) {
  if (!CompressionKnown(compression)) return CodecStatus::kNotACodec;
  if (!CompressionBuiltIn(compression)) return CodecStatus::kNotBuiltIn;
  uint64_t bytes;
  if (const CodecStatus status = PieceBytes(g, &bytes); status != CodecStatus::kOk) return status;
  // Checked before anything is allocated, so an oversized stream costs nothing.
  if (stream.size() > limits::kMaxEncodedPieceBytes) return CodecStatus::kTooLarge;
  return Guarded([&] {
    if (!libraries_) libraries_ = std::make_unique<Libraries>();
    // The piece is sized from the geometry first, and each decoder must fill it exactly.
    piece->resize(bytes);
    const std::span<uint8_t> out(*piece);
    switch (compression) {
      case kLzw: return LzwDecode(stream, out);
      case kPackBits: return PackBitsDecode(stream, out);
#if IFD_HAVE_DEFLATE
      case kAdobeDeflate: case kDeflate: return libraries_->deflate.Decode(stream, out);
#endif
#if IFD_HAVE_ZSTD
      case kZstd: return libraries_->zstd.Decode(stream, out);
#endif
#if IFD_HAVE_LZMA
      case kLzma: return libraries_->lzma.Decode(stream, out);
#endif
      default: return CodecStatus::kNotBuiltIn;
    }
  });
}

namespace {

// Rungs on the compression's ladder, and the library's level at each (one
// past the last: the stronger level); 0 for a compression without levels.
unsigned RungsOf(uint16_t compression) {
  switch (compression) {
#if IFD_HAVE_DEFLATE
    case kAdobeDeflate: case kDeflate: return DeflateCodec::kRungs;
#endif
#if IFD_HAVE_ZSTD
    case kZstd: return ZstdCodec::kRungs;
#endif
    default: return 0;
  }
}

// rung goes unread in a build with neither Deflate nor ZSTD.
int LevelOf(uint16_t compression, [[maybe_unused]] unsigned rung) {
  switch (compression) {
#if IFD_HAVE_DEFLATE
    case kAdobeDeflate: case kDeflate: return DeflateCodec::Level(rung);
#endif
#if IFD_HAVE_ZSTD
    case kZstd: return ZstdCodec::Level(rung);
#endif
    default: return 0;
  }
}

}  // namespace

CodecStatus PieceCodec::Encode(uint16_t compression, std::span<const uint8_t> piece, const PieceGeometry& g,
                               std::vector<uint8_t>* stream, Effort effort) {
  // Deflate's 3 rungs give usual rung 2 and stronger rung 3. Compressions without levels get rung
  // 0, which their encoders do not use.
  const unsigned rungs = RungsOf(compression);
  const unsigned usual = rungs > 0 ? rungs - 1 : 0;
  return EncodeAt(compression, piece, g, effort == Effort::kStronger ? rungs : usual, stream);
}

CodecStatus PieceCodec::EncodeAt(uint16_t compression, std::span<const uint8_t> piece, const PieceGeometry& g,
                                 [[maybe_unused]] unsigned rung, std::vector<uint8_t>* stream) {
  if (!CompressionKnown(compression)) return CodecStatus::kNotACodec;
  if (!CompressionBuiltIn(compression)) return CodecStatus::kNotBuiltIn;
  uint64_t bytes, rowBytes;
  if (const CodecStatus status = PieceBytes(g, &bytes); status != CodecStatus::kOk) return status;
  // The piece must be exactly PieceBytes(g) long. PackBits also needs the row length.
  if (piece.size() != bytes || RowBytes(g, &rowBytes) != CodecStatus::kOk) return CodecStatus::kBadGeometry;
  return Guarded([&] {
    if (!libraries_) libraries_ = std::make_unique<Libraries>();
    switch (compression) {
      case kLzw: libraries_->lzw.Encode(piece, stream); return CodecStatus::kOk;
      case kPackBits: PackBitsEncode(piece, rowBytes, stream); return CodecStatus::kOk;
#if IFD_HAVE_DEFLATE
      case kAdobeDeflate: case kDeflate: return libraries_->deflate.Encode(piece, rung, stream);
#endif
#if IFD_HAVE_ZSTD
      case kZstd: return libraries_->zstd.Encode(piece, rung, stream);
#endif
#if IFD_HAVE_LZMA
      case kLzma: {
        // libtiff's Delta filter runs over the bytes of one sample.
        const unsigned sampleBytes = g.bitsPerSample % 8 == 0 ? g.bitsPerSample / 8u : 1u;
        return libraries_->lzma.Encode(piece, sampleBytes, stream);
      }
#endif
      default: return CodecStatus::kNotBuiltIn;
    }
  });
}

// Returns nullptr before Libraries exists and for compressions without levels.
LadderState* PieceCodec::LadderOf(uint16_t compression) const {
  if (!libraries_) return nullptr;
  switch (compression) {
#if IFD_HAVE_DEFLATE
    case kAdobeDeflate: case kDeflate: return &libraries_->deflateLadder;
#endif
#if IFD_HAVE_ZSTD
    case kZstd: return &libraries_->zstdLadder;
#endif
    default: return nullptr;
  }
}

LadderState PieceCodec::Ladder(uint16_t compression) const {
  const LadderState* const ladder = LadderOf(compression);
  // Returns a copy with the library levels filled in. Before Libraries exists, it is a fresh
  // ladder with the right rung count.
  LadderState state = ladder != nullptr ? *ladder : LadderState{RungsOf(compression)};
  for (unsigned rung = 0; rung < state.rungs; ++rung) state.levels[rung] = LevelOf(compression, rung);
  return state;
}

CodecStatus PieceCodec::Reencode(uint16_t compression, std::span<const uint8_t> piece, const PieceGeometry& g,
                                 uint64_t oldLength, std::vector<uint8_t>* stream) {
  // Libraries must exist before LadderOf. Otherwise the ladder would be null and every piece would
  // go to a plain Encode.
  if (!libraries_) {
    const CodecStatus status = Guarded([&] {
      libraries_ = std::make_unique<Libraries>();
      return CodecStatus::kOk;
    });
    if (status != CodecStatus::kOk) return status;
  }
  LadderState* const ladder = LadderOf(compression);
  // A compression without a ladder is encoded once, at the usual effort.
  if (ladder == nullptr) return Encode(compression, piece, g, stream);
  // Bounded by limits::kMaxEncodedPieceBytes: no wrap.
  const uint64_t most = oldLength + oldLength / kLadderTolerance;
  bool kept = false;
  auto encode = [&](unsigned rung) {
    const CodecStatus status = EncodeAt(compression, piece, g, rung, stream);
    ++ladder->encodings;
    // A stream is kept if it fits within most, or whatever its size if it was made at the last
    // rung, the usual level. Every call counts in encodings; only kept ones count in kept[rung].
    kept = status == CodecStatus::kOk && (rung + 1 == ladder->rungs || stream->size() <= most);
    if (kept) ++ladder->kept[rung];
    return status;
  };
  // Only above rung 0 is there a lower rung to probe. sinceProbe counts calls since the last
  // probe.
  if (ladder->rung > 0 && ++ladder->sinceProbe >= kLadderProbeEvery) {
    // Now and then a rung lower, for images whose later pieces compress
    // differently.
    ladder->sinceProbe = 0;
    if (const CodecStatus status = encode(ladder->rung - 1); status != CodecStatus::kOk) return status;
    if (kept) {
      // A kept probe moves the ladder down, clears the debt, and its stream is the result.
      --ladder->rung;
      ladder->owed = 0;
      return CodecStatus::kOk;
    }
  }
  if (const CodecStatus status = encode(ladder->rung); status != CodecStatus::kOk) return status;
  if (kept) {
    // Each kept encoding pays off one unit of the debt.
    if (ladder->owed > 0) --ladder->owed;
    return CodecStatus::kOk;
  }
  // Missed: the usual level's stream, and a debt that may lift the run.
  if ((ladder->owed += kLadderKeepsPerMiss) >= kLadderClimbAfter * kLadderKeepsPerMiss) {
    ++ladder->rung;
    ladder->owed = 0;
    ladder->sinceProbe = 0;
  }
  // The usual rung's stream is returned whatever its size, and it counts as kept.
  return encode(ladder->rungs - 1);
}

}  // namespace flip::codec
