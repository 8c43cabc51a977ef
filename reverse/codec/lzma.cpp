// LZMA through liblzma: one .xz stream per piece.
#include <lzma.h>

#include <algorithm>

#include "common/limits.h"
#include "reverse/codec/library_codecs.h"

namespace flip::codec {

namespace {

constexpr uint32_t kPreset = 6;  // libtiff's default

CodecStatus Classify(lzma_ret result) {
  switch (result) {
    case LZMA_MEM_ERROR: return CodecStatus::kNoMemory;
    case LZMA_MEMLIMIT_ERROR: return CodecStatus::kTooLarge;
    case LZMA_BUF_ERROR: return CodecStatus::kTruncated;  // the input ended first
    default: return CodecStatus::kMalformed;
  }
}

}  // namespace

struct LzmaCodec::State {
  lzma_stream decoder = LZMA_STREAM_INIT;
  lzma_stream encoder = LZMA_STREAM_INIT;
  uint32_t dictionary = 0;  // once prepared: the same for every piece, so the encoder's memory is kept
  ~State() {
    lzma_end(&decoder);
    lzma_end(&encoder);
  }
};

LzmaCodec::LzmaCodec() : state_(std::make_unique<State>()) {}
LzmaCodec::~LzmaCodec() = default;

CodecStatus LzmaCodec::Prepare(uint64_t largest) {
  lzma_options_lzma lzma2{};
  if (lzma_lzma_preset(&lzma2, kPreset)) return CodecStatus::kEncoderFailed;
  state_->dictionary = static_cast<uint32_t>(std::clamp<uint64_t>(largest, LZMA_DICT_SIZE_MIN, lzma2.dict_size));
  // A stream of one byte through both ways sets both up.
  const uint8_t one[1] = {0};
  std::vector<uint8_t> stream;
  stream.reserve(LzmaBound(1));
  if (const CodecStatus status = Encode(one, 1, &stream); status != CodecStatus::kOk) return status;
  uint8_t back[1];
  return Decode(stream, back);
}

CodecStatus LzmaCodec::Decode(std::span<const uint8_t> stream, std::span<uint8_t> out) {
  lzma_stream& z = state_->decoder;
  // Set up anew for each stream; liblzma keeps what memory it can.
  if (const lzma_ret ready = lzma_stream_decoder(&z, limits::kMaxLzmaDecoderBytes, 0); ready != LZMA_OK) {
    return Classify(ready);
  }
  z.next_in = stream.data();
  z.avail_in = stream.size();
  z.next_out = out.data();
  z.avail_out = out.size();
  lzma_ret result = LZMA_OK;
  while (result == LZMA_OK && z.avail_out > 0) result = lzma_code(&z, LZMA_FINISH);
  if (result == LZMA_STREAM_END) return z.avail_out == 0 ? CodecStatus::kOk : CodecStatus::kTruncated;
  if (result == LZMA_OK) {
    // The piece is whole: the stream must end here.
    uint8_t extra;
    z.next_out = &extra;
    z.avail_out = 1;
    result = lzma_code(&z, LZMA_FINISH);
    if (z.avail_out == 0) return CodecStatus::kOverlong;
    if (result == LZMA_STREAM_END) return CodecStatus::kOk;
  }
  return Classify(result);
}

CodecStatus LzmaCodec::Encode(std::span<const uint8_t> data, unsigned deltaDistance, std::vector<uint8_t>* stream) {
  lzma_options_delta delta{};
  delta.type = LZMA_DELTA_TYPE_BYTE;
  delta.dist = std::clamp<uint32_t>(deltaDistance, LZMA_DELTA_DIST_MIN, LZMA_DELTA_DIST_MAX);
  lzma_options_lzma lzma2{};
  if (lzma_lzma_preset(&lzma2, kPreset)) return CodecStatus::kEncoderFailed;
  // A dictionary larger than the data compresses it no better: the preset's
  // 8 MiB shrinks to the largest piece (or this one, unprepared), and so do
  // the encoder's and a decoder's memory.
  lzma2.dict_size = state_->dictionary != 0 ? state_->dictionary
                                            : static_cast<uint32_t>(std::clamp<uint64_t>(
                                                  data.size(), LZMA_DICT_SIZE_MIN, lzma2.dict_size));
  const lzma_filter filters[] = {{LZMA_FILTER_DELTA, &delta}, {LZMA_FILTER_LZMA2, &lzma2}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream& z = state_->encoder;
  if (const lzma_ret ready = lzma_stream_encoder(&z, filters, LZMA_CHECK_NONE); ready != LZMA_OK) {
    return ready == LZMA_MEM_ERROR ? CodecStatus::kNoMemory : CodecStatus::kEncoderFailed;
  }
  stream->resize(lzma_stream_buffer_bound(data.size()));
  z.next_in = data.data();
  z.avail_in = data.size();
  z.next_out = stream->data();
  z.avail_out = stream->size();
  lzma_ret result = LZMA_OK;
  while (result == LZMA_OK) result = lzma_code(&z, LZMA_FINISH);
  if (result != LZMA_STREAM_END) return result == LZMA_MEM_ERROR ? CodecStatus::kNoMemory : CodecStatus::kEncoderFailed;
  stream->resize(stream->size() - z.avail_out);
  return CodecStatus::kOk;
}

}  // namespace flip::codec
