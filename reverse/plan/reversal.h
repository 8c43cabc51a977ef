#pragma once
// Reversal of runs of 16-, 32- and 64-bit values and of whole directory
// entries.
// Nothing is written here: each run is checked (that the file holds all of
// it, and against what is already to be reversed) and then recorded; the
// file changes only when the whole walk has succeeded.

#include <cstdint>

#include "common/entry_layout.h"
#include "common/page_cache.h"
#include "reverse/plan/pending_reversals.h"
#include "reverse/plan/read_layer.h"
#include "reverse/plan/refusal_sentences.h"

namespace flip {

// The file under conversion: its original bytes, read through the cache of
// the file-access layer (reverse/commit/file_access.h), and what will change.
struct FlipFile {
  FlipFile(PageCache& cache, bool everyType, RefusalReason& reason) : reader(cache), full(everyType), refusal(reason) {}
  PageCache& reader;
  PendingReversals pending;
  // --full: every TIFF 6.0 type is reversed, runs of any length.
  bool full;
  // Why the plan refused the file, where its terse line was printed: the
  // driver's to explain once the plan is over.
  RefusalReason& refusal;
  void Refuse(RefusalReason reason) { KeepFirstReason(&refusal, reason); }
};

inline constexpr uint16_t kRunShorts = 1;  // 16-bit values
inline constexpr uint16_t kRunLongs = 2;   // 32-bit values
inline constexpr uint16_t kRunEights = 3;  // 64-bit values (--full only)

// The kind of run for values of `width` bytes (2, 4 or 8).
constexpr uint16_t RunOfWidth(unsigned width) { return width == 2 ? kRunShorts : width == 4 ? kRunLongs : kRunEights; }

// Tags whose values are left as they are although their type has an
// order: IPTC (33723), written as LONG by some programs, holds a stream of
// bytes that every reader takes in the file's order, whatever the file's
// byte order.
bool IsByteStream(uint16_t tag);

// Reverses `count` values of the kind at `pos`. Values already reversed in
// this run at the same position with the same width are skipped; a value
// that overlaps one reversed at another position or with another width
// refuses the whole run. A run refused is kStatusFailed, after its line.
Status RevInFile(uint16_t kind, uint64_t pos, uint64_t count, FlipFile* file);

// Reverses the entry of the layout at `pos` (tag, type, count, an offset in
// its value field) and the SHORT, LONG or RATIONAL values it describes (with
// --full, the values of every type the layout's files may hold). `entry` is
// the entry as read at `pos` in the original byte order. With --full, an
// entry of a type whose byte order is not known is kStatusOrderUnknown: its
// tag, type and count are recorded, its values are not, and no line is
// printed (the walk names it).
Status RevEntry(const EntryLayout& layout, uint64_t pos, const LaidEntry& entry, FlipFile* file);

}  // namespace flip
