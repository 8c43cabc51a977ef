#include "reverse/commit/recode_pieces.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/field_types.h"
#include "common/limits.h"
#include "common/tiff_types.h"
#include "reverse/codec/order_change.h"

namespace flip {
namespace {

constexpr uint64_t kAppendAlignment = 8;

// The old places of the pieces are set to these, a stretch at a time.
constexpr unsigned char kZeros[limits::kMaxExtraWriteBytes] = {};

void StoreInOrder(unsigned char* at, uint64_t value, unsigned width, uint16_t order) {
  for (unsigned i = 0; i < width; ++i) {
    at[i] = static_cast<unsigned char>(value >> (8 * (order == INTELTIFF ? i : width - 1 - i)));
  }
}

}  // namespace

PieceRecoder::PieceRecoder(FileAccess& file, RecodePlan& plan, const RecodeSetting& setting)
    : file_(file), plan_(plan), setting_(setting), end_(setting.fileLength) {}

void PieceRecoder::AddSubstitutions(std::vector<Substitution>* out) const {
  const uint32_t entryBytes = setting_.layout->entryBytes;
  size_t slot = 0;
  for (const RecodedImage& image : plan_.Images()) {
    for (const RewrittenEntry* entry : {&image.offsets, &image.counts}) {
      out->push_back({entry->at, entries_.get() + slot * entryBytes, entryBytes});
      ++slot;
    }
    for (uint64_t i = 0; i < image.pieceCount; ++i) {
      const RecodedPiece& piece = plan_.Pieces()[image.firstPiece + i];
      for (uint64_t done = 0; done < piece.length; done += limits::kMaxExtraWriteBytes) {
        out->push_back({piece.start + done, kZeros, std::min<uint64_t>(piece.length - done, limits::kMaxExtraWriteBytes)});
      }
    }
  }
}

bool PieceRecoder::Prepare() {
  uint64_t longest = 0;
  for (const RecodedPiece& piece : plan_.Pieces()) longest = std::max<uint64_t>(longest, piece.length);
  // The streams that fit are kept past everything that can be appended: no
  // codec here makes a stream of more than twice its decoded bytes, and
  // each new array takes at most 8 bytes a piece.
  auto up = [](uint64_t n) { return (n + kAppendAlignment - 1) / kAppendAlignment * kAppendAlignment; };
  uint64_t reach = up(setting_.fileLength);
  for (const RecodedImage& image : plan_.Images()) {
    for (uint64_t i = 0; i < image.pieceCount; ++i) {
      uint64_t decoded = 0;
      codec::PieceBytes(RecodePlan::GeometryOf(image, i), &decoded);
      reach += up(2 * decoded + 4096);
    }
    reach += 2 * up(8 * image.pieceCount);
  }
  stage_ = stageStart_ = reach;
  // Under a limit on the size of files (ulimit -f) that the kept streams
  // would pass, every new stream is appended instead.
  uint64_t kept = 0;
  for (const RecodedPiece& piece : plan_.Pieces()) kept += piece.length;
  if (struct rlimit limit; ::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                           reach + kept > limit.rlim_cur) {
    keepInPlace_ = false;
  }
  buffer_.reset(new (std::nothrow) unsigned char[limits::kAppendBufferBytes]);
  entries_.reset(new (std::nothrow) unsigned char[2 * plan_.Images().size() * setting_.layout->entryBytes]());
  if (!buffer_ || !entries_) return false;
  try {
    stream_.reserve(longest);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

int PieceRecoder::Flush() {
  if (buffered_ == 0) return 0;
  const int error = file_.WriteAt(end_ - buffered_, buffer_.get(), buffered_);
  buffered_ = 0;
  return error;
}

int PieceRecoder::Put(const unsigned char* bytes, size_t n) {
  while (n > 0) {
    const size_t take = std::min(n, limits::kAppendBufferBytes - buffered_);
    std::memcpy(buffer_.get() + buffered_, bytes, take);
    buffered_ += take;
    end_ += take;
    bytes += take;
    n -= take;
    if (buffered_ == limits::kAppendBufferBytes) {
      if (const int error = Flush(); error != 0) return error;
    }
  }
  return 0;
}

int PieceRecoder::Align() {
  const size_t pad = static_cast<size_t>((kAppendAlignment - end_ % kAppendAlignment) % kAppendAlignment);
  return Put(kZeros, pad);
}

RecodeStatus PieceRecoder::Run() {
  const bool classic = setting_.layout->fieldBytes == 4;
  for (const RecodedImage& image : plan_.Images()) {
    for (uint64_t i = 0; i < image.pieceCount; ++i) {
      RecodedPiece& piece = plan_.Pieces()[image.firstPiece + i];
      if (piece.length == 0) {
        piece.newStart = piece.start;  // no data: its offset stays as it is
        continue;
      }
      stream_.resize(piece.length);  // within what Prepare took
      if (file_.ReadAt(piece.start, stream_.data(), piece.length) != 0) return RecodeStatus::kReadFailed;
      const codec::PieceGeometry g = RecodePlan::GeometryOf(image, i);
      const char* step = "decoded";
      codec::CodecStatus status = codec_.Decode(image.compression, stream_, g, &decoded_);
      if (status == codec::CodecStatus::kOk) status = codec::ConvertDecodedPiece(decoded_, g);
      if (status == codec::CodecStatus::kOk) {
        step = "encoded";
        status = codec_.Encode(image.compression, decoded_, g, &encoded_);
      }
      if (status != codec::CodecStatus::kOk) {
        std::snprintf(reason_, sizeof reason_, "%s %lu of the ifd at %lu can't be %s (compression %u: %s)",
                      image.tiled ? "tile" : "strip", static_cast<unsigned long>(i),
                      static_cast<unsigned long>(image.dir), step, static_cast<unsigned>(image.compression),
                      codec::CodecStatusText(status));
        return RecodeStatus::kNotRecoded;
      }
      piece.newLength = static_cast<uint32_t>(encoded_.size());
      if (keepInPlace_ && encoded_.size() <= piece.length) {
        // Written into its old place by the batches; kept here till then.
        piece.newStart = piece.start;
        piece.stagedAt = stage_;
        if (file_.WriteAt(stage_, encoded_.data(), encoded_.size()) != 0) return RecodeStatus::kWriteFailed;
        stage_ += encoded_.size();
        continue;
      }
      if (const int error = Align(); error != 0) return RecodeStatus::kWriteFailed;
      if (classic && end_ - setting_.headerAt + encoded_.size() > UINT32_MAX) {
        return TooFar();
      }
      if (end_ + encoded_.size() > stageStart_) return TooFar();
      piece.newStart = end_;
      if (const int error = Put(encoded_.data(), encoded_.size()); error != 0) return RecodeStatus::kWriteFailed;
    }
  }
  size_t slot = 0;
  for (const RecodedImage& image : plan_.Images()) {
    for (const bool offsets : {true, false}) {
      if (const RecodeStatus status = Rewrite(image, offsets, slot++); status != RecodeStatus::kDone) {
        return status;
      }
    }
  }
  if (const int error = Flush(); error != 0) return RecodeStatus::kWriteFailed;
  return RecodeStatus::kDone;
}

void PieceRecoder::FillSubstitutions(std::vector<Substitution>* subs) const {
  for (const RecodedPiece& piece : plan_.Pieces()) {
    if (piece.length == 0 || piece.newStart != piece.start) continue;
    for (uint64_t done = 0; done < piece.newLength; done += limits::kMaxExtraWriteBytes) {
      const auto it = std::lower_bound(subs->begin(), subs->end(), piece.start + done,
                                       [](const Substitution& s, uint64_t at) { return s.offset < at; });
      if (it == subs->end() || it->offset != piece.start + done) continue;  // none added there: cannot be
      it->bytes = nullptr;
      it->from = piece.stagedAt + done;
      it->fromLength = std::min<uint64_t>(piece.newLength - done, limits::kMaxExtraWriteBytes);
    }
  }
}

RecodeStatus PieceRecoder::TooFar() {
  std::snprintf(reason_, sizeof reason_, "%s",
                "the re-encoded image data would take the file past the 4 GiB its offsets reach");
  return RecodeStatus::kNotRecoded;
}

RecodeStatus PieceRecoder::Rewrite(const RecodedImage& image, bool offsets, size_t slot) {
  const EntryLayout& layout = *setting_.layout;
  const bool classic = layout.fieldBytes == 4;
  const RewrittenEntry& entry = offsets ? image.offsets : image.counts;
  const RecodedPiece* const pieces = plan_.Pieces().data() + image.firstPiece;
  auto value = [&](uint64_t i) -> uint64_t {
    const RecodedPiece& piece = pieces[i];
    if (!offsets) return piece.newLength;
    return piece.length == 0 ? piece.newStart : piece.newStart - setting_.headerAt;
  };
  uint64_t largest = 0;
  for (uint64_t i = 0; i < image.pieceCount; ++i) largest = std::max(largest, value(i));
  // The entry keeps its type where every new value fits in it.
  uint16_t type = entry.type;
  unsigned width = type == SHORT ? 2 : type == LONG ? 4 : type == LONG8 ? 8 : 0;
  if (width == 0 || (width < 8 && largest > (uint64_t{1} << (8 * width)) - 1)) {
    type = largest <= UINT32_MAX ? LONG : LONG8;
    width = type == LONG ? 4 : 8;
  }
  if (classic && type == LONG8) {
    return TooFar();
  }
  const uint16_t order = setting_.newOrder;
  unsigned char* const out = entries_.get() + slot * layout.entryBytes;
  StoreInOrder(out, entry.tag, 2, order);
  StoreInOrder(out + 2, type, 2, order);
  StoreInOrder(out + layout.lengthAt, entry.count, layout.LengthBytes(), order);
  unsigned char* const field = out + layout.fieldAt;
  std::memset(field, 0, layout.fieldBytes);
  if (layout.ValuesInField(image.pieceCount * width)) {
    for (uint64_t i = 0; i < image.pieceCount; ++i) StoreInOrder(field + i * width, value(i), width, order);
    return RecodeStatus::kDone;
  }
  // A new array past the end, its values a few at a time.
  if (const int error = Align(); error != 0) return RecodeStatus::kWriteFailed;
  const uint64_t at = end_ - setting_.headerAt;
  if (classic && at + image.pieceCount * width > UINT32_MAX) {
    return TooFar();
  }
  StoreInOrder(field, at, layout.fieldBytes, order);
  unsigned char values[512];
  for (uint64_t i = 0; i < image.pieceCount;) {
    size_t n = 0;
    for (; i < image.pieceCount && n + width <= sizeof values; ++i, n += width) StoreInOrder(values + n, value(i), width, order);
    if (const int error = Put(values, n); error != 0) return RecodeStatus::kWriteFailed;
  }
  return RecodeStatus::kDone;
}

}  // namespace flip
