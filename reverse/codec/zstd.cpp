// ZSTD through libzstd, read as libtiff reads it: frame after frame until
// the piece is whole. Both contexts work in memory taken once, before the
// first piece: a frame is decoded straight into the piece, which needs no
// window of its own, and the encoder's room is what its levels need for
// the largest piece.
#define ZSTD_STATIC_LINKING_ONLY  // contexts in memory of our own
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <new>

#include "common/limits.h"
#include "reverse/codec/library_codecs.h"

namespace flip::codec {

namespace {

constexpr int kLevel = 9;           // libtiff's and GDAL's default
constexpr int kStrongerLevel = 15;  // for a stream that does not fit its old place

CodecStatus Classify(size_t result) {
  switch (ZSTD_getErrorCode(result)) {
    case ZSTD_error_memory_allocation: return CodecStatus::kNoMemory;
    case ZSTD_error_frameParameter_windowTooLarge: return CodecStatus::kTooLarge;
    case ZSTD_error_srcSize_wrong: return CodecStatus::kTruncated;
    case ZSTD_error_dstSize_tooSmall: return CodecStatus::kOverlong;
    default: return CodecStatus::kMalformed;
  }
}

struct Room {
  void operator()(void* at) const { ::operator delete(at, std::align_val_t{8}); }
};

void* Take(size_t bytes) { return ::operator new(bytes, std::align_val_t{8}, std::nothrow); }

}  // namespace

struct ZstdCodec::State {
  std::unique_ptr<void, Room> decoderRoom, encoderRoom;
  size_t encoderBytes = 0;
  ZSTD_DCtx* decoder = nullptr;  // within decoderRoom
  ZSTD_CCtx* encoder = nullptr;  // within encoderRoom
};

ZstdCodec::ZstdCodec() : state_(std::make_unique<State>()) {}
ZstdCodec::~ZstdCodec() = default;

CodecStatus ZstdCodec::Prepare(uint64_t largest) {
  State& s = *state_;
  if (s.decoder == nullptr) {
    const size_t bytes = ZSTD_estimateDCtxSize();
    s.decoderRoom.reset(Take(bytes));
    if (!s.decoderRoom || (s.decoder = ZSTD_initStaticDCtx(s.decoderRoom.get(), bytes)) == nullptr) {
      return CodecStatus::kNoMemory;
    }
  }
  // The parameters of a level shrink with the piece; the room of the
  // largest piece at the stronger level holds every other.
  size_t bytes = 0;
  for (const int level : {kLevel, kStrongerLevel}) {
    bytes = std::max(bytes, ZSTD_estimateCCtxSize_usingCParams(ZSTD_getCParams(level, largest, 0)));
  }
  if (s.encoder == nullptr || bytes > s.encoderBytes) {
    s.encoder = nullptr;
    s.encoderRoom.reset(Take(bytes));
    if (!s.encoderRoom || (s.encoder = ZSTD_initStaticCCtx(s.encoderRoom.get(), bytes)) == nullptr) {
      return CodecStatus::kNoMemory;
    }
    s.encoderBytes = bytes;
  }
  return CodecStatus::kOk;
}

CodecStatus ZstdCodec::Decode(std::span<const uint8_t> stream, std::span<uint8_t> out) {
  if (state_->decoder == nullptr) {
    if (const CodecStatus status = Prepare(out.size()); status != CodecStatus::kOk) return status;
  }
  ZSTD_DCtx* const decoder = state_->decoder;
  const uint8_t* in = stream.data();
  size_t left = stream.size(), done = 0;
  // One frame at a time into the rest of the piece.
  auto frame = [&](uint8_t* into, size_t room, size_t* made) {
    const size_t length = ZSTD_findFrameCompressedSize(in, left);
    if (ZSTD_isError(length)) return Classify(length);
    ZSTD_frameHeader header;
    if (ZSTD_getFrameHeader(&header, in, left) == 0 && header.frameType == ZSTD_frame &&
        header.windowSize > (uint64_t{1} << limits::kMaxZstdWindowLog)) {
      return CodecStatus::kTooLarge;
    }
    const size_t result = ZSTD_decompressDCtx(decoder, into, room, in, length);
    if (ZSTD_isError(result)) return Classify(result);
    in += length;
    left -= length;
    *made = result;
    return CodecStatus::kOk;
  };
  while (done < out.size()) {
    if (left == 0) return CodecStatus::kTruncated;
    size_t made;
    if (const CodecStatus status = frame(out.data() + done, out.size() - done, &made); status != CodecStatus::kOk) {
      return status;
    }
    done += made;
  }
  // The piece is whole. Whatever follows is ignored unless it is another
  // frame with data.
  while (left > 0) {
    uint8_t extra;
    size_t made;
    const CodecStatus status = frame(&extra, 1, &made);
    if (status == CodecStatus::kOverlong || (status == CodecStatus::kOk && made != 0)) return CodecStatus::kOverlong;
    if (status != CodecStatus::kOk) break;
  }
  return CodecStatus::kOk;
}

CodecStatus ZstdCodec::Encode(std::span<const uint8_t> data, bool stronger, std::vector<uint8_t>* stream) {
  if (state_->encoder == nullptr || ZSTD_estimateCCtxSize_usingCParams(ZSTD_getCParams(
                                        stronger ? kStrongerLevel : kLevel, data.size(), 0)) > state_->encoderBytes) {
    // Outside a conversion, which prepares for its largest piece first.
    if (const CodecStatus status = Prepare(data.size()); status != CodecStatus::kOk) return status;
  }
  ZSTD_CCtx* const encoder = state_->encoder;
  ZSTD_CCtx_reset(encoder, ZSTD_reset_session_and_parameters);
  if (ZSTD_isError(ZSTD_CCtx_setParameter(encoder, ZSTD_c_compressionLevel, stronger ? kStrongerLevel : kLevel))) {
    return CodecStatus::kEncoderFailed;
  }
  stream->resize(ZSTD_compressBound(data.size()));
  const size_t written = ZSTD_compress2(encoder, stream->data(), stream->size(), data.data(), data.size());
  if (ZSTD_isError(written)) {
    return ZSTD_getErrorCode(written) == ZSTD_error_memory_allocation ? CodecStatus::kNoMemory
                                                                       : CodecStatus::kEncoderFailed;
  }
  stream->resize(written);
  return CodecStatus::kOk;
}

}  // namespace flip::codec
