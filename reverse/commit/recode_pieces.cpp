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

// At most one piece in this many is encoded a second time, with more
// effort, to fit the space it may take; and no more than this many times
// for each time that made a piece fit, and once more.
constexpr uint64_t kStrongerShare = 16;
constexpr uint64_t kStrongerTrials = 4;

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
  // Every buffer at the size of the largest piece, and the codecs' working
  // memory, now: once the journal's header is written, nothing more is
  // taken.
  const RecodePlan::Largest& largest = plan_.LargestPieces();
  buffer_.reset(new (std::nothrow) unsigned char[limits::kAppendBufferBytes]);
  entries_.reset(new (std::nothrow) unsigned char[2 * plan_.Images().size() * setting_.layout->entryBytes]());
  if (!buffer_ || !entries_) return false;
  try {
    stream_.reserve(std::max(largest.stream, largest.encoded));
    decoded_.reserve(largest.decoded);
    order_.reserve(plan_.Pieces().size());
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  // The pieces in file order: a new stream may take the space that those
  // before it in the file left free.
  for (size_t image = 0; image < plan_.Images().size(); ++image) {
    const RecodedImage& recoded = plan_.Images()[image];
    for (uint64_t i = 0; i < recoded.pieceCount; ++i) order_.push_back({recoded.firstPiece + i, image});
  }
  const std::vector<RecodedPiece>& pieces = plan_.Pieces();
  std::sort(order_.begin(), order_.end(),
            [&](const Ordered& a, const Ordered& b) { return pieces[a.piece].start < pieces[b.piece].start; });
  return codec_.Prepare(plan_.Compressions(), largest.decoded) == codec::CodecStatus::kOk;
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
  // Free space directly before the piece at hand: from where the new
  // streams of the pieces before it ended, up to where their old places
  // ended. A piece that does not follow the one before it starts afresh.
  uint64_t freeFrom = 0, freeTo = 0;
  uint64_t encodings = 0, strongerEncodings = 0, strongerFits = 0;
  for (const Ordered& at : order_) {
    const RecodedImage& image = plan_.Images()[at.image];
    RecodedPiece& piece = plan_.Pieces()[at.piece];
    const uint64_t i = at.piece - image.firstPiece;
    if (piece.length == 0) {
      piece.newStart = piece.start;  // no data: its offset stays as it is
      continue;
    }
    if (piece.start != freeTo) freeFrom = piece.start;
    freeTo = piece.start + piece.length;
    stream_.resize(piece.length);  // within what Prepare took
    if (file_.ReadAt(piece.start, stream_.data(), piece.length) != 0) return RecodeStatus::kReadFailed;
    const codec::PieceGeometry g = RecodePlan::GeometryOf(image, i);
    const char* step = "decoded";
    codec::CodecStatus status = codec_.Decode(image.compression, stream_, g, &decoded_);
    if (status == codec::CodecStatus::kOk) status = codec::ConvertDecodedPiece(decoded_, g);
    if (status == codec::CodecStatus::kOk) {
      step = "encoded";
      // The stream read is spent: the new one takes its buffer.
      status = codec_.Reencode(image.compression, decoded_, g, piece.length, &stream_);
      if (status == codec::CodecStatus::kOk && keepInPlace_ && stream_.size() > freeTo - freeFrom &&
          kStrongerShare * strongerEncodings <= encodings &&
          strongerEncodings < kStrongerTrials * (strongerFits + 1)) {
        // A little too long, as a different encoder's stream often is:
        // once more with more effort, before it is moved. Where that makes
        // it fit, it leaves no space for the next piece, which may need the
        // same: a share of the pieces at most, so that the time stays near
        // one encoding a piece; and where it seldom makes one fit, it is
        // given up.
        status = codec_.Encode(image.compression, decoded_, g, &stream_, codec::PieceCodec::Effort::kStronger);
        ++strongerEncodings;
        if (stream_.size() <= freeTo - freeFrom) ++strongerFits;
      }
      ++encodings;
    }
    if (status != codec::CodecStatus::kOk) {
      std::snprintf(reason_, sizeof reason_, "%s %lu of the ifd at %lu can't be %s (compression %u: %s)",
                    image.tiled ? "tile" : "strip", static_cast<unsigned long>(i),
                    static_cast<unsigned long>(image.dir), step, static_cast<unsigned>(image.compression),
                    codec::CodecStatusText(status));
      return RecodeStatus::kNotRecoded;
    }
    piece.newLength = static_cast<uint32_t>(stream_.size());
    if (keepInPlace_ && stream_.size() <= freeTo - freeFrom) {
      // Written into the free space by the batches; kept here till then.
      piece.newStart = freeFrom;
      piece.stagedAt = stage_;
      if (file_.WriteAt(stage_, stream_.data(), stream_.size()) != 0) return RecodeStatus::kWriteFailed;
      stage_ += stream_.size();
      freeFrom += stream_.size();
      continue;
    }
    if (const int error = Align(); error != 0) return RecodeStatus::kWriteFailed;
    if (classic && end_ - setting_.headerAt + stream_.size() > UINT32_MAX) {
      return TooFar();
    }
    if (end_ + stream_.size() > stageStart_) return TooFar();
    piece.newStart = end_;
    if (const int error = Put(stream_.data(), stream_.size()); error != 0) return RecodeStatus::kWriteFailed;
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
  // The new streams that stay within the file were packed one after the
  // other from the start of each stretch of adjacent old places, and kept
  // past the end in the same order: each stretch of zeros over an old place
  // takes the new bytes that fall in it, from its start, and zeros after.
  for (const Ordered& at : order_) {
    const RecodedPiece& piece = plan_.Pieces()[at.piece];
    if (piece.length == 0 || piece.newStart >= setting_.fileLength || piece.newLength == 0) continue;
    const uint64_t end = piece.newStart + piece.newLength;
    auto it = std::upper_bound(subs->begin(), subs->end(), piece.newStart,
                               [](uint64_t at, const Substitution& s) { return at < s.offset; });
    if (it != subs->begin()) --it;
    for (; it != subs->end() && it->offset < end; ++it) {
      if (it->offset + it->length <= piece.newStart) continue;
      if (it->bytes == kZeros) {
        // The first new bytes in this stretch: from its start, as the
        // packing leaves no gap before them.
        it->bytes = nullptr;
        it->from = piece.stagedAt + (it->offset - piece.newStart);
      } else if (it->bytes != nullptr) {
        continue;  // not an old place: cannot be
      }
      it->fromLength = std::min(end, it->offset + it->length) - it->offset;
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
