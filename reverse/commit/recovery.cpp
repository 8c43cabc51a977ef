#include "reverse/commit/recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "common/output.h"
#include "reverse/commit/record_items.h"

namespace flip {

using namespace journal;

namespace {

// Goes over one extent of the file: for each sector, whether it holds its
// old bytes or its new ones (then turned back in `bytes`); with `file`,
// writes the ones turned back. False on a sector that holds neither.
bool TurnBack(const ExtentItems& extent, unsigned char* bytes, FileAccess* write, int* error) {
  SectorCursor cursor(extent);
  size_t image = 0;
  uint64_t runFrom = 0, runTo = 0;  // sectors turned back, not yet written
  auto flush = [&] {
    if (write != nullptr && runTo > runFrom && *error == 0) {
      *error = write->WriteAt(runFrom, bytes + (runFrom - extent.start), runTo - runFrom);
    }
    runFrom = runTo = 0;
  };
  const uint64_t sectors = SectorsIn(extent.length);
  for (uint64_t i = 0; i < sectors; ++i) {
    const uint64_t sectorStart = extent.start + i * kSectorBytes;
    const auto n = static_cast<size_t>(std::min<uint64_t>(kSectorBytes, extent.start + extent.length - sectorStart));
    unsigned char* const sector = bytes + i * kSectorBytes;
    const uint64_t stored = extent.Checksum(i);
    if (SectorChecksum(sector, n) == stored) {
      flush();
      continue;
    }
    ReverseWithinSector(sector, sectorStart, n, cursor.StatesOf(sectorStart), extent, &image);
    cursor.ForEachSaved(sectorStart, sectorStart + n, [&](const SavedBytes& saved) {
      PasteIntoSector(sector, sectorStart, n, saved.offset, saved.original, saved.length);
    });
    if (SectorChecksum(sector, n) != stored) return false;
    if (runTo != sectorStart) flush();
    if (runTo == 0) runFrom = sectorStart;
    runTo = sectorStart + n;
  }
  flush();
  return true;
}

}  // namespace

PutBackResult PutBack(FileAccess& file, FileAccess& journal, uint64_t journalBytes, const JournalHeader& header,
                      const PutBackBuffers& buffers, int* error) {
  *error = 0;
  uint64_t records = 0;
  // First every sector is looked at, and only if each holds its old or
  // its new bytes is anything written.
  for (const bool write : {false, true}) {
    RecordReader reader(journal, journalBytes, header, buffers.record, buffers.recordBytes);
    records = 0;
    for (;;) {
      const RecordReader::Next next = reader.Read();
      if (next == RecordReader::Next::kEnd) break;
      if (next == RecordReader::Next::kDamaged) return PutBackResult::kDamaged;
      if (next == RecordReader::Next::kFailed) {
        *error = reader.Error();
        return PutBackResult::kFailed;
      }
      ++records;
      bool matches = true;
      const bool wellFormed = reader.ForEachExtent([&](const ExtentItems& extent) {
        if (!matches || *error != 0) return;
        if (extent.length > buffers.dataBytes) {
          matches = false;  // no record of this run's is larger
          return;
        }
        const int read = file.ReadAt(extent.start, buffers.data, extent.length);
        if (read == kEndOfFile) {
          matches = false;
        } else if (read != 0) {
          *error = read;
        } else {
          matches = TurnBack(extent, buffers.data, write ? &file : nullptr, error);
        }
      });
      if (!wellFormed) return PutBackResult::kDamaged;
      if (*error != 0) return PutBackResult::kFailed;
      if (!matches) return PutBackResult::kMismatch;
    }
    if (records == 0) break;  // nothing in place changed; appended bytes may have
  }
  // What a later conversion added past the old end goes too.
  FileIdentity now;
  if ((*error = file.Identify(&now)) != 0) return PutBackResult::kFailed;
  if (records == 0 && now.size <= header.fileLength) {
    return PutBackResult::kNeverWritten;
  }
  if (now.size > header.fileLength && (*error = file.Truncate(header.fileLength)) != 0) return PutBackResult::kFailed;
  if ((*error = file.Sync()) != 0) return PutBackResult::kFailed;
  return PutBackResult::kPutBack;
}

int RemoveJournalAndMark(FileAccess& file, const JournalPaths& paths) {
  // The mark first: a mark left without its journal would send a run
  // through another name looking for it.
  if (const int error = file.RemoveMark(); error != 0 && error != ENODATA && error != ENOTSUP) return error;
  if (const int error = RemoveJournal(paths.journal); error != 0 && error != ENOENT) return error;
  // Once the file is whole and synced, a journal that comes back after a
  // power cut only makes the next run find every sector as the journal
  // expects it (its old bytes, or its new ones, which it turns back before
  // converting again): its name need not be gone for good before the run
  // ends.
  SyncFolder(paths.folder);
  return 0;
}

namespace {

const char* Reason(int error) { return std::strerror(error); }

// The largest journal a conversion of a file of this length writes: per
// 512-byte sector at most its checksum, states and values across its
// edges, and a record's items for the image runs and bytes set outright
// that lie in it; 64 bytes for each byte of the file is more than that.
uint64_t LargestJournal(uint64_t fileLength) {
  constexpr uint64_t kPerByte = 64;
  const uint64_t room = RecordsStart(kFormat) + MaxRecordSpan(kFormat);
  return fileLength > (UINT64_MAX - room) / kPerByte ? UINT64_MAX : room + kPerByte * fileLength;
}

// A journal the running user may trust: only they or the file's owner could
// have written it, only it names it, and it is no larger than a journal of
// this file can be. Prints the line of the check it fails.
bool Trusted(const FileIdentity& journal, const FileIdentity& file, const std::string& path) {
  const char* name = path.c_str();
  if (!S_ISREG(journal.mode)) {
    Out().Printf("can't convert: the journal %s is not a regular file; nothing done\n", name);
  } else if (journal.owner != static_cast<uint64_t>(::geteuid()) && journal.owner != file.owner) {
    Out().Printf("can't convert: the journal %s belongs to user %lu, neither you nor the file's owner; nothing done\n",
                 name, static_cast<unsigned long>(journal.owner));
  } else if ((journal.mode & (S_IWGRP | S_IWOTH)) != 0) {
    Out().Printf("can't convert: others may write the journal %s; nothing done\n", name);
  } else if (journal.links != 1) {
    Out().Printf("can't convert: the journal %s has other names; nothing done\n", name);
  } else if (journal.size > LargestJournal(file.size)) {
    Out().Printf("can't convert: the journal %s is larger than any journal of this file; nothing done\n", name);
  } else {
    return true;
  }
  return false;
}

// The journal of an unfinished conversion that never wrote the file.
Recovery RemoveUnfinished(FileAccess& file, const JournalPaths& paths) {
  if (const int error = RemoveJournalAndMark(file, paths); error != 0) {
    Out().Printf("can't convert: can't remove the unfinished journal %s: %s\n", paths.journal.c_str(), Reason(error));
    return Recovery::kRefused;
  }
  Out().Printf("journal %s: the interrupted conversion had not changed the file\n", paths.journal.c_str());
  return Recovery::kNotStarted;
}

}  // namespace

Recovery RecoverInterrupted(FileAccess& file, const JournalPaths& own) {
  FileIdentity identity;
  if (const int error = file.Identify(&identity); error != 0) {
    Out().Printf("can't convert: can't examine the file: %s\n", Reason(error));
    return Recovery::kRefused;
  }
  // The mark names the journal of an unfinished conversion of this file,
  // whatever name it was begun by.
  std::string marked;
  const bool hasMark = file.ReadMark(&marked) == 0;
  const bool elsewhere = hasMark && marked != own.journal;
  const JournalPaths paths = elsewhere ? JournalPathsAt(marked) : own;
  const char* name = paths.journal.c_str();

  std::optional<FileAccess> journal;
  if (const int error = OpenJournal(paths.journal, &journal); error != 0) {
    if (error == ENOENT && !elsewhere) {
      // A mark whose journal went: the conversion that left it was done.
      if (hasMark) file.RemoveMark();
      return Recovery::kNone;
    }
    if (error == ENOENT) {
      Out().Printf("can't convert: a conversion of this file through another name left its journal at %s, "
                   "which is not there; nothing done\n", name);
    } else if (error == ELOOP) {
      Out().Printf("can't convert: the journal %s is not a regular file; nothing done\n", name);
    } else {
      Out().Printf("can't convert: can't read the journal %s: %s\n", name, Reason(error));
    }
    return Recovery::kRefused;
  }
  FileIdentity found;
  if (const int error = journal->Identify(&found); error != 0) {
    Out().Printf("can't convert: can't read the journal %s: %s\n", name, Reason(error));
    return Recovery::kRefused;
  }
  if (!Trusted(found, identity, paths.journal)) return Recovery::kRefused;

  JournalHeader header;
  int error = 0;
  switch (ReadHeader(*journal, found.size, &header, &error)) {
    case HeaderState::kForeign:
      Out().Printf("can't convert: %s is not a journal of this ifdflip; move it away\n", name);
      return Recovery::kRefused;
    case HeaderState::kDamaged:
      if (error != 0) {
        Out().Printf("can't convert: can't read the journal %s: %s\n", name, Reason(error));
      } else {
        Out().Printf("can't convert: the journal %s is damaged; nothing done\n", name);
      }
      return Recovery::kRefused;
    case HeaderState::kUnfinished:
      return RemoveUnfinished(file, paths);
    case HeaderState::kValid:
      break;
  }
  if (header.device != identity.device || header.inode != identity.inode) {
    Out().Printf("can't convert: the journal %s belongs to another file; nothing done\n", name);
    return Recovery::kRefused;
  }
  if (identity.size < header.fileLength) {
    Out().Printf("can't convert: the file does not match its journal %s; nothing done\n", name);
    return Recovery::kRefused;
  }

  // All the memory the put-back needs, before it writes anything: a record
  // no larger than the journal, the bytes of a batch no larger than the file.
  const auto recordBytes = static_cast<size_t>(
      std::clamp<uint64_t>(found.size, kRecordHeadBytes + kRecordTailBytes, kMaxRecordBytes));
  const auto dataBytes = static_cast<size_t>(std::clamp<uint64_t>(
      (header.fileLength + kSectorBytes - 1) / kSectorBytes * kSectorBytes, kSectorBytes, limits::kCommitBatchBytes));
  const auto record = std::make_unique<unsigned char[]>(recordBytes);
  const auto data = std::make_unique<unsigned char[]>(dataBytes);

  switch (PutBack(file, *journal, found.size, header, {record.get(), recordBytes, data.get(), dataBytes}, &error)) {
    case PutBackResult::kNeverWritten:
      return RemoveUnfinished(file, paths);
    case PutBackResult::kMismatch:
      Out().Printf("can't convert: the file does not match its journal %s; nothing done\n", name);
      return Recovery::kRefused;
    case PutBackResult::kDamaged:
      Out().Printf("can't convert: the journal %s is damaged; nothing done\n", name);
      return Recovery::kRefused;
    case PutBackResult::kFailed:
      Out().Printf("can't convert: can't put the file back from its journal %s: %s\n", name, Reason(error));
      return Recovery::kRefused;
    case PutBackResult::kPutBack:
      break;
  }
  if (const int failed = RemoveJournalAndMark(file, paths); failed != 0) {
    Out().Printf("can't convert: the file is put back, but its journal %s can't be removed: %s\n", name,
                 Reason(failed));
    return Recovery::kRefused;
  }
  Out().Printf("journal %s: the interrupted conversion is undone, the file is as it was before it\n", name);
  return Recovery::kUndone;
}

}  // namespace flip
