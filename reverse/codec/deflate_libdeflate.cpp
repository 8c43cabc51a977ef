// Deflate through libdeflate: whole buffers in one call each way, which is
// what a strip or tile held in memory is.
#include <libdeflate.h>

#include "reverse/codec/library_codecs.h"

namespace flip::codec {

namespace {
constexpr int kLevel = 6;          // libtiff's default, and zlib's
constexpr int kStrongerLevel = 9;  // for a stream that does not fit its old place
}  // namespace

// libdeflate takes all its memory when a compressor or decompressor is
// made, and none while it works.
struct DeflateCodec::State {
  libdeflate_decompressor* decompressor = nullptr;
  libdeflate_compressor* compressor = nullptr;
  libdeflate_compressor* stronger = nullptr;
  ~State() {
    libdeflate_free_decompressor(decompressor);
    libdeflate_free_compressor(compressor);
    libdeflate_free_compressor(stronger);
  }
};

DeflateCodec::DeflateCodec() : state_(std::make_unique<State>()) {}
DeflateCodec::~DeflateCodec() = default;
const char* DeflateCodec::LibraryName() { return "libdeflate"; }

CodecStatus DeflateCodec::Prepare(uint64_t) {
  if (state_->decompressor == nullptr) state_->decompressor = libdeflate_alloc_decompressor();
  if (state_->compressor == nullptr) state_->compressor = libdeflate_alloc_compressor(kLevel);
  if (state_->stronger == nullptr) state_->stronger = libdeflate_alloc_compressor(kStrongerLevel);
  const bool ready = state_->decompressor != nullptr && state_->compressor != nullptr && state_->stronger != nullptr;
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

CodecStatus DeflateCodec::Encode(std::span<const uint8_t> data, bool stronger, std::vector<uint8_t>* stream) {
  libdeflate_compressor*& compressor = stronger ? state_->stronger : state_->compressor;
  if (compressor == nullptr && (compressor = libdeflate_alloc_compressor(stronger ? kStrongerLevel : kLevel)) == nullptr) {
    return CodecStatus::kNoMemory;
  }
  stream->resize(libdeflate_zlib_compress_bound(compressor, data.size()));
  const size_t written = libdeflate_zlib_compress(compressor, data.data(), data.size(), stream->data(), stream->size());
  if (written == 0) return CodecStatus::kEncoderFailed;
  stream->resize(written);
  return CodecStatus::kOk;
}

}  // namespace flip::codec
