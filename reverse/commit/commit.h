#pragma once
// Writes a finished conversion, all or nothing: the new byte-order mark,
// every recorded reversal, the image samples (--full) and the bytes it sets
// outright (reverse/commit/fixed_bytes.h), batch by batch behind the journal
// (reverse/commit/journal_format.h):
//
//   1. all the memory of the commit is taken;
//   2. the journal is created beside the file, and the mark set on the file;
//      with compressed pieces to re-encode, the journal's header (the old
//      length) is synced and the new pieces written past the old end
//      (reverse/commit/recode_pieces.h), those that fit their old places
//      to be written there by the batches, the file cut to its final
//      length after the last batch;
//   3. each batch is read, described in a record of the journal, converted
//      in memory; the record is synced (the first with the journal's folder
//      and the mark), and only then the batch is written;
//   4. the file is synced; the mark and then the journal are removed.
//
// A failed write or sync, a failed read, or SIGINT, SIGTERM or SIGHUP once
// the file has changed: the file is put back from the journal
// (reverse/commit/recovery.h), synced, and the journal removed; if that
// fails too, the journal stays for the next run. Nothing is allocated once
// the file has changed.

#include <cstdint>
#include <string>
#include <vector>

#include "reverse/commit/file_access.h"
#include "reverse/commit/fixed_bytes.h"
#include "reverse/commit/file_identity.h"
#include "reverse/commit/interrupts.h"
#include "reverse/commit/journal.h"
#include "reverse/plan/image_data.h"
#include "reverse/plan/pending_reversals.h"
#include "reverse/plan/recode.h"

namespace flip {

enum class CommitResult {
  kWritten,      // the file is converted and synced, the journal removed
  kNoJournal,    // the journal or the mark could not be written; the file is untouched
  kNoMark,       // the file has other names, and its file system keeps no mark
  kReadFailed,   // the file could not be read again; it is as it was
  kChanged,      // the file changed since the walk read it; it is untouched
  kInterrupted,  // a signal came; the file is as it was
  kPutBack,      // a write or a sync failed; the file is as it was
  kNotPutBack,   // a write failed and so did putting the file back: the
                 // journal stays for the next run
  kConflict,     // fixed bytes that lie over other changes: nothing done
  kNotRecoded,   // a compressed piece could not be re-encoded; the file is as it was
};

struct CommitPlan {
  uint64_t markAt;  // absolute offset of the header, where newMark goes
  uint16_t newMark;
  JournalPaths paths;
  FileIdentity identity;  // the file as the walk read it
  // Image data to reverse as well (--full), in file order and apart.
  SampleRuns images;
  const std::vector<FixedBytes>& fixed;
  // Compressed pieces to re-encode first (--full), or nullptr; with the
  // layout of the file's entries.
  RecodePlan* recode = nullptr;
  const EntryLayout* layout = nullptr;
};

// On kNoJournal, *why holds the system's reason; on kNotRecoded, what
// could not be re-encoded.
CommitResult CommitReversals(FileAccess& file, const PendingReversals& pending, const CommitPlan& plan,
                             const DeferredInterrupts& interrupts, std::string* why);

}  // namespace flip
