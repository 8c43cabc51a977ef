// ZSTD through libzstd, read as libtiff reads it: frame after frame until
// the piece is whole, and written as libtiff writes it: a stream whose
// size the encoder is not told beforehand, which takes the level's
// parameters for large inputs (strips of a few hundred KiB come out about
// 1% shorter than when the size is given, and no slower). Both contexts
// work in memory taken once, before the first piece: a frame is decoded
// straight into the piece, which needs no window of its own, and the
// encoder's room is what its levels need for the largest piece.
#define ZSTD_STATIC_LINKING_ONLY  // contexts in memory of our own
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <new>

#include "common/limits.h"
#include "reverse/codec/library_codecs.h"

namespace flip::codec {

namespace {

// The ladder's levels, then the stronger one. Level 9 is libtiff's and
// GDAL's default; level 6 makes streams as short on images of 16-bit
// samples with noise and on elevations of 32-bit floating point in a
// third less time, level 5 on the former in a tenth less than 6 (but not
// on the latter), level 3 on photographs in a tenth of 9's time.
constexpr int kLevels[ZstdCodec::kRungs + 1] = {3, 5, 6, 9, 15};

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

// The encoder's memory for a piece of `size` bytes at a rung: streamed
// without its size on the ladder, told the size at the stronger level.
size_t EncoderRoom(unsigned rung, uint64_t size) {
  if (rung == ZstdCodec::kRungs) return ZSTD_estimateCCtxSize_usingCParams(ZSTD_getCParams(kLevels[rung], size, 0));
  return ZSTD_estimateCStreamSize_usingCParams(ZSTD_getCParams(kLevels[rung], ZSTD_CONTENTSIZE_UNKNOWN, 0));
}

// The most any rung needs: one context serves them all.
size_t EncoderRoom(uint64_t size) {
  size_t most = 0;
  for (unsigned rung = 0; rung <= ZstdCodec::kRungs; ++rung) most = std::max(most, EncoderRoom(rung, size));
  return most;
}

}  // namespace

struct ZstdCodec::State {
  std::unique_ptr<void, Room> decoderRoom, encoderRoom;
  size_t encoderBytes = 0;
  ZSTD_DCtx* decoder = nullptr;  // within decoderRoom
  ZSTD_CCtx* encoder = nullptr;  // within encoderRoom
};

ZstdCodec::ZstdCodec() : state_(std::make_unique<State>()) {}
ZstdCodec::~ZstdCodec() = default;
int ZstdCodec::Level(unsigned rung) { return kLevels[rung]; }

CodecStatus ZstdCodec::Prepare(uint64_t largest) {
  State& s = *state_;
  if (s.decoder == nullptr) {
    const size_t bytes = ZSTD_estimateDCtxSize();
    s.decoderRoom.reset(Take(bytes));
    if (!s.decoderRoom || (s.decoder = ZSTD_initStaticDCtx(s.decoderRoom.get(), bytes)) == nullptr) {
      return CodecStatus::kNoMemory;
    }
  }
  const size_t bytes = EncoderRoom(largest);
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

CodecStatus ZstdCodec::Encode(std::span<const uint8_t> data, unsigned rung, std::vector<uint8_t>* stream) {
  const bool stronger = rung == ZstdCodec::kRungs;
  if (state_->encoder == nullptr || EncoderRoom(rung, data.size()) > state_->encoderBytes) {
    // Outside a conversion, which prepares for its largest piece first.
    if (const CodecStatus status = Prepare(data.size()); status != CodecStatus::kOk) return status;
  }
  ZSTD_CCtx* const encoder = state_->encoder;
  ZSTD_CCtx_reset(encoder, ZSTD_reset_session_and_parameters);
  if (ZSTD_isError(ZSTD_CCtx_setParameter(encoder, ZSTD_c_compressionLevel, kLevels[rung]))) {
    return CodecStatus::kEncoderFailed;
  }
  stream->resize(ZSTD_compressBound(data.size()));
  auto failed = [](size_t result) {
    return ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation ? CodecStatus::kNoMemory
                                                                      : CodecStatus::kEncoderFailed;
  };
  if (stronger) {
    // Told the size: the parameters shrink to the piece, and so does the
    // memory of the slower level.
    const size_t written = ZSTD_compress2(encoder, stream->data(), stream->size(), data.data(), data.size());
    if (ZSTD_isError(written)) return failed(written);
    stream->resize(written);
    return CodecStatus::kOk;
  }
  // The data handed over before the end is asked for, as libtiff does.
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  ZSTD_outBuffer out{stream->data(), stream->size(), 0};
  size_t left = ZSTD_compressStream2(encoder, &out, &in, ZSTD_e_continue);
  while (!ZSTD_isError(left)) {
    left = ZSTD_compressStream2(encoder, &out, &in, ZSTD_e_end);
    if (left == 0) {
      stream->resize(out.pos);
      return CodecStatus::kOk;
    }
    if (!ZSTD_isError(left) && out.pos == out.size) return CodecStatus::kEncoderFailed;  // past the bound: cannot be
  }
  return failed(left);
}

}  // namespace flip::codec
