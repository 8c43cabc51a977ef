#include "reverse/commit/commit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "reverse/commit/batches.h"
#include "reverse/commit/recode_pieces.h"
#include "reverse/commit/recovery.h"

namespace flip {
namespace {

// The mark and the fixed bytes as bytes set outright, in file order; false
// when they break the rules of FixedBytes.
bool Substitutions(const PendingReversals& pending, const CommitPlan& plan, const unsigned char* mark,
                   std::vector<Substitution>* out) {
  out->push_back({plan.markAt, mark, 2});
  for (const FixedBytes& fixed : plan.fixed) {
    const uint64_t length = fixed.bytes.size();
    if (length == 0 || length > limits::kMaxExtraWriteBytes || fixed.at > plan.identity.size ||
        length > plan.identity.size - fixed.at || pending.AnyRecordedIn(fixed.at, fixed.at + length)) {
      return false;
    }
    for (const ImageRun& run : plan.images.runs) {
      if (fixed.at < run.start + run.length && run.start < fixed.at + length) return false;
    }
    out->push_back({fixed.at, fixed.bytes.data(), length});
  }
  std::sort(out->begin(), out->end(), [](const Substitution& a, const Substitution& b) { return a.offset < b.offset; });
  for (size_t i = 1; i < out->size(); ++i) {
    if ((*out)[i - 1].offset + (*out)[i - 1].length > (*out)[i].offset) return false;
  }
  return true;
}

constexpr size_t kDataAlignment = 4096;
struct AlignedDelete {
  void operator()(unsigned char* bytes) const { ::operator delete[](bytes, std::align_val_t{kDataAlignment}); }
};

class Committer {
 public:
  Committer(FileAccess& file, const PendingReversals& pending, const CommitPlan& plan,
            const DeferredInterrupts& interrupts)
      : file_(file), pending_(pending), plan_(plan), interrupts_(interrupts) {
    mark_[0] = static_cast<unsigned char>(plan.newMark);
    mark_[1] = static_cast<unsigned char>(plan.newMark >> 8);
  }

  CommitResult Run(std::string* why) {
    // Everything the commit needs in memory, before anything is written.
    std::vector<Substitution> substitutions;
    if (!Substitutions(pending_, plan_, mark_, &substitutions)) return CommitResult::kConflict;
    std::optional<PieceRecoder> recoder;
    if (plan_.recode != nullptr && !plan_.recode->Empty()) {
      recoder.emplace(file_, *plan_.recode,
                      RecodeSetting{plan_.layout, plan_.newMark, plan_.markAt, plan_.identity.size});
      if (!recoder->Prepare()) throw std::bad_alloc();
      // Where the pieces lay and the entries that give them were checked
      // against everything else when they were planned.
      recoder->AddSubstitutions(&substitutions);
      std::sort(substitutions.begin(), substitutions.end(),
                [](const Substitution& a, const Substitution& b) { return a.offset < b.offset; });
      for (size_t i = 1; i < substitutions.size(); ++i) {
        if (substitutions[i - 1].offset + substitutions[i - 1].length > substitutions[i].offset) {
          return CommitResult::kConflict;
        }
      }
    }
    const Changes changes{pending_, plan_.images, substitutions, plan_.identity.size};
    const size_t dataBytes = BatchDataBytes(changes), recordBytes = RecordBufferBytes(changes);
    // On a page's boundary, for the writes that go straight to the disk;
    // the record with room for the zeros that end it on a sector's.
    const std::unique_ptr<unsigned char[], AlignedDelete> data(
        static_cast<unsigned char*>(::operator new[](dataBytes, std::align_val_t{kDataAlignment})));
    recordBufferBytes_ = static_cast<size_t>(journal::PadToSector(recordBytes));
    const std::unique_ptr<unsigned char[], AlignedDelete> record(
        static_cast<unsigned char*>(::operator new[](recordBufferBytes_, std::align_val_t{kDataAlignment})));
    BatchMaker batches(changes, file_, data.get(), record.get());

    if (const int error = journal_.Create(plan_.paths.journal, plan_.identity); error != 0) {
      *why = std::strerror(error);
      return CommitResult::kNoJournal;
    }
    // Checked once the journal exists, and before anything is read again:
    // a file another program changed since the walk is not converted.
    FileIdentity now;
    if (file_.Identify(&now) != 0 || !now.SameState(plan_.identity)) return Abandon(CommitResult::kChanged);
    if (const int error = file_.SetMark(plan_.paths.journal);
        error == ENOTSUP || error == EOPNOTSUPP || error == EPERM || error == EACCES) {
      // A file system without the attribute, or a policy that forbids it:
      // without the mark, another name of the file could not find its
      // journal after a crash.
      if (now.links > 1) return Abandon(CommitResult::kNoMark);
    } else if (error != 0) {
      *why = std::strerror(error);
      return Abandon(CommitResult::kNoJournal);
    } else {
      marked_ = true;
    }

    CommitResult failure = CommitResult::kPutBack;
    bool touched = false;  // the file may have changed
    bool recoded = true;   // nothing stands in the batches' way
    if (recoder) {
      // The old length on disk, with the journal's name and the mark,
      // before the first byte is appended.
      if (int error = journal_.WriteHeader(); error != 0 || (error = SyncFolder(plan_.paths.folder)) != 0 ||
                                              (marked_ && (error = file_.Sync()) != 0)) {
        *why = std::strerror(error);
        return Abandon(CommitResult::kNoJournal);
      }
      touched = true;
      const RecodeStatus status = recoder->Run();
      recoded = status == RecodeStatus::kDone;
      if (recoded) recoder->FillSubstitutions(&substitutions);
      switch (status) {
        case RecodeStatus::kDone:
        case RecodeStatus::kWriteFailed:
          break;
        case RecodeStatus::kReadFailed:
          failure = CommitResult::kReadFailed;
          break;
        case RecodeStatus::kNotRecoded:
          failure = CommitResult::kNotRecoded;
          break;
      }
    }
    while (recoded) {
      if (interrupts_.Pending()) {
        failure = CommitResult::kInterrupted;
        break;
      }
      size_t payload = 0;
      if (batches.Next(&payload) != 0) {
        failure = CommitResult::kReadFailed;
        break;
      }
      if (payload == 0) {
        // All written (the streams kept past the end cut off): on disk,
        // and only then the journal goes.
        if (recoder && file_.Truncate(recoder->FinalLength()) != 0) break;
        if (file_.Sync() == 0 && RemoveJournalAndMark(file_, plan_.paths) == 0) return CommitResult::kWritten;
        break;
      }
      if (const int error = StartRecord(record.get(), payload); error != 0) {
        // Once the file has changed nothing is allocated, not even a reason.
        if (!touched) *why = std::strerror(error);
        failure = touched ? CommitResult::kPutBack : CommitResult::kNoJournal;
        break;
      }
      if (interrupts_.Pending()) {
        failure = CommitResult::kInterrupted;
        break;
      }
      touched = true;
      if (!WriteBatch(batches, payload)) break;
    }
    if (!touched) return Abandon(failure);
    int error = 0;
    const PutBackResult putBack = PutBack(file_, journal_.File(), journal_.Bytes(), journal_.Header(),
                                          {record.get(), recordBytes, data.get(), dataBytes}, &error);
    if ((putBack != PutBackResult::kPutBack && putBack != PutBackResult::kNeverWritten) ||
        RemoveJournalAndMark(file_, plan_.paths) != 0) {
      return CommitResult::kNotPutBack;
    }
    if (failure == CommitResult::kNotRecoded) *why = recoder->Reason();
    return failure;
  }

 private:
  // Nothing of the file was written: the journal and the mark go.
  CommitResult Abandon(CommitResult result) {
    RemoveJournalAndMark(file_, plan_.paths);
    return result;
  }

  // Appends the batch's record to the journal and syncs it; the first time
  // also the journal's folder and the mark, all before the file changes.
  int StartRecord(unsigned char* record, size_t payload) {
    const bool first = !journal_.Started();
    if (const int error = journal_.Append(record, payload, recordBufferBytes_); error != 0) return error;
    if (!first) return 0;
    if (const int error = SyncFolder(plan_.paths.folder); error != 0) return error;
    return marked_ ? file_.Sync() : 0;
  }

  // Writes the batch's extents from the data buffer, where they lie back to
  // back, converted, in the order of the record: a cache's worth at a time.
  bool WriteBatch(const BatchMaker& batches, size_t payloadBytes) {
    uint64_t lastEnd = 0;
    const unsigned char* at = batches.Data();
    int error = 0;
    const bool wellFormed = ReadExtents(batches.Payload(), payloadBytes, plan_.identity.size, &lastEnd,
                                        [&](const ExtentItems& extent) {
      const uint64_t end = extent.start + extent.length;
      for (uint64_t from = extent.start; error == 0 && from < end; from += limits::kCacheChunkBytes) {
        error = file_.WriteAt(from, at + (from - extent.start), std::min(end, from + limits::kCacheChunkBytes) - from);
      }
      at += extent.length;
    });
    return wellFormed && error == 0;
  }

  FileAccess& file_;
  const PendingReversals& pending_;
  const CommitPlan& plan_;
  const DeferredInterrupts& interrupts_;
  JournalWriter journal_;
  size_t recordBufferBytes_ = 0;
  unsigned char mark_[2];
  bool marked_ = false;
};

}  // namespace

CommitResult CommitReversals(FileAccess& file, const PendingReversals& pending, const CommitPlan& plan,
                             const DeferredInterrupts& interrupts, std::string* why) {
  return Committer(file, pending, plan, interrupts).Run(why);
}

}  // namespace flip
