/*
 * Builds the plan for re-encoding compressed images. Begin judges one image's directory and
 * records its geometry; AddPiece then adds each of its strips or tiles in the order of its
 * offsets. Settle runs once after the walk: it checks where every piece lies and removes the
 * offset and byte-count entries from the pending reversals. Begin and AddPiece both keep the
 * largest buffers within the recode bound and refuse an image that would exceed it. AddPiece works
 * on the last image Begin pushed, so it must follow a Begin that returned true.
 */
#include "reverse/plan/recode.h"

#include <algorithm>

#include "common/limits.h"
#include "reverse/codec/order_change.h"
#include "reverse/plan/image_data.h"

namespace flip {
namespace {

// This is the PhotometricInterpretation value that Begin refuses.
constexpr uint64_t kYCbCr = 6;  // PhotometricInterpretation

// Division that rounds up: Ceil(10, 4) = 3.
uint64_t Ceil(uint64_t a, uint64_t b) { return a / b + (a % b != 0); }

}  // namespace

// Tiles keep the whole tile's geometry. For strips, index counts across all planes, so index %
// stripsPerPlane is the strip within its plane. For example, with 100 rows at 32 per strip,
// stripsPerPlane is 4, and strip 3 starts at row 96 and gets 4 rows.
codec::PieceGeometry RecodePlan::GeometryOf(const RecodedImage& image, uint64_t index) {
  codec::PieceGeometry g = image.geometry;
  if (!image.tiled) {
    // The last strip of each plane holds the rows that are left.
    const uint64_t first = index % image.stripsPerPlane * g.rows;
    g.rows = static_cast<uint32_t>(std::min<uint64_t>(g.rows, image.imageLength - first));
  }
  return g;
}

bool RecodePlan::Begin(const CompressedImage& image, Findings* findings) {
  const auto where = static_cast<unsigned long>(image.dir);
  const auto bits = static_cast<unsigned long>(image.bits);
  const auto compression = static_cast<unsigned long>(image.compression);
  // Every refusal notes a finding and returns false.
  auto refuse = [&](const char* why) {
    findings->Note("can't convert: the %lu-bit samples of the ifd at %lu, compressed with compression %lu, can't be "
                   "re-encoded: %s\n",
                   bits, where, compression, why);
    return false;
  };
  codec::PieceGeometry g;
  // Values are clamped rather than cast, so a value too large for 16 bits stays out of range
  // instead of wrapping round into a valid one.
  g.samplesPerPixel = static_cast<uint16_t>(std::min<uint64_t>(image.samplesPerPixel, UINT16_MAX));
  g.bitsPerSample = static_cast<uint16_t>(std::min<uint64_t>(image.bits, UINT16_MAX));
  g.sampleFormat = static_cast<uint16_t>(std::min<uint64_t>(image.sampleFormat, UINT16_MAX));
  // Any planar value other than 2 is taken as 1.
  g.planarConfiguration = image.planar == 2 ? 2 : 1;
  g.predictor = static_cast<uint16_t>(std::min<uint64_t>(image.predictor, UINT16_MAX));
  codec::OrderChange change;
  unsigned unit;
  if (codec::OrderChangeFor(g, &change, &unit) != codec::CodecStatus::kOk) {
    return refuse("no decoder takes its predictor with such samples");
  }
  // This is not a refusal, so no finding is noted; the image's bytes are simply left alone.
  if (change == codec::OrderChange::kNothing) return false;  // its bytes read the same in either order
  if (!builtIn_(static_cast<uint16_t>(image.compression))) {
    findings->Note("can't convert: the %lu-bit samples of the ifd at %lu are compressed with compression %lu, "
                   "whose codec is not built in\n",
                   bits, where, compression);
    return false;
  }
  if (image.photometric == kYCbCr) return refuse("YCbCr data is not re-encoded");
  // Each size must fit the codec's 32-bit fields, and a tile size of zero would make Ceil divide
  // by zero.
  if (image.width == 0 || image.length == 0 || image.width > UINT32_MAX || image.length > UINT32_MAX ||
      (image.tiled && (image.tileWidth == 0 || image.tileLength == 0 || image.tileWidth > UINT32_MAX ||
                       image.tileLength > UINT32_MAX))) {
    return refuse("the image's size is not given");
  }
  RecodedImage recoded{};
  recoded.dir = image.dir;
  recoded.compression = static_cast<uint16_t>(image.compression);
  recoded.tiled = image.tiled;
  recoded.imageLength = static_cast<uint32_t>(image.length);
  uint64_t expected;
  if (image.tiled) {
    g.width = static_cast<uint32_t>(image.tileWidth);
    g.rows = static_cast<uint32_t>(image.tileLength);
    // For example, a 1000x500 image with 256x256 tiles gives 4 * 2 = 8 tiles.
    expected = Ceil(image.width, image.tileWidth) * Ceil(image.length, image.tileLength);
  } else {
    // A rowsPerStrip of 0 counts as 1, and any value past the image's length counts as the whole
    // image: 4294967295 rows per strip over 100 rows gives one strip of 100.
    const uint64_t rows = std::clamp<uint64_t>(image.rowsPerStrip, 1, image.length);
    g.width = static_cast<uint32_t>(image.width);
    g.rows = static_cast<uint32_t>(rows);
    recoded.stripsPerPlane = Ceil(image.length, rows);
    expected = recoded.stripsPerPlane;
  }
  // With separate planes, each sample has its own set of pieces; for example, 3 samples with 4
  // strips per plane expect 12 offsets.
  if (g.planarConfiguration == 2) expected *= g.samplesPerPixel;
  uint64_t pieceBytes;
  if (const codec::CodecStatus status = codec::PieceBytes(g, &pieceBytes); status != codec::CodecStatus::kOk) {
    return refuse(codec::CodecStatusText(status));
  }
  // The number of offsets must match exactly; any other count is refused.
  if (image.pieces != expected) return refuse("its offsets are not one for each strip or tile of its size");
  // Written as a subtraction so the total over all images cannot overflow.
  if (image.pieces > limits::kMaxRecodedPieces - pieces_.size()) return refuse("too many strips or tiles");
  uint64_t encodedBytes;
  if (const codec::CodecStatus status = codec::EncodedBound(recoded.compression, g, &encodedBytes);
      status != codec::CodecStatus::kOk) {
    return refuse(codec::CodecStatusText(status));
  }
  recoded.geometry = g;
  // firstPiece indexes pieces_, which the AddPiece calls that follow fill in.
  recoded.firstPiece = pieces_.size();
  recoded.pieceCount = 0;
  recoded.offsets = image.offsets;
  recoded.counts = image.counts;
  // Each image overwrites entryBytes_; Settle uses it for the entries of every image.
  entryBytes_ = image.layout->entryBytes;
  images_.push_back(recoded);
  // Every piece of an image decodes to at most a whole strip's or tile's
  // bytes (the last strip may be shorter).
  largest_.decoded = std::max(largest_.decoded, pieceBytes);
  largest_.encoded = std::max(largest_.encoded, encodedBytes);
  if (std::find(compressions_.begin(), compressions_.end(), recoded.compression) == compressions_.end()) {
    compressions_.push_back(recoded.compression);
  }
  // When the new maxima no longer fit the buffer, the image leaves the plan and the file is
  // refused.
  if (!Fits()) {
    images_.pop_back();
    return TooLarge(recoded, findings);
  }
  return true;
}

bool RecodePlan::Fits() const {
  // The stream read and the new one share their buffer: the stream read is
  // spent once it is decoded.
  return std::max(largest_.stream, largest_.encoded) <= limits::kMaxRecodeBufferBytes - largest_.decoded;
}

bool RecodePlan::TooLarge(const RecodedImage& image, Findings* findings) const {
  findings->Note("can't convert: the %u-bit samples of the ifd at %lu, compressed with compression %u, can't be "
                 "re-encoded: %s\n",
                 static_cast<unsigned>(image.geometry.bitsPerSample), static_cast<unsigned long>(image.dir),
                 static_cast<unsigned>(image.compression), codec::CodecStatusText(codec::CodecStatus::kTooLarge));
  return false;
}

bool RecodePlan::AddPiece(uint64_t start, uint64_t length, Findings* findings) {
  RecodedImage& image = images_.back();
  // A stream longer than kMaxEncodedPieceBytes is refused here, before its length is narrowed to
  // 32 bits below.
  if (length > limits::kMaxEncodedPieceBytes) return TooLarge(image, findings);
  largest_.stream = std::max(largest_.stream, length);
  if (!Fits()) return TooLarge(image, findings);
  // newLength, newStart and stagedAt start at 0 and are filled in by the commit.
  pieces_.push_back({start, static_cast<uint32_t>(length), 0, 0, 0});
  ++image.pieceCount;
  return true;
}

void RecodePlan::Settle(PendingReversals* pending, const SampleRuns& runs, uint64_t fileSize, Findings* findings) {
  // Any finding returns at once and leaves pending untouched, so the entries are forgotten only
  // when every check passes.
  if (images_.empty()) return;
  // The pieces in file order, each with its image, to find those that meet.
  struct Placed {
    uint64_t start, end;
    uint64_t dir;
  };
  std::vector<Placed> placed;
  placed.reserve(pieces_.size());
  for (const RecodedImage& image : images_) {
    for (uint64_t i = 0; i < image.pieceCount; ++i) {
      const RecodedPiece& piece = pieces_[image.firstPiece + i];
      // A piece that was not written occupies no bytes and is skipped.
      if (piece.length == 0) continue;
      // Written so that start + length cannot overflow.
      if (piece.start > fileSize || piece.length > fileSize - piece.start) {
        findings->Note("can't convert: image data of the ifd at %lu runs past the end of the file\n",
                       static_cast<unsigned long>(image.dir));
        return;
      }
      if (pending->AnyRecordedIn(piece.start, piece.start + piece.length)) {
        findings->Note("can't convert: image data of the ifd at %lu lies over the file's structure\n",
                       static_cast<unsigned long>(image.dir));
        return;
      }
      placed.push_back({piece.start, piece.start + piece.length, image.dir});
    }
  }
  // Once sorted by start, a piece that overlaps an earlier one also overlaps the piece just before
  // it, or that earlier overlap was already found.
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.start < b.start; });
  for (size_t i = 0; i < placed.size(); ++i) {
    // A compressed piece read twice, or over samples reversed as they lie,
    // would be changed twice over.
    const auto after = std::upper_bound(runs.runs.begin(), runs.runs.end(), placed[i].start,
                                        [](uint64_t at, const ImageRun& run) { return at < run.start; });
    const bool overSamples = (after != runs.runs.begin() &&
                              std::prev(after)->start + std::prev(after)->length > placed[i].start) ||
                             (after != runs.runs.end() && after->start < placed[i].end);
    if (overSamples || (i > 0 && placed[i].start < placed[i - 1].end)) {
      findings->Note("can't convert: compressed image data of the ifd at %lu lies over other image data\n",
                     static_cast<unsigned long>(placed[i].dir));
      return;
    }
  }
  // The entries that say where the pieces lie are written anew, not reversed.
  for (const RecodedImage& image : images_) {
    // Both entries are forgotten over the full entry's bytes, from its absolute position.
    for (const RewrittenEntry* entry : {&image.offsets, &image.counts}) pending->Forget(entry->at, entry->at + entryBytes_);
  }
}

}  // namespace flip
