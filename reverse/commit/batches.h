#pragma once
// A conversion cut into batches. Everything it changes (recorded values,
// image samples, bytes set outright) is taken in file order and gathered
// into extents: runs of whole 512-byte sectors written in one write each,
// changes less than limits::kMaxWriteGap apart sharing one. A batch is as
// many extents as fit in limits::kCommitBatchBytes and whose description
// fits in one journal record; it is read, described in the record
// (reverse/commit/journal_format.h) and converted in memory, sector by
// sector, each byte read once and converted once, by the description the
// record holds.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "reverse/commit/file_access.h"
#include "reverse/commit/record_items.h"
#include "reverse/plan/image_data.h"
#include "reverse/plan/pending_reversals.h"

namespace flip {

// Bytes a conversion sets outright: the new byte-order mark, and extra
// bytes a conversion computes (at most limits::kMaxExtraWriteBytes each).
struct Substitution {
  uint64_t offset;
  const unsigned char* bytes;  // nullptr: read from the file, see below
  uint64_t length;
  // Where bytes is nullptr: the first fromLength new bytes lie in the file
  // at `from` (past its old end, written before the batches), the rest
  // are zeros.
  uint64_t from = 0, fromLength = 0;
};

// Everything a conversion changes. The image runs and the substitutions
// are in file order and apart from one another and from the recorded
// values, but for the mark, which takes the place of a recorded 2-byte
// value whose reversal leaves it as it is.
struct Changes {
  const PendingReversals& values;
  SampleRuns images;
  const std::vector<Substitution>& substitutions;
  uint64_t fileLength;
};

// How much a batch may hold: limits::kCommitBatchBytes of data described in
// at most limits::kJournalRecordBytes, unless a test sets smaller budgets
// (whole sectors of data, a record room for one sector at least) to make
// a small file take many batches.
struct BatchBudget {
  uint64_t dataBytes;
  uint64_t recordBytes;
};
void SetBatchBudget(const BatchBudget* budget);  // nullptr: the limits

// The memory a conversion of these changes takes, all of it taken before
// anything is written: the batch's bytes, and its record.
size_t BatchDataBytes(const Changes& changes);
size_t RecordBufferBytes(const Changes& changes);

class BatchMaker {
 public:
  // data and record are buffers of the sizes above, which stay the caller's.
  BatchMaker(const Changes& changes, FileAccess& file, unsigned char* data, unsigned char* record);

  // Reads the next batch into the data buffer, its extents back to back in
  // file order, describes it in the record buffer, and converts it there
  // by that description (ConvertSectors), a sector right after it is
  // described, while it is in the processor's cache. 0 with *payloadBytes
  // the record's payload (0: nothing is left to convert), or the error of a
  // read (kEndOfFile: the file is shorter than it was).
  int Next(size_t* payloadBytes);

  // The payload of the record of the last batch (its extents name where
  // the data buffer's bytes go), and the data buffer.
  const unsigned char* Payload() const { return record_ + journal::kRecordHeadBytes; }
  unsigned char* Data() const { return data_; }
  // Where the payload goes in the record buffer (its head before it).
  unsigned char* Record() const { return record_; }

 private:
  // Where the next change of each kind lies.
  struct Heads {
    uint64_t valuesFrom = 0;  // recorded values from here on
    size_t image = 0;         // the image run,
    uint64_t imageFrom = 0;   // from here on
    size_t substitution = 0;
    uint64_t substitutionFrom = 0;
  };
  enum class Source { kNone, kValues, kImage, kSubstitution };
  // The change that starts first, and its stretch.
  Source First(uint64_t* start, uint64_t* end) const;
  // Takes the first change up to `upTo`.
  void Consume(Source source, uint64_t end, uint64_t upTo);
  // The next extent: [*start, *end), at most maxBytes long, its description
  // at most `budget` bytes. False when no change is left or none fits.
  bool NextExtent(uint64_t maxBytes, uint64_t budget, uint64_t* start, uint64_t* end);

  // An extent's items as they are written, and where its conversion is.
  struct Converter {
    Converter(const ExtentItems& items, unsigned char* sums) : extent(items), cursor(extent), checksums(sums) {}
    ExtentItems extent;
    SectorCursor cursor;  // over `extent`, which grows as items are written
    size_t image = 0;
    unsigned char* checksums;  // the extent's, filled as its sectors are described
  };
  // Reads the extent into `bytes`, describes it and converts it.
  int DescribeExtent(uint64_t start, uint64_t end, unsigned char* bytes);
  // Describes and converts the sectors [from, to) of the extent [start,
  // end), whose bytes are at `bytes`, the bytes after `to` among them as
  // far as an item that begins before `to` may reach.
  int DescribeSectors(uint64_t start, uint64_t end, unsigned char* bytes, uint64_t from, uint64_t to,
                      Converter* converter);
  // Describes one sector of n bytes: its checksum (to `checksums`, by
  // sector), its states, the bytes set outright that begin in it, and what
  // crosses its end.
  int DescribeSector(uint64_t start, uint64_t end, const unsigned char* bytes, uint64_t sectorStart, size_t n,
                     unsigned char* checksums);
  // The new bytes of the substitution at `offset`, or nullptr when there
  // is none or they cannot be read.
  const unsigned char* NewBytes(uint64_t offset);
  // The item that crosses the end of an extent, kept for the next.
  struct Carried {
    bool present = false;
    uint64_t offset = 0, length = 0, unit = 0;
    unsigned char bytes[limits::kMaxExtraWriteBytes];
  };
  // Appends a saved item for [offset, offset + length) of the extent
  // [start, end) whose bytes are at `bytes`: its original bytes come from
  // `before` where they lie before the extent, from the buffer in it, and
  // from the file after it (not yet written there); then it is carried.
  int Save(uint64_t offset, uint64_t length, uint64_t unit, uint64_t start, uint64_t end, const unsigned char* bytes,
           const Carried* before);
  // True when the record has room for `bytes` more: the budget keeps a
  // batch's description within its buffer, and this makes sure of it.
  bool Room(uint64_t bytes) const;
  unsigned char* Put(uint64_t value);

  const Changes& changes_;
  FileAccess& file_;
  unsigned char* data_;
  unsigned char* record_;
  size_t dataBytes_, recordBudget_;
  const unsigned char* recordEnd_;  // where the record's checksum goes
  Heads heads_;
  // The first recorded values from heads_.valuesFrom on, found once.
  struct ValuesHead {
    bool present = false;
    uint64_t start = 0, end = 0;
  } valuesHead_;
  // For describing the extents: the image runs and substitutions not yet
  // behind the last extent, and the run a sector's end may cross.
  size_t imageItem_ = 0, substitutionItem_ = 0, imageAcross_ = 0;
  unsigned char* out_ = nullptr;  // where the record's next item goes
  Carried carried_;
  unsigned char read_[limits::kMaxExtraWriteBytes];  // new bytes read from the file,
  uint64_t readFor_ = UINT64_MAX;                     // for the substitution here
};

}  // namespace flip
