#pragma once
// Decoding and encoding of one compressed strip or tile, for re-encoding
// samples wider than a byte in the other byte order: LZW and PackBits,
// written here; Deflate, ZSTD and LZMA through their libraries where the
// build has them. Everything comes back as a status; nothing throws.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace flip::codec {

// The Compression values handled here.
inline constexpr uint16_t kLzw = 5;
inline constexpr uint16_t kAdobeDeflate = 8;
inline constexpr uint16_t kPackBits = 32773;
inline constexpr uint16_t kDeflate = 32946;  // the older code of the same zlib streams
inline constexpr uint16_t kLzma = 34925;
inline constexpr uint16_t kZstd = 50000;

enum class CodecStatus : uint8_t {
  kOk,
  kNotBuiltIn,       // the build lacks the library for this compression
  kNotACodec,        // a compression this folder does not handle
  kBadGeometry,      // a layout or predictor no decoder reads such samples with
  kTooLarge,         // beyond a bound of common/limits.h
  kTruncated,        // the stream ends before the strip or tile is whole
  kOverlong,         // the stream holds more than the strip or tile
  kMalformed,        // a code, header or checksum the codec refuses
  kOldStyleLzw,      // LZW with its codes in the reverse bit order
  kNoMemory,
  kEncoderFailed,    // a library refused to encode
};

// A few words for each status, to follow "compression N: " in a line.
const char* CodecStatusText(CodecStatus status);

// What decides the bytes of one decoded strip or tile.
struct PieceGeometry {
  uint32_t width = 0;  // pixels in a row: ImageWidth for a strip, TileWidth for a tile
  uint32_t rows = 0;   // rows in this piece: the strip's (the last may be short), TileLength
  uint16_t samplesPerPixel = 1;
  uint16_t bitsPerSample = 8;  // the same for every sample
  uint16_t sampleFormat = 1;   // 1 unsigned, 2 signed, 3 floating point, 5 and 6 complex
  uint16_t planarConfiguration = 1;  // 2: the piece holds one sample of each pixel
  uint16_t predictor = 1;            // 1 none, 2 horizontal differencing, 3 floating point
};

// Samples in one row of the piece: width × samplesPerPixel, or width for a
// piece of one plane.
uint64_t SamplesPerRow(const PieceGeometry& g);
// Bytes of one row (rows end on a byte) and of the whole decoded piece.
// kBadGeometry for no samples per pixel or widths outside 1 to 128 bits;
// kTooLarge past limits::kMaxDecodedPieceBytes.
CodecStatus RowBytes(const PieceGeometry& g, uint64_t* bytes);
CodecStatus PieceBytes(const PieceGeometry& g, uint64_t* bytes);
// The longest stream Encode can make of a piece of geometry g, at either
// effort: the room to take for it before encoding, so that encoding never
// needs more. kNotACodec for a compression not handled here.
CodecStatus EncodedBound(uint16_t compression, const PieceGeometry& g, uint64_t* bytes);

// Whether this build decodes and encodes the compression: LZW and PackBits
// always, the others when their library was found.
bool CompressionBuiltIn(uint16_t compression);
// Whether the compression is one of those above, built in or not.
bool CompressionKnown(uint16_t compression);
// The library Deflate goes through ("libdeflate" or "zlib"), or nullptr in
// a build without one.
const char* DeflateLibrary();

// How Reencode spends effort on Deflate and ZSTD: a ladder of levels,
// cheapest first, the level libtiff writes last (Deflate has three rungs,
// ZSTD four; at most kMaxLadderRungs). A piece is encoded at the run's
// rung, and a stream made below the last rung is kept when it is at most
// the piece's old stream and 1/kLadderTolerance of it; otherwise the piece
// is encoded again at the last rung, the usual level, without trying the
// rungs between (they seldom keep what the rung below missed: on a scan
// with noise ZSTD's levels 5 to 7 miss the same pieces). Each piece the
// run's rung cannot keep costs it kLadderKeepsPerMiss, each it keeps pays
// back one: when kLadderClimbAfter misses are owed (as many in a row do),
// the run stays a rung higher, so it climbs where more than about one
// piece in three misses. Every kLadderProbeEvery pieces it tries the rung
// below once more, and stays there if that is kept.
inline constexpr unsigned kMaxLadderRungs = 4;
inline constexpr uint64_t kLadderTolerance = 512;
inline constexpr unsigned kLadderKeepsPerMiss = 2;
inline constexpr unsigned kLadderClimbAfter = 2;
inline constexpr uint64_t kLadderProbeEvery = 64;

// Where a run's ladder stands for one compression.
struct LadderState {
  unsigned rungs = 0;                  // rungs on this compression's ladder; 0 for a codec without levels
  unsigned rung = 0;                   // where the next piece starts
  int levels[kMaxLadderRungs] = {};    // the library's level at each rung
  uint64_t kept[kMaxLadderRungs] = {}; // pieces whose stream was kept at each rung
  uint64_t encodings = 0;              // every encoding Reencode made, kept or not
  unsigned owed = 0;                   // what the misses at the run's rung owe
  uint64_t sinceProbe = 0;             // pieces since the rung below was last tried
};

// One per run: keeps the libraries' working memory from one piece to the
// next, so that thousands of small strips do not each set it up anew.
class PieceCodec {
 public:
  PieceCodec();
  ~PieceCodec();
  PieceCodec(const PieceCodec&) = delete;
  PieceCodec& operator=(const PieceCodec&) = delete;

  // Takes the working memory of the libraries for the compressions named,
  // for pieces of up to `largestPiece` decoded bytes at either effort, so
  // that Decode and Encode of such pieces allocate nothing more (liblzma,
  // and zlib where it stands in for libdeflate, are the exceptions: they
  // allocate a little in each call, and a failure there is kNoMemory).
  CodecStatus Prepare(std::span<const uint16_t> compressions, uint64_t largestPiece);

  // Decodes a strip or tile into exactly PieceBytes(g) bytes (the layout of
  // an uncompressed piece, predictor still applied). A stream that stops
  // short is kTruncated, one whose data goes on past the piece kOverlong;
  // bytes after a stream's own end are ignored, as every reader ignores
  // them.
  CodecStatus Decode(uint16_t compression, std::span<const uint8_t> stream, const PieceGeometry& g,
                     std::vector<uint8_t>* piece);
  // Encodes a decoded piece of PieceBytes(g) bytes as a new stream, at the
  // level libtiff writes by default (Deflate 6, ZSTD 9, LZMA preset 6);
  // PackBits row by row. With kStronger, Deflate and ZSTD spend more time
  // for a shorter stream (Deflate 9, ZSTD 15); the others have one way.
  enum class Effort : uint8_t { kUsual, kStronger };
  CodecStatus Encode(uint16_t compression, std::span<const uint8_t> piece, const PieceGeometry& g,
                     std::vector<uint8_t>* stream, Effort effort = Effort::kUsual);
  // Encodes a piece whose stream in the file took `oldLength` bytes, for
  // Deflate and ZSTD on the run's ladder (above): the stream of the run's
  // level where it is about as short as the old one, else the usual
  // level's. The other compressions have one way and encode as Encode
  // does.
  CodecStatus Reencode(uint16_t compression, std::span<const uint8_t> piece, const PieceGeometry& g,
                       uint64_t oldLength, std::vector<uint8_t>* stream);
  // The run's ladder for a compression (a default one for those without
  // levels, or before the first piece).
  LadderState Ladder(uint16_t compression) const;

  struct Libraries;  // the libraries' contexts, made on first use

 private:
  // Encodes at a rung of the compression's ladder, or one past its last
  // rung for the stronger level; ignored by the codecs without levels.
  CodecStatus EncodeAt(uint16_t compression, std::span<const uint8_t> piece, const PieceGeometry& g, unsigned rung,
                       std::vector<uint8_t>* stream);
  LadderState* LadderOf(uint16_t compression) const;

  std::unique_ptr<Libraries> libraries_;
};

}  // namespace flip::codec
