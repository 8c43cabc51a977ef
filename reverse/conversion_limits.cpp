#include "reverse/conversion_limits.h"

#include <algorithm>
#include <iterator>

#include "common/tiff_types.h"
#include "reverse/flip_output.h"

namespace flip {
namespace {

constexpr uint16_t kBitsPerSample = 258;
// Tags whose value is the offset of a directory that is not in the chain.
constexpr uint16_t kSubIfds = 330;
constexpr uint16_t kExifIfd = 34665;
constexpr uint16_t kGpsIfd = 34853;
constexpr uint16_t kInteroperabilityIfd = 40965;

uint32_t Decode(const unsigned char* at, unsigned width, uint16_t order) {
  uint32_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    const unsigned b = order == MOTOROLATIFF ? i : width - 1 - i;  // most significant first
    value = value << 8 | at[b];
  }
  return value;
}

struct Scan {
  bool above;        // a value above 8 was found
  uint64_t reached;  // where the scan stopped: the end asked for, or the file's end
};

// Reads the values of `width` bytes in [at, at + bytes) in the file's old
// order, up to the end of the file, and looks for one above 8.
Scan ScanValues(const DataLoc* dl, uint64_t at, uint64_t bytes, unsigned width) {
  unsigned char chunk[4096];  // a multiple of every width
  while (bytes > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(bytes, sizeof chunk));
    const size_t got = dl->dlFile->ReadAt(at, chunk, want);
    for (size_t i = 0; i + width <= got; i += width) {
      if (Decode(chunk + i, width, dl->dlOrder) > 8) return {true, at + i};
    }
    at += got;
    bytes -= got;
    if (got < want) break;  // values past the end of the file do not count
  }
  return {false, at};
}

}  // namespace

void ConversionLimits::Examine(const DataLoc* dl, uint32_t pos, const TiffEntry& entry) {
  if (finding_ != Finding::kNone) return;
  switch (entry.tag) {
    case kSubIfds:
    case kExifIfd:
    case kGpsIfd:
    case kInteroperabilityIfd:
      finding_ = Finding::kOutsideDirectory;
      tag_ = entry.tag;
      return;
    case kBitsPerSample:
      if (WideSamples(dl, pos, entry)) finding_ = Finding::kWideSamples;
      return;
    default:
      return;
  }
}

bool ConversionLimits::WideSamples(const DataLoc* dl, uint32_t pos, const TiffEntry& entry) {
  unsigned width;
  switch (entry.type) {
    case BYTE: width = 1; break;
    case SHORT: width = 2; break;
    case LONG: width = 4; break;
    default: return false;
  }
  // Where the values lie follows the same 32-bit rule as their reversal.
  const bool inField = entry.length * width <= 4;
  const uint64_t at = Absolute(inField ? pos + 8 : entry.val);
  const uint64_t bytes = static_cast<uint64_t>(entry.length) * width;
  if (width == 1) {
    if (bytes != 0 && (byteRanges_.empty() || byteRanges_.back() != std::make_pair(at, at + bytes))) {
      byteRanges_.emplace_back(at, at + bytes);
    }
    return false;
  }
  return ScanValues(dl, at, bytes, width).above;
}

bool ConversionLimits::ByteAbove8(const DataLoc* dl, uint64_t at, uint64_t bytes) {
  const uint64_t end = at + bytes;
  uint64_t pos = at;
  while (pos < end) {
    auto next = clean_.upper_bound(pos);
    if (next != clean_.begin() && std::prev(next)->second > pos) {
      pos = std::prev(next)->second;  // known clean up to there
      continue;
    }
    const uint64_t stop = next == clean_.end() ? end : std::min(end, next->first);
    const Scan scan = ScanValues(dl, pos, stop - pos, 1);
    if (scan.above) return true;
    AddClean(pos, scan.reached);
    if (scan.reached < stop) break;  // the file ends here
    pos = stop;
  }
  return false;
}

void ConversionLimits::AddClean(uint64_t start, uint64_t end) {
  if (start >= end) return;
  // Join the ranges that touch or overlap [start, end) into one.
  auto first = clean_.upper_bound(start);
  if (first != clean_.begin() && std::prev(first)->second >= start) --first;
  auto last = first;
  while (last != clean_.end() && last->first <= end) {
    start = std::min(start, last->first);
    end = std::max(end, last->second);
    ++last;
  }
  clean_.erase(first, last);
  clean_.emplace(start, end);
}

bool ConversionLimits::Refuse(const DataLoc* dl, const PendingReversals& pending) {
  for (auto [start, end] : byteRanges_) {
    pending.Widen(&start, &end);
    if (ByteAbove8(dl, start, end - start)) {
      PutText("can't convert: samples wider than 8 bits\n");
      return true;
    }
  }
  switch (finding_) {
    case Finding::kWideSamples:
      PutText("can't convert: samples wider than 8 bits\n");
      return true;
    case Finding::kOutsideDirectory:
      PutFormat("can't convert: tag %u points to a directory outside the chain\n", static_cast<unsigned>(tag_));
      return true;
    case Finding::kNone:
      break;
  }
  return false;
}

}  // namespace flip
