#pragma once
// Putting a file back from its journal, sector by sector.
//
// The rule: every sector a whole record of the journal describes holds
// either its old bytes (its checksum says so) or its new ones (reversed
// again, with the saved bytes put in place, it has the checksum); the
// first are left, the second written back. Nothing is ever reversed on a
// guess, so putting back is the same however often it is begun: a put-back
// cut short anywhere (a kill, a failed write, a power cut) is finished by
// the next run, which finds the same journal. The file is synced, cut to
// its old length if it grew, and only then the mark and the journal go.
// A sector that holds neither is a file changed by someone else: nothing
// is written, and the journal stays.

#include <cstddef>
#include <cstdint>

#include "reverse/commit/file_access.h"
#include "reverse/commit/journal.h"

namespace flip {

// Memory the put-back works in: one record, and the bytes of its extents.
struct PutBackBuffers {
  unsigned char* record;
  size_t recordBytes;
  unsigned char* data;
  size_t dataBytes;
};

enum class PutBackResult {
  kPutBack,        // the file is as it was, synced
  kNeverWritten,   // no whole record: the conversion never wrote the file
  kMismatch,       // a sector holds neither its old nor its new bytes
  kDamaged,        // a record breaks the format's rules
  kFailed,         // a read, write or sync failed (error)
};

// Puts the file back from the journal; the journal is not touched.
PutBackResult PutBack(FileAccess& file, FileAccess& journal, uint64_t journalBytes, const JournalHeader& header,
                      const PutBackBuffers& buffers, int* error);

// Removes what says a conversion is unfinished, once the file is whole:
// the mark, then the journal; then syncs its folder, as far as it can.
int RemoveJournalAndMark(FileAccess& file, const JournalPaths& paths);

enum class Recovery {
  kNone,        // no journal: nothing to do
  kNotStarted,  // an unfinished journal, removed: the file had not changed
  kUndone,      // the original bytes are back and the journal is removed
  kRefused,     // a journal that cannot be used, or a failure; the journal stays
};

// At the start of a run: looks for the journal of an interrupted conversion
// of the open file (where the mark on the file says, else beside its
// name), checks that it can be trusted, and puts the file back. Prints one
// line unless there was nothing to do. Memory runs out only before the
// first write (std::bad_alloc, for the caller to report).
Recovery RecoverInterrupted(FileAccess& file, const JournalPaths& own);

}  // namespace flip
