#include "reverse/commit_writes.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/byte_swap.h"
#include "common/limits.h"
#include "reverse/journal.h"

namespace flip {
namespace {

// Writes all n bytes at offset; returns how many were written before a failure.
size_t WriteAll(int fd, const unsigned char* bytes, size_t n, uint64_t offset) {
  size_t done = 0;
  while (done < n) {
    const ssize_t put = ::pwrite(fd, bytes + done, n - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<size_t>(put);
  }
  return done;
}

bool Sync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

using RegionView = PendingReversals::RegionView;

// One write: the recorded regions it holds and the file bytes it covers.
struct Span {
  uint64_t start = 0, end = 0;
  std::vector<RegionView> regions;
};

class Committer {
 public:
  Committer(FlipFile* file, const CommitPlan& plan, const DeferredInterrupts& interrupts)
      : file_(file), plan_(plan), interrupts_(interrupts), fd_(file->reader.Descriptor()) {
    originals_.resize(file->pending.RecordedBytes());
  }

  CommitResult Run(std::string* why) {
    if (!journal_.Create(plan_.journalPath, plan_.identity, why)) return CommitResult::kNoJournal;
    // Checked once the journal exists, and before anything is read again:
    // a file another program changed since the walk is not converted.
    FileIdentity now;
    if (!TakeIdentity(fd_, &now) || !now.SameState(plan_.identity)) return Abandon(CommitResult::kChanged);

    CommitResult failure = CommitResult::kNoJournal;
    const bool journaled = ForEachSpan([&](Span& span) {
      if (!ReadSpan(span)) {
        failure = CommitResult::kReadFailed;
        return false;
      }
      return JournalSpan(span, why);
    });
    if (!journaled || !journal_.Finish(plan_.images, limits::kImagePieceBytes, why)) return Abandon(failure);
    if (interrupts_.Pending()) return Abandon(CommitResult::kInterrupted);

    // From here on the file changes; the journal holds what it was.
    bool interrupted = false;
    bool written = ForEachSpan([&](Span& span) {
      if (interrupts_.Pending()) {
        interrupted = true;
        return false;
      }
      return WriteSpan(span);
    });
    written = written && WriteImages(&interrupted, why);
    // Written bytes count only once the system has them on disk, and the
    // journal goes only after that.
    if (written && Sync(fd_) && journal_.Remove()) return CommitResult::kWritten;
    if (!PutImagesBack() || !PutBack() || !Sync(fd_)) return CommitResult::kNotPutBack;
    journal_.Remove();
    return interrupted ? CommitResult::kInterrupted : CommitResult::kPutBack;
  }

 private:
  CommitResult Abandon(CommitResult result) {
    journal_.Remove();
    return result;
  }

  // Groups the recorded regions into spans and calls f(span) for each, in
  // file order, until f returns false.
  template <class F>
  bool ForEachSpan(F&& f) {
    Span span;
    const bool all = file_->pending.ForEachRegion([&](const RegionView& region) {
      const uint64_t first = region.base + region.first;
      const uint64_t end = region.base + region.end;
      // A value that runs on into this region keeps the two in one write.
      const bool joined = region.Continues() && first == span.end;
      if (!span.regions.empty() && !joined && (first - span.end > limits::kMaxWriteGap || end - span.start > limits::kMaxWriteBytes)) {
        if (!f(span)) return false;
        span.regions.clear();
      }
      if (span.regions.empty()) span.start = first;
      span.regions.push_back(region);
      span.end = end;
      return true;
    });
    return all && (span.regions.empty() || f(span));
  }

  // Reads the span's bytes as they are in the file now.
  bool ReadSpan(const Span& span) {
    const size_t length = static_cast<size_t>(span.end - span.start);
    buffer_.resize(length);
    return file_->reader.ReadAt(span.start, buffer_.data(), length) == length && !file_->reader.ReadFailed();
  }

  // Turns the bytes read into what the span will hold after the conversion;
  // with `saved`, keeps the original bytes of its values there first.
  unsigned char* ConvertSpan(const Span& span, unsigned char* saved) {
    for (const RegionView& region : span.regions) {
      saved = file_->pending.ReverseValues(region, buffer_.data(), span.start, saved);
    }
    if (plan_.markAt >= span.start && plan_.markAt < span.end) {
      // The mark's two bytes are equal, so either order writes it.
      buffer_[plan_.markAt - span.start] = static_cast<unsigned char>(plan_.newMark);
      buffer_[plan_.markAt - span.start + 1] = static_cast<unsigned char>(plan_.newMark >> 8);
    }
    for (const FixedBytes& fixed : plan_.fixed) {
      for (size_t i = 0; i < fixed.bytes.size(); ++i) {
        if (fixed.at + i >= span.start && fixed.at + i < span.end) buffer_[fixed.at + i - span.start] = fixed.bytes[i];
      }
    }
    return saved;
  }

  // Saves the span, as it is and as it will be. The span is saved whole,
  // with the bytes between its values, which read the same in both: one
  // record a span keeps the journal's cost to a copy of the bytes.
  bool JournalSpan(const Span& span, std::string* why) {
    spanBefore_.assign(buffer_.begin(), buffer_.end());
    unsigned char* const originals = originals_.data() + savedBytes_;
    savedBytes_ = static_cast<size_t>(ConvertSpan(span, originals) - originals_.data());
    return journal_.Add(span.start, spanBefore_.data(), buffer_.data(), buffer_.size(), why);
  }

  // Writes the span converted. Sets writtenEnd_ to how far the file may
  // have changed.
  bool WriteSpan(const Span& span) {
    if (!ReadSpan(span)) return false;
    ConvertSpan(span, nullptr);
    const size_t put = WriteAll(fd_, buffer_.data(), buffer_.size(), span.start);
    writtenEnd_ = span.start + put;
    return put == buffer_.size();
  }

  // Writes the image data a piece at a time: each piece's original bytes
  // saved in the journal first, each piece synced before the next piece's
  // slot takes the place of the one before it.
  bool WriteImages(bool* interrupted, std::string* why) {
    if (plan_.images.empty()) return true;
    piece_.resize(limits::kImagePieceBytes);
    bool ok = true;
    ForEachPiece(plan_.images, limits::kImagePieceBytes, [&](uint64_t number, uint64_t start, uint64_t length,
                                                             uint32_t unit) {
      if (interrupts_.Pending()) {
        *interrupted = true;
        return ok = false;
      }
      const auto n = static_cast<size_t>(length);
      if (!ReadWhole(start, n) ||
          !journal_.SavePiece(number, start, piece_.data(), n, why)) {
        return ok = false;
      }
      ReverseUnits(piece_.data(), n, unit);
      attempted_ = {number, start, n, unit};
      const size_t put = WriteAll(fd_, piece_.data(), n, start);
      if (put != n || ::fdatasync(fd_) != 0) return ok = false;
      piecesWritten_ = number + 1;
      attempted_.length = 0;
      return true;
    });
    return ok;
  }

  bool ReadWhole(uint64_t start, size_t n) { return file_->reader.ReadAt(start, piece_.data(), n) == n; }

  // Puts the image data back: the pieces written whole are reversed again
  // (reversal is its own inverse), the one whose write failed gets its
  // original bytes back from memory.
  bool PutImagesBack() {
    bool ok = true;
    if (attempted_.length != 0) {
      ReverseUnits(piece_.data(), attempted_.length, attempted_.unit);
      ok = WriteAll(fd_, piece_.data(), attempted_.length, attempted_.start) == attempted_.length;
    }
    ForEachPiece(plan_.images, limits::kImagePieceBytes, [&](uint64_t number, uint64_t start, uint64_t length,
                                                             uint32_t unit) {
      if (number >= piecesWritten_) return false;
      const auto n = static_cast<size_t>(length);
      ok = ok && ReadWhole(start, n);
      if (ok) ReverseUnits(piece_.data(), n, unit);
      ok = ok && WriteAll(fd_, piece_.data(), n, start) == n;
      return ok;
    });
    return ok;
  }

  // Writes the kept original bytes back over every recorded byte below
  // writtenEnd_, adjacent stretches together.
  bool PutBack() {
    size_t kept = 0;  // where the next stretch's bytes are in originals_
    uint64_t runStart = 0;
    size_t runFrom = 0, runLength = 0;
    bool ok = true;
    auto flush = [&] {
      if (runLength != 0 && WriteAll(fd_, originals_.data() + runFrom, runLength, runStart) != runLength) {
        ok = false;
      }
      runLength = 0;
    };
    file_->pending.ForEachRegion([&](const RegionView& region) {
      if (region.base + region.first >= writtenEnd_) return false;
      PendingReversals::ForEachRecordedStretch(region, [&](uint64_t at, size_t length) {
        if (at >= writtenEnd_ || kept + length > savedBytes_) return;
        if (runLength == 0 || runStart + runLength != at) {
          flush();
          runStart = at;
          runFrom = kept;
        }
        runLength += static_cast<size_t>(std::min<uint64_t>(length, writtenEnd_ - at));
        kept += length;
      });
      return true;
    });
    flush();
    return ok;
  }

  FlipFile* file_;
  const CommitPlan& plan_;
  const DeferredInterrupts& interrupts_;
  int fd_;
  JournalWriter journal_;
  uint64_t writtenEnd_ = 0;  // the file is changed below this offset at most
  std::vector<unsigned char> buffer_;      // the span being worked on
  std::vector<unsigned char> spanBefore_;  // its bytes before the conversion
  // The original bytes of every value, in file order; the first
  // savedBytes_ of them are those of the spans journaled so far.
  std::vector<unsigned char> originals_;
  size_t savedBytes_ = 0;
  // The image piece being worked on, the pieces written whole, and the one
  // whose write was tried and did not end well (length 0: none).
  std::vector<unsigned char> piece_;
  uint64_t piecesWritten_ = 0;
  struct Attempt {
    uint64_t number, start;
    size_t length;
    uint32_t unit;
  } attempted_{0, 0, 0, 0};
};

}  // namespace

CommitResult CommitReversals(FlipFile* file, const CommitPlan& plan, const DeferredInterrupts& interrupts,
                             std::string* why) {
  return Committer(file, plan, interrupts).Run(why);
}

}  // namespace flip
