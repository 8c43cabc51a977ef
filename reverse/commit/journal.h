#pragma once
// The journal of a conversion: where it lies, how a conversion writes it,
// and how a run reads one back (its layout: reverse/commit/journal_format.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "reverse/commit/file_access.h"
#include "reverse/commit/file_identity.h"
#include "reverse/commit/record_items.h"
#include "reverse/commit/stream_checksum.h"

namespace flip {

// The journal of a file: beside the file itself (its symbolic links
// resolved), FILE.ifdflip-journal, and the folder that holds it.
struct JournalPaths {
  std::string journal;
  std::string folder;
};
JournalPaths JournalPathsFor(const char* fileName);
JournalPaths JournalPathsAt(const std::string& journal);

// What a journal says of its file.
struct JournalHeader {
  uint64_t format = 0;
  uint64_t device = 0, inode = 0;
  uint64_t fileLength = 0;  // before the conversion
  uint64_t checksum = 0;    // of the header; the first record's chain starts here
};

class JournalWriter {
 public:
  // Creates the journal, which must not exist yet, for the file as the
  // walk saw it. Nothing is written to it yet.
  int Create(const std::string& path, const FileIdentity& file);
  // Appends the record whose payload (payloadBytes) follows its head in
  // `record`, with its head, checksum and the zeros to its sector's end
  // filled in here, after the header when it is the first; then syncs the
  // journal. `record` holds bufferBytes, room for the record padded to
  // whole sectors; on a sector's boundary, it goes straight to the disk
  // when it is large.
  int Append(unsigned char* record, size_t payloadBytes, size_t bufferBytes);
  // Writes the header alone and syncs the journal, for a conversion that
  // appends to the file before its first record: the header's old length
  // is what a put-back cuts the file back to.
  int WriteHeader();
  // The journal, as the put-back reads it.
  FileAccess& File() { return *file_; }
  const JournalHeader& Header() const { return header_; }
  uint64_t Bytes() const { return end_; }
  bool Created() const { return file_.has_value(); }
  bool Started() const { return records_ > 0; }

 private:
  int PutHeader();  // writes the header, without a sync

  std::optional<FileAccess> file_;
  JournalHeader header_;
  uint64_t end_ = 0;
  uint64_t records_ = 0;
  bool headerWritten_ = false;
  uint64_t chain_ = 0;  // the checksum the next record's is chained to
};

// The header of a journal found beside a file.
enum class HeaderState {
  kValid,
  kUnfinished,  // cut short or never written: the file was never touched
  kForeign,     // another kind of file, or another format
  kDamaged,     // too long to have been cut short, yet not whole
};
HeaderState ReadHeader(FileAccess& journal, uint64_t journalBytes, JournalHeader* header, int* error);

// Reads a journal's records one after another, each checked whole before
// it is handed out.
class RecordReader {
 public:
  RecordReader(FileAccess& journal, uint64_t journalBytes, const JournalHeader& header, unsigned char* buffer,
               size_t bufferBytes);

  enum class Next {
    kRecord,   // one more whole record: Payload(), PayloadBytes()
    kEnd,      // no more: the journal ends, or its last record was cut short
    kDamaged,  // a record that breaks the format's rules, or one not whole with more after it
    kFailed,   // the journal could not be read: Error()
  };
  Next Read();
  const unsigned char* Payload() const { return buffer_ + journal::kRecordHeadBytes; }
  size_t PayloadBytes() const { return payloadBytes_; }
  int Error() const { return error_; }

  // Checks the record just read against the rules of the format (and
  // against the records before it) and calls visit(extent) for each of its
  // extents. False when a rule is broken: the journal is damaged.
  template <class Visit>
  bool ForEachExtent(Visit&& visit) {
    return ReadExtents(Payload(), payloadBytes_, header_.fileLength, &lastEnd_, visit);
  }

 private:
  FileAccess& journal_;
  uint64_t journalBytes_;
  const JournalHeader& header_;
  unsigned char* buffer_;
  size_t bufferBytes_;
  uint64_t at_;
  uint64_t sequence_ = 1;
  uint64_t chain_;
  uint64_t lastEnd_ = 0;
  size_t payloadBytes_ = 0;
  int error_ = 0;
};

// The checksum of a record: of its head and payload, chained to the one
// before.
uint64_t RecordChecksum(uint64_t chain, const unsigned char* record, size_t bytes);

}  // namespace flip
