// Deflate through zlib, where libdeflate is not to be had.
#include <zlib.h>

#include "reverse/codec/library_codecs.h"

namespace flip::codec {

namespace {
// The ladder's levels, then the stronger one; 6 is libtiff's default, and
// zlib's.
constexpr int kLevels[DeflateCodec::kRungs + 1] = {1, 4, 6, 9};
}  // namespace

// zlib takes a deflater's memory when it is set up, and an inflater's
// window at its first stream.
struct DeflateCodec::State {
  z_stream inflater{};
  z_stream deflater[DeflateCodec::kRungs + 1]{};  // one for each level
  bool inflaterReady = false, deflaterReady[DeflateCodec::kRungs + 1] = {};
  ~State() {
    if (inflaterReady) inflateEnd(&inflater);
    for (unsigned i = 0; i <= DeflateCodec::kRungs; ++i) {
      if (deflaterReady[i]) deflateEnd(&deflater[i]);
    }
  }
};

DeflateCodec::DeflateCodec() : state_(std::make_unique<State>()) {}
DeflateCodec::~DeflateCodec() = default;
const char* DeflateCodec::LibraryName() { return "zlib"; }
int DeflateCodec::Level(unsigned rung) { return kLevels[rung]; }

CodecStatus DeflateCodec::Prepare(uint64_t) {
  // A stream of one byte through every level sets up everything.
  const uint8_t one[1] = {0};
  std::vector<uint8_t> stream;
  stream.reserve(64);
  for (unsigned rung = 0; rung <= DeflateCodec::kRungs; ++rung) {
    if (const CodecStatus status = Encode(one, rung, &stream); status != CodecStatus::kOk) return status;
  }
  uint8_t back[1];
  return Decode(stream, back);
}

CodecStatus DeflateCodec::Decode(std::span<const uint8_t> stream, std::span<uint8_t> out) {
  z_stream& z = state_->inflater;
  // Lengths are bounded by limits::kMaxEncodedPieceBytes (2 GiB), within
  // zlib's 32-bit counts.
  if (!state_->inflaterReady) {
    if (inflateInit(&z) != Z_OK) return CodecStatus::kNoMemory;
    state_->inflaterReady = true;
  } else if (inflateReset(&z) != Z_OK) {
    return CodecStatus::kMalformed;
  }
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int result = Z_OK;
  while (result == Z_OK && z.avail_out > 0) {
    const uInt before = z.avail_in + z.avail_out;
    result = inflate(&z, Z_NO_FLUSH);
    if (result == Z_OK && z.avail_in + z.avail_out == before) break;  // no progress: input used up
  }
  if (result == Z_STREAM_END) return z.avail_out == 0 ? CodecStatus::kOk : CodecStatus::kTruncated;
  if (result == Z_OK && z.avail_out == 0) {
    // The piece is whole: the stream must end here.
    Bytef extra;
    z.next_out = &extra;
    z.avail_out = 1;
    result = inflate(&z, Z_NO_FLUSH);
    if (z.avail_out == 0) return CodecStatus::kOverlong;
    if (result == Z_STREAM_END) return CodecStatus::kOk;
  }
  switch (result) {
    case Z_MEM_ERROR:
      return CodecStatus::kNoMemory;
    case Z_DATA_ERROR:
    case Z_NEED_DICT:
    case Z_STREAM_ERROR:
      return CodecStatus::kMalformed;
    default:  // Z_OK or Z_BUF_ERROR: more input was wanted
      return CodecStatus::kTruncated;
  }
}

CodecStatus DeflateCodec::Encode(std::span<const uint8_t> data, unsigned rung, std::vector<uint8_t>* stream) {
  z_stream& z = state_->deflater[rung];
  if (!state_->deflaterReady[rung]) {
    if (deflateInit(&z, kLevels[rung]) != Z_OK) return CodecStatus::kNoMemory;
    state_->deflaterReady[rung] = true;
  } else if (deflateReset(&z) != Z_OK) {
    return CodecStatus::kEncoderFailed;
  }
  stream->resize(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = stream->data();
  z.avail_out = static_cast<uInt>(stream->size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) return CodecStatus::kEncoderFailed;
  stream->resize(stream->size() - z.avail_out);
  return CodecStatus::kOk;
}

}  // namespace flip::codec
