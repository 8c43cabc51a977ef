#include "reverse/commit_writes.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace flip {
namespace {

// Regions closer than this are written with the bytes between them (read
// and written back unchanged), so that a directory and its nearby values go
// in one write.
constexpr uint64_t kMaxGap = 512;
// The size at which a write is closed, so that the buffer stays small.
constexpr uint64_t kMaxSpan = 1 << 20;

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

using RegionView = PendingReversals::RegionView;

class Committer {
 public:
  Committer(FlipFile* file, uint64_t markAt, uint16_t newMark)
      : file_(file), markAt_(markAt), newMark_(newMark) {
    originals_.resize(file->pending.RecordedBytes());
  }

  CommitResult Run() {
    const bool written = file_->pending.ForEachRegion([this](const RegionView& region) {
      const uint64_t first = region.base + region.first;
      const uint64_t end = region.base + region.end;
      // A value that runs on into this region keeps the two in one write.
      const bool joined = region.Continues() && first == spanEnd_;
      if (!regions_.empty() && !joined && (first - spanEnd_ > kMaxGap || end - spanStart_ > kMaxSpan)) {
        if (!WriteSpan()) return false;
      }
      if (regions_.empty()) spanStart_ = first;
      regions_.push_back(region);
      spanEnd_ = end;
      return true;
    });
    if (written && (regions_.empty() || WriteSpan())) return CommitResult::kWritten;
    return PutBack() ? CommitResult::kPutBack : CommitResult::kNotPutBack;
  }

 private:
  // Reads the span's original bytes, keeps those of its values, reverses the
  // values and writes the span. Sets writtenEnd_ to how far the file may
  // have changed.
  bool WriteSpan() {
    const size_t length = static_cast<size_t>(spanEnd_ - spanStart_);
    buffer_.resize(length);
    const bool read = file_->reader.ReadAt(spanStart_, buffer_.data(), length) == length;
    if (read) {
      unsigned char* saved = originals_.data() + savedBytes_;
      for (const RegionView& region : regions_) {
        PendingReversals::ReverseValues(region, buffer_.data(), spanStart_, saved);
      }
      savedBytes_ = static_cast<size_t>(saved - originals_.data());
      if (markAt_ >= spanStart_ && markAt_ < spanEnd_) {
        // The mark's two bytes are equal, so either order writes it.
        buffer_[markAt_ - spanStart_] = static_cast<unsigned char>(newMark_);
        buffer_[markAt_ - spanStart_ + 1] = static_cast<unsigned char>(newMark_ >> 8);
      }
    }
    const size_t put = read ? WriteAll(file_->reader.Descriptor(), buffer_.data(), length, spanStart_) : 0;
    writtenEnd_ = spanStart_ + put;
    regions_.clear();
    return read && put == length;
  }

  // Writes the kept original bytes back over every recorded byte below
  // writtenEnd_, adjacent stretches together.
  bool PutBack() {
    size_t kept = 0;  // where the next stretch's bytes are in originals_
    uint64_t runStart = 0;
    size_t runFrom = 0, runLength = 0;
    bool ok = true;
    auto flush = [&] {
      if (runLength != 0 &&
          WriteAll(file_->reader.Descriptor(), originals_.data() + runFrom, runLength, runStart) != runLength) {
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
  uint64_t markAt_;
  uint16_t newMark_;
  std::vector<RegionView> regions_;  // the span being gathered
  uint64_t spanStart_ = 0;
  uint64_t spanEnd_ = 0;
  uint64_t writtenEnd_ = 0;  // the file is changed below this offset at most
  std::vector<unsigned char> buffer_;
  // The original bytes of every value, in file order; the first
  // savedBytes_ of them are those of the spans read so far.
  std::vector<unsigned char> originals_;
  size_t savedBytes_ = 0;
};

}  // namespace

CommitResult CommitReversals(FlipFile* file, uint64_t markAt, uint16_t newMark) {
  return Committer(file, markAt, newMark).Run();
}

}  // namespace flip
