#pragma once
// The codecs that run through a library: Deflate (libdeflate or zlib),
// ZSTD (libzstd) and LZMA (liblzma). Each is defined only in a build that
// has its library (IFD_HAVE_DEFLATE, IFD_HAVE_ZSTD, IFD_HAVE_LZMA); the
// piece codec asks for none of the others.
//
// Each Prepare takes before the first piece the memory its codec needs for
// pieces of up to `largest` decoded bytes. Each Decode fills `out` exactly, with the same rules as every codec here:
// kTruncated when the stream stops short, kOverlong when its data goes on
// past `out`, bytes after the stream's own end ignored.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "reverse/codec/piece_codec.h"

namespace flip::codec {

// How hard Deflate's and ZSTD's encoders work: each codec's kRungs rungs
// of the piece codec's ladder, cheapest first, the last of them the level
// libtiff writes by default; then, at rung kRungs, one stronger level for
// a stream that does not fit the space it may take. Level(rung) gives the
// library's level at each.

// One complete zlib stream (header, Deflate data, Adler-32) per piece.
class DeflateCodec {
 public:
  DeflateCodec();
  ~DeflateCodec();
  CodecStatus Prepare(uint64_t largest);
  CodecStatus Decode(std::span<const uint8_t> stream, std::span<uint8_t> out);
  CodecStatus Encode(std::span<const uint8_t> data, unsigned rung, std::vector<uint8_t>* stream);
  static const char* LibraryName();
  static constexpr unsigned kRungs = 3;
  static int Level(unsigned rung);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

static_assert(DeflateCodec::kRungs <= kMaxLadderRungs);

// ZSTD frames, one per piece as writers make them (a piece of several
// frames decodes as their data one after the other, as libtiff reads it).
class ZstdCodec {
 public:
  ZstdCodec();
  ~ZstdCodec();
  CodecStatus Prepare(uint64_t largest);
  CodecStatus Decode(std::span<const uint8_t> stream, std::span<uint8_t> out);
  CodecStatus Encode(std::span<const uint8_t> data, unsigned rung, std::vector<uint8_t>* stream);
  static constexpr unsigned kRungs = 4;
  static int Level(unsigned rung);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

static_assert(ZstdCodec::kRungs <= kMaxLadderRungs);

// One .xz stream per piece. Encoded as libtiff encodes it: a Delta filter
// over the bytes of one sample, then LZMA2 at preset 6, no check.
class LzmaCodec {
 public:
  LzmaCodec();
  ~LzmaCodec();
  CodecStatus Prepare(uint64_t largest);
  CodecStatus Decode(std::span<const uint8_t> stream, std::span<uint8_t> out);
  CodecStatus Encode(std::span<const uint8_t> data, unsigned deltaDistance, std::vector<uint8_t>* stream);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Room for the longest stream each library can make of `bytes` bytes,
// whichever of the two Deflate libraries is built: the same count from
// every build, with or without the library.
uint64_t DeflateBound(uint64_t bytes);
uint64_t ZstdBound(uint64_t bytes);
uint64_t LzmaBound(uint64_t bytes);

}  // namespace flip::codec
