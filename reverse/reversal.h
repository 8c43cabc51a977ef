#pragma once
// Reversal of runs of 16- and 32-bit values and of whole directory entries.
// Nothing is written here: each run is checked (that the file holds all of
// it, and against what is already to be reversed) and then recorded; the
// file changes only when the whole walk has succeeded.

#include <cstdint>

#include "common/tiff_records.h"
#include "common/page_cache.h"
#include "reverse/pending_reversals.h"

namespace flip {

// The file under conversion: its original bytes and what will change.
struct FlipFile {
  explicit FlipFile(int fd) : reader(fd) {}
  PageCache reader;
  PendingReversals pending;
};

inline constexpr uint16_t kRunShorts = 1;  // 16-bit values
inline constexpr uint16_t kRunLongs = 2;   // 32-bit values

// Reverses `count` values of the kind at `pos`. Values already reversed in
// this run at the same position with the same width are skipped; a value
// that overlaps one reversed at another position or with another width
// refuses the whole run.
int16_t RevInFile(uint16_t kind, uint32_t pos, uint64_t count, FlipFile* file);

// Reverses the entry at `pos` (tag, type, count, an offset in its value
// field) and the SHORT, LONG or RATIONAL values it describes. `entry` is the
// entry as read at `pos` in the original byte order.
int16_t RevEntry(uint32_t pos, const TiffEntry* entry, FlipFile* file);

}  // namespace flip
