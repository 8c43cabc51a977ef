#pragma once
// Writes a finished conversion: the new byte-order mark and every recorded
// reversal, in file order and in few large writes, behind a rollback
// journal (reverse/journal.h). The original bytes of every recorded value
// are also kept in memory, so that when a write fails, or a signal comes,
// the bytes already written are put back at once.

#include <cstdint>
#include <string>
#include <vector>

#include "reverse/container.h"
#include "reverse/file_identity.h"
#include "reverse/image_data.h"
#include "reverse/interrupts.h"
#include "reverse/reversal.h"

namespace flip {

enum class CommitResult {
  kWritten,      // the file is converted and synced, the journal removed
  kNoJournal,    // the journal could not be written; the file is untouched
  kReadFailed,   // the file could not be read again; the file is untouched
  kChanged,      // the file changed since the walk read it; it is untouched
  kInterrupted,  // a signal came; the file is as it was
  kPutBack,      // a write or the sync failed; the file is as it was
  kNotPutBack    // a write failed and so did putting the original bytes
                 // back: the journal stays for the next run to apply
};

struct CommitPlan {
  uint64_t markAt;       // absolute offset of the header, where newMark goes
  uint16_t newMark;
  std::string journalPath;
  FileIdentity identity;  // the file as the walk read it
  // Image data to reverse as well (--full), in file order and disjoint.
  const std::vector<ImageRun>& images;
  // Bytes written in place of recorded values, after their reversal (a
  // container's checksum), so that they are journaled and put back with
  // them.
  const std::vector<FixedBytes>& fixed;
};

// On kNoJournal, *why holds the system's reason.
CommitResult CommitReversals(FlipFile* file, const CommitPlan& plan, const DeferredInterrupts& interrupts,
                             std::string* why);

}  // namespace flip
