#include "reverse/commit_writes.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace flip {
namespace {

// Values closer than this are written with the bytes between them (read and
// written back unchanged), so that a directory and its nearby values go in
// one write.
constexpr uint64_t kMaxGap = 512;
// The largest write, so that the buffer stays small.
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

class Committer {
 public:
  Committer(FlipFile* file, uint64_t markAt, uint16_t newMark)
      : file_(file), markAt_(markAt), newMark_(newMark) {
    originals_.reserve(file->pending.RecordedBytes());
  }

  CommitResult Run() {
    const bool written = file_->pending.ForEachValue([this](uint64_t pos, unsigned width) {
      if (!values_.empty() && (pos - spanEnd_ > kMaxGap || pos + width - spanStart_ > kMaxSpan)) {
        if (!WriteSpan()) return false;
      }
      if (values_.empty()) spanStart_ = pos;
      values_.push_back(static_cast<uint32_t>(pos - spanStart_) << 1 | (width == 4 ? 1u : 0u));
      spanEnd_ = pos + width;
      return true;
    });
    if (written && (values_.empty() || WriteSpan())) return CommitResult::kWritten;
    return PutBack() ? CommitResult::kPutBack : CommitResult::kNotPutBack;
  }

 private:
  // Reads the span's original bytes, keeps those of its values, reverses the
  // values and writes the span. Sets writtenEnd_ to how far the file changed.
  bool WriteSpan() {
    const size_t length = static_cast<size_t>(spanEnd_ - spanStart_);
    buffer_.resize(length);
    if (file_->reader.ReadAt(spanStart_, buffer_.data(), length) != length) return false;
    for (const uint32_t value : values_) {
      unsigned char* at = buffer_.data() + (value >> 1);
      const unsigned width = value & 1u ? 4 : 2;
      originals_.insert(originals_.end(), at, at + width);
      std::reverse(at, at + width);
    }
    if (markAt_ >= spanStart_ && markAt_ < spanEnd_) {
      // The mark's two bytes are equal, so either order writes it.
      buffer_[markAt_ - spanStart_] = static_cast<unsigned char>(newMark_);
      buffer_[markAt_ - spanStart_ + 1] = static_cast<unsigned char>(newMark_ >> 8);
    }
    const size_t put = WriteAll(file_->reader.Descriptor(), buffer_.data(), length, spanStart_);
    writtenEnd_ = spanStart_ + put;
    values_.clear();
    return put == length;
  }

  // Writes the kept original bytes of every value below writtenEnd_,
  // adjacent values together.
  bool PutBack() {
    size_t kept = 0;       // index into originals_ of the next value's bytes
    uint64_t runStart = 0;  // the group of adjacent values being collected
    size_t runFrom = 0, runLength = 0;
    bool ok = true;
    auto flush = [&] {
      if (runLength == 0) return;
      if (WriteAll(file_->reader.Descriptor(), originals_.data() + runFrom, runLength, runStart) != runLength) {
        ok = false;
      }
      runLength = 0;
    };
    file_->pending.ForEachValue([&](uint64_t pos, unsigned width) {
      if (pos >= writtenEnd_ || kept >= originals_.size()) return false;
      const size_t length = static_cast<size_t>(std::min<uint64_t>(width, writtenEnd_ - pos));
      if (runLength == 0 || runStart + runLength != pos) {
        flush();
        runStart = pos;
        runFrom = kept;
      }
      runLength += length;
      kept += width;
      return true;
    });
    flush();
    return ok;
  }

  FlipFile* file_;
  uint64_t markAt_;
  uint16_t newMark_;
  // The values of the span being gathered: offset in the span times 2, plus
  // 1 for a 4-byte value.
  std::vector<uint32_t> values_;
  uint64_t spanStart_ = 0;
  uint64_t spanEnd_ = 0;
  uint64_t writtenEnd_ = 0;  // the file is changed below this offset at most
  std::vector<unsigned char> buffer_;
  std::vector<unsigned char> originals_;  // the bytes of every value written, in file order
};

}  // namespace

CommitResult CommitReversals(FlipFile* file, uint64_t markAt, uint16_t newMark) {
  return Committer(file, markAt, newMark).Run();
}

}  // namespace flip
