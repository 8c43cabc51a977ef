// ZSTD through libzstd, read as libtiff reads it: frame after frame until
// the piece is whole.
#include <zstd.h>
#include <zstd_errors.h>

#include "common/limits.h"
#include "reverse/codec/library_codecs.h"

namespace flip::codec {

namespace {

constexpr int kLevel = 9;  // libtiff's and GDAL's default

CodecStatus Classify(size_t result) {
  switch (ZSTD_getErrorCode(result)) {
    case ZSTD_error_memory_allocation: return CodecStatus::kNoMemory;
    case ZSTD_error_frameParameter_windowTooLarge: return CodecStatus::kTooLarge;
    default: return CodecStatus::kMalformed;
  }
}

}  // namespace

struct ZstdCodec::State {
  ZSTD_DCtx* decoder = nullptr;
  ZSTD_CCtx* encoder = nullptr;
  ~State() {
    ZSTD_freeDCtx(decoder);
    ZSTD_freeCCtx(encoder);
  }
};

ZstdCodec::ZstdCodec() : state_(std::make_unique<State>()) {}
ZstdCodec::~ZstdCodec() = default;

CodecStatus ZstdCodec::Decode(std::span<const uint8_t> stream, std::span<uint8_t> out) {
  if (state_->decoder == nullptr) {
    if ((state_->decoder = ZSTD_createDCtx()) == nullptr) return CodecStatus::kNoMemory;
    const size_t set = ZSTD_DCtx_setParameter(state_->decoder, ZSTD_d_windowLogMax, limits::kMaxZstdWindowLog);
    if (ZSTD_isError(set)) return CodecStatus::kNoMemory;
  }
  ZSTD_DCtx* decoder = state_->decoder;
  ZSTD_DCtx_reset(decoder, ZSTD_reset_session_only);
  ZSTD_inBuffer in{stream.data(), stream.size(), 0};
  ZSTD_outBuffer whole{out.data(), out.size(), 0};
  size_t left = 1;  // 0 once a frame has ended and been flushed whole
  while (whole.pos < whole.size) {
    const size_t inBefore = in.pos, outBefore = whole.pos;
    left = ZSTD_decompressStream(decoder, &whole, &in);
    if (ZSTD_isError(left)) return Classify(left);
    if (in.pos == inBefore && whole.pos == outBefore) return CodecStatus::kTruncated;  // input used up
  }
  // The piece is whole. A frame still open must end without more data, and
  // a frame after it must hold none.
  uint8_t extra;
  ZSTD_outBuffer beyond{&extra, 1, 0};
  if (left != 0) {
    left = ZSTD_decompressStream(decoder, &beyond, &in);
    if (ZSTD_isError(left)) return Classify(left);
    if (beyond.pos != 0) return CodecStatus::kOverlong;
    if (left != 0) return CodecStatus::kTruncated;
  }
  if (in.pos < in.size) {
    // Whatever follows the last frame is ignored unless it is another
    // frame with data.
    const size_t next = ZSTD_decompressStream(decoder, &beyond, &in);
    if (!ZSTD_isError(next) && beyond.pos != 0) return CodecStatus::kOverlong;
  }
  return CodecStatus::kOk;
}

CodecStatus ZstdCodec::Encode(std::span<const uint8_t> data, std::vector<uint8_t>* stream) {
  if (state_->encoder == nullptr) {
    if ((state_->encoder = ZSTD_createCCtx()) == nullptr) return CodecStatus::kNoMemory;
    if (ZSTD_isError(ZSTD_CCtx_setParameter(state_->encoder, ZSTD_c_compressionLevel, kLevel))) {
      return CodecStatus::kEncoderFailed;
    }
  }
  stream->resize(ZSTD_compressBound(data.size()));
  const size_t written = ZSTD_compress2(state_->encoder, stream->data(), stream->size(), data.data(), data.size());
  if (ZSTD_isError(written)) {
    return ZSTD_getErrorCode(written) == ZSTD_error_memory_allocation ? CodecStatus::kNoMemory
                                                                       : CodecStatus::kEncoderFailed;
  }
  stream->resize(written);
  return CodecStatus::kOk;
}

}  // namespace flip::codec
