// Deflate through libdeflate: whole buffers in one call each way, which is
// what a strip or tile held in memory is.
#include <libdeflate.h>

#include "reverse/codec/library_codecs.h"

namespace flip::codec {

namespace {
// The ladder's levels, then the stronger one. Level 6 is libtiff's default
// (and zlib's); on images of 16-bit samples with noise level 1 makes
// streams as short as level 6's in a third less time, and on photographs
// level 4 does (levels 2 to 4 make the same streams here).
constexpr int kLevels[DeflateCodec::kRungs + 1] = {1, 4, 6, 9};
}  // namespace

// libdeflate takes all its memory when a compressor or decompressor is
// made, and none while it works.
struct DeflateCodec::State {
  libdeflate_decompressor* decompressor = nullptr;
  libdeflate_compressor* compressors[DeflateCodec::kRungs + 1] = {};
  ~State() {
    libdeflate_free_decompressor(decompressor);
    for (libdeflate_compressor* compressor : compressors) libdeflate_free_compressor(compressor);
  }
};

DeflateCodec::DeflateCodec() : state_(std::make_unique<State>()) {}
DeflateCodec::~DeflateCodec() = default;
const char* DeflateCodec::LibraryName() { return "libdeflate"; }
int DeflateCodec::Level(unsigned rung) { return kLevels[rung]; }

CodecStatus DeflateCodec::Prepare(uint64_t) {
  if (state_->decompressor == nullptr) state_->decompressor = libdeflate_alloc_decompressor();
  bool ready = state_->decompressor != nullptr;
  for (unsigned rung = 0; rung <= DeflateCodec::kRungs; ++rung) {
    libdeflate_compressor*& compressor = state_->compressors[rung];
    if (compressor == nullptr) compressor = libdeflate_alloc_compressor(kLevels[rung]);
    ready = ready && compressor != nullptr;
  }
  return ready ? CodecStatus::kOk : CodecStatus::kNoMemory;
}

CodecStatus DeflateCodec::Decode(std::span<const uint8_t> stream, std::span<uint8_t> out) {
  if (state_->decompressor == nullptr && (state_->decompressor = libdeflate_alloc_decompressor()) == nullptr) {
    return CodecStatus::kNoMemory;
  }
  size_t used = 0, produced = 0;
  switch (libdeflate_zlib_decompress_ex(state_->decompressor, stream.data(), stream.size(), out.data(), out.size(),
                                        &used, &produced)) {
    case LIBDEFLATE_SUCCESS:
      return produced == out.size() ? CodecStatus::kOk : CodecStatus::kTruncated;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return CodecStatus::kOverlong;
    case LIBDEFLATE_SHORT_OUTPUT:
      return CodecStatus::kTruncated;
    default:
      // A stream cut short is bad data to libdeflate, which decodes whole
      // streams only.
      return CodecStatus::kMalformed;
  }
}

CodecStatus DeflateCodec::Encode(std::span<const uint8_t> data, unsigned rung, std::vector<uint8_t>* stream) {
  libdeflate_compressor*& compressor = state_->compressors[rung];
  if (compressor == nullptr && (compressor = libdeflate_alloc_compressor(kLevels[rung])) == nullptr) {
    return CodecStatus::kNoMemory;
  }
  stream->resize(libdeflate_zlib_compress_bound(compressor, data.size()));
  const size_t written = libdeflate_zlib_compress(compressor, data.data(), data.size(), stream->data(), stream->size());
  if (written == 0) return CodecStatus::kEncoderFailed;
  stream->resize(written);
  return CodecStatus::kOk;
}

}  // namespace flip::codec
