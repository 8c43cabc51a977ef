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

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "common/tiff_records.h"
#include "reverse/pending_reversals.h"
#include "reverse/read_layer.h"

namespace flip {

class ConversionLimits {
 public:
  // Looks at one entry read at `pos`, unless an earlier entry was a finding.
  void Examine(const DataLoc* dl, uint32_t pos, const TiffEntry& entry);

  // Prints the line of the first finding and returns true, or returns false
  // when every entry can be kept. `pending` holds every reversal of the walk.
  bool Refuse(const DataLoc* dl, const PendingReversals& pending);

 private:
  // True for SHORT or LONG samples above 8; BYTE samples are kept in
  // byteRanges_ for the end.
  bool WideSamples(const DataLoc* dl, uint32_t pos, const TiffEntry& entry);
  bool ByteAbove8(const DataLoc* dl, uint64_t at, uint64_t bytes);
  void AddClean(uint64_t start, uint64_t end);

  enum class Finding { kNone, kWideSamples, kOutsideDirectory };
  // The first finding among the entries that are not BYTE samples.
  Finding finding_ = Finding::kNone;
  uint16_t tag_ = 0;
  // Absolute ranges of BYTE samples seen before that finding, in walk order.
  std::vector<std::pair<uint64_t, uint64_t>> byteRanges_;
  // Byte ranges of the file already found to hold no byte above 8 (start to
  // end, disjoint), so that many entries pointing into the same bytes do
  // not read them again and again.
  std::map<uint64_t, uint64_t> clean_;
};

}  // namespace flip
