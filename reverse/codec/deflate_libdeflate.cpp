// Deflate through libdeflate: whole buffers in one call each way, which is
// what a strip or tile held in memory is.
#include <libdeflate.h>

#include "reverse/codec/library_codecs.h"

namespace flip::codec {

namespace {
constexpr int kLevel = 6;  // libtiff's default, and zlib's
}  // namespace

struct DeflateCodec::State {
  libdeflate_decompressor* decompressor = nullptr;
  libdeflate_compressor* compressor = nullptr;
  ~State() {
    libdeflate_free_decompressor(decompressor);
    libdeflate_free_compressor(compressor);
  }
};

DeflateCodec::DeflateCodec() : state_(std::make_unique<State>()) {}
DeflateCodec::~DeflateCodec() = default;
const char* DeflateCodec::LibraryName() { return "libdeflate"; }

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

CodecStatus DeflateCodec::Encode(std::span<const uint8_t> data, std::vector<uint8_t>* stream) {
  if (state_->compressor == nullptr && (state_->compressor = libdeflate_alloc_compressor(kLevel)) == nullptr) {
    return CodecStatus::kNoMemory;
  }
  stream->resize(libdeflate_zlib_compress_bound(state_->compressor, data.size()));
  const size_t written =
      libdeflate_zlib_compress(state_->compressor, data.data(), data.size(), stream->data(), stream->size());
  if (written == 0) return CodecStatus::kEncoderFailed;
  stream->resize(written);
  return CodecStatus::kOk;
}

}  // namespace flip::codec
