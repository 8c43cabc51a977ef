#pragma once
// Images whose samples wider than a byte lie compressed (LZW, Deflate,
// PackBits, ZSTD, LZMA): ifdflip --full decodes each strip or tile, turns
// its samples into the other byte order and encodes it again with the same
// compression and predictor. The plan says which pieces those are and how
// each decodes; the commit (reverse/commit/recode_pieces.h) appends the new
// streams past the file's old end, writes the entries that give their
// offsets and byte counts anew and zeroes the old places.
//
// Combinations whose decoded bytes read the same in either order (the
// floating-point predictor's byte planes) are left as they are and never
// enter the plan.

#include <cstdint>
#include <vector>

#include "common/entry_layout.h"
#include "reverse/codec/piece_codec.h"
#include "reverse/plan/findings.h"
#include "reverse/plan/pending_reversals.h"
#include "reverse/plan/read_layer.h"

namespace flip {

struct SampleRuns;

// One strip or tile: where its stream lies (absolute), and where the
// commit puts its new one: in its old place when it fits there (kept past
// the end until the batches write it), else past the old end.
struct RecodedPiece {
  uint64_t start;
  uint32_t length;
  uint32_t newLength;
  uint64_t newStart;
  uint64_t stagedAt;
};

// An entry the commit writes anew: its absolute position and what it held.
struct RewrittenEntry {
  uint64_t at;
  uint16_t tag;
  uint16_t type;
  uint64_t count;
};

struct RecodedImage {
  uint64_t dir;
  uint16_t compression;
  codec::PieceGeometry geometry;  // rows: a whole strip's or a tile's
  bool tiled;
  uint32_t imageLength;     // strips: the rows of the image, for the last strip's
  uint64_t stripsPerPlane;  // strips: of each plane
  uint64_t firstPiece, pieceCount;
  RewrittenEntry offsets, counts;
};

// What the walk read of a compressed image's directory.
struct CompressedImage {
  uint64_t dir;
  uint64_t compression, bits, sampleFormat, samplesPerPixel, planar, predictor, photometric;
  uint64_t width, length, rowsPerStrip, tileWidth, tileLength;
  bool tiled;
  uint64_t pieces;  // offsets given
  RewrittenEntry offsets, counts;
  const EntryLayout* layout;
};

class RecodePlan {
 public:
  // `builtIn` says which compressions this build can decode and encode:
  // the codecs' own answer, unless the caller knows a narrower one.
  explicit RecodePlan(bool (*builtIn)(uint16_t) = codec::CompressionBuiltIn) : builtIn_(builtIn) {}

  // Judges a compressed image with samples of `bits` (16 bits or more,
  // whole bytes): true when its pieces are to be re-encoded (AddPiece
  // follows for each of them), false when its bytes need nothing or after
  // a finding that refuses the file.
  bool Begin(const CompressedImage& image, Findings* findings);
  // The next strip or tile of the image begun last, in the order of its
  // offsets (absolute start; length 0 for a piece not written).
  bool AddPiece(uint64_t start, uint64_t length, Findings* findings);

  // Once the walk has ended: notes pieces that lie past the end of the
  // file, over the structure, over uncompressed samples or over one
  // another; when none does, the entries that give the pieces' offsets and
  // byte counts leave `pending` (the commit writes them anew).
  void Settle(PendingReversals* pending, const SampleRuns& runs, uint64_t fileSize, Findings* findings);

  bool Empty() const { return images_.empty(); }
  const std::vector<RecodedImage>& Images() const { return images_; }
  std::vector<RecodedPiece>& Pieces() { return pieces_; }
  const std::vector<RecodedPiece>& Pieces() const { return pieces_; }
  // The geometry that piece `index` of the image decodes with.
  static codec::PieceGeometry GeometryOf(const RecodedImage& image, uint64_t index);

  // What the commit takes before its first write, for the largest of the
  // pieces: the longest stream read, the most bytes a piece decodes to,
  // the most room a new stream may need; and the compressions met.
  struct Largest {
    uint64_t stream = 0, decoded = 0, encoded = 0;
  };
  const Largest& LargestPieces() const { return largest_; }
  const std::vector<uint16_t>& Compressions() const { return compressions_; }

 private:
  // Whether the largest pieces' buffers stay within their bound.
  bool Fits() const;
  // Notes that the image's pieces need more memory than a conversion
  // takes; false.
  bool TooLarge(const RecodedImage& image, Findings* findings) const;

  bool (*builtIn_)(uint16_t);
  std::vector<RecodedImage> images_;
  std::vector<RecodedPiece> pieces_;
  uint32_t entryBytes_ = 0;  // of the file's layout
  Largest largest_;
  std::vector<uint16_t> compressions_;
};

}  // namespace flip
