#pragma once
// Files whose conversion of the structure alone would damage them: samples
// wider than 8 bits (their bytes stay in the old order) and tags that point
// to directories outside the chain (those stay in the old order behind a
// converted pointer). The walk shows every entry it reverses to
// ConversionLimits; the first finding, in the order of the walk, stops the
// conversion at its end.
//
// The answer must be the same for the converted file, or converting it
// back would be refused. BYTE samples are the one case where it could
// differ: their bytes may lie in part over a value that is reversed. So a
// BYTE range is judged together with every reversed value it touches,
// whose bytes are the same in either order, once the walk has recorded
// them all.
//
// What this keeps grows with the bytes it looks at, not with how often a
// directory names them: the BYTE samples as a set of file bytes, and the
// stretches of SHORT and LONG samples found to be no wider than 8 bits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

#include "common/tiff_records.h"
#include "reverse/plan/byte_set.h"
#include "reverse/plan/pending_reversals.h"
#include "reverse/plan/read_layer.h"

namespace flip {

// True when one of the whole values of `width` bytes (1, 2 or 4) in
// bytes[0, n) is above 8 in the byte order `order`. Looks at eight bytes in
// one step: a value is above 8 when a byte other than its least significant
// one is not 0, or when that one is above 8.
bool AnyAbove8(const unsigned char* bytes, size_t n, unsigned width, uint16_t order);

class ConversionLimits {
 public:
  // Looks at one entry read at `pos`, unless an earlier entry was a finding.
  void Examine(const DataLoc* dl, uint32_t pos, const TiffEntry& entry);

  // Prints the line of the first finding and returns true, or returns false
  // when every entry can be kept. `pending` holds every reversal of the walk.
  bool Refuse(const DataLoc* dl, const PendingReversals& pending);

 private:
  // True for SHORT or LONG samples above 8; BYTE samples are kept in
  // sampleBytes_ for the end.
  bool WideSamples(const DataLoc* dl, uint32_t pos, const TiffEntry& entry);
  bool Above8(const DataLoc* dl, uint64_t at, uint64_t bytes, unsigned width);

  // Disjoint ranges of the file, start to end.
  class Ranges {
   public:
    // The end of the range that holds pos, or pos when none does; *next is
    // the start of the first range after pos (UINT64_MAX when none).
    uint64_t CoveredFrom(uint64_t pos, uint64_t* next) const;
    // Adds [start, end), joined with the ranges it touches or overlaps.
    void Add(uint64_t start, uint64_t end);

   private:
    std::map<uint64_t, uint64_t> ranges_;
  };

  enum class Finding { kNone, kWideSamples, kOutsideDirectory };
  // The first finding among the entries that are not BYTE samples.
  Finding finding_ = Finding::kNone;
  uint16_t tag_ = 0;
  // The file bytes of the BYTE samples seen before that finding.
  ByteSet sampleBytes_;
  // Stretches of the file found to hold no value above 8, for each grid of
  // values: SHORTs starting at even or odd offsets, LONGs at each offset
  // modulo 4. Many entries may name the same or overlapping arrays; each
  // byte of a grid is read once. Only scans of kRememberedBytes or more are
  // kept, which keeps the stretches at most one per kRememberedBytes of the
  // file in each grid.
  static constexpr uint64_t kRememberedBytes = 4096;
  std::array<Ranges, 6> clean_;
};

}  // namespace flip
