#pragma once
// The re-encoding of compressed strips and tiles of samples wider than a
// byte (reverse/plan/recode.h), the part of the commit that comes before
// the batches. Each piece is read, decoded, its samples turned into the
// new byte order and encoded again with the same compression and
// predictor, a piece at a time. A new stream that fits in its piece's old
// place is kept far past the file's end until the batches write it there;
// one that does not is appended past the old end on an 8-byte boundary,
// and so are the arrays of new offsets and byte counts that do not fit in
// their entries. Nothing before the old end changes here: the journal's
// record of the old length is all a put-back needs to undo it.
//
// The batches then write the streams that fit into their old places, the
// rest of those places and the places of the moved pieces as zeros, and
// the entries that give the offsets and byte counts anew: bytes set
// outright, whose old bytes the journal keeps. Last the file is cut to
// FinalLength(), which drops the kept streams.

#include <cstdint>
#include <memory>
#include <vector>

#include "common/entry_layout.h"
#include "reverse/codec/piece_codec.h"
#include "reverse/commit/batches.h"
#include "reverse/commit/file_access.h"
#include "reverse/plan/recode.h"

namespace flip {

// What the commit is told besides the plan.
struct RecodeSetting {
  const EntryLayout* layout;
  uint16_t newOrder;    // the byte order the file is converted to
  uint64_t headerAt;    // absolute offset of the header: positions count from it
  uint64_t fileLength;  // the file's length before the conversion
};

enum class RecodeStatus {
  kDone,
  kWriteFailed,  // a write failed
  kReadFailed,   // a piece could not be read again
  kNotRecoded,   // a piece could not be decoded or encoded, or the file
                 // would outgrow its offsets: Reason() says which
};

class PieceRecoder {
 public:
  PieceRecoder(FileAccess& file, RecodePlan& plan, const RecodeSetting& setting);

  // The bytes the batches set outright for the plan: each rewritten entry
  // (its bytes filled by Run) and the old places in stretches of at most
  // limits::kMaxExtraWriteBytes, zeros until Run has found what fits.
  void AddSubstitutions(std::vector<Substitution>* out) const;
  // The memory Run needs beyond the codecs' own, taken before anything is
  // written, and where the streams that fit are kept. False when there is
  // no memory.
  bool Prepare();
  // Re-encodes every piece, keeps or appends it, appends the new arrays,
  // and fills in the rewritten entries.
  RecodeStatus Run();
  // After Run: the stretches of `subs` (sorted, with those added above)
  // over the places of pieces that fit take their new streams.
  void FillSubstitutions(std::vector<Substitution>* subs) const;
  // After Run: the file's length once the kept streams are dropped.
  uint64_t FinalLength() const { return end_; }
  // After kNotRecoded: what could not be re-encoded, without a line end.
  const char* Reason() const { return reason_; }

 private:
  // Appends n bytes at the end through the buffer.
  int Put(const unsigned char* bytes, size_t n);
  // Pads the end to the next 8-byte boundary.
  int Align();
  int Flush();
  // The file would grow past what its offsets reach.
  RecodeStatus TooFar();
  // Chooses the entry's type, writes its values (into its field or
  // appended) and its new bytes into entries_ at `slot`.
  RecodeStatus Rewrite(const RecodedImage& image, bool offsets, size_t slot);

  FileAccess& file_;
  RecodePlan& plan_;
  RecodeSetting setting_;
  uint64_t end_;    // where the next appended byte goes
  uint64_t stage_ = 0;  // where the next stream that fits is kept, past any end_ can reach
  uint64_t stageStart_ = 0;
  bool keepInPlace_ = true;  // new streams that fit go into their old places
  std::unique_ptr<unsigned char[]> buffer_;
  size_t buffered_ = 0;
  std::vector<uint8_t> stream_;  // the stream read, then the one made
  std::vector<uint8_t> decoded_;
  struct Ordered {
    uint64_t piece;  // index in the plan's pieces
    size_t image;
  };
  std::vector<Ordered> order_;  // the pieces in file order
  std::unique_ptr<unsigned char[]> entries_;  // two entries an image
  codec::PieceCodec codec_;
  char reason_[256] = "";  // set without allocating: the file has changed by then
};

}  // namespace flip
