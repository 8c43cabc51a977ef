#include "reverse/plan/conversion_limits.h"

#include "common/sub_directories.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/tiff_tags.h"
#include "common/tiff_types.h"
#include "common/entry_layout.h"
#include "common/output.h"

namespace flip {
namespace {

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
    if (AnyAbove8(chunk, got, width, dl->dlOrder)) return {true, at};
    at += got;
    bytes -= got;
    if (got < want) break;  // values past the end of the file do not count
  }
  return {false, at};
}

// The end of the part of [at, end) that lies in the file: from the file's
// size where it is known, else found by reading.
uint64_t HeldEnd(PageCache* file, uint64_t at, uint64_t end) {
  if (file->SizeKnown()) return std::clamp(file->Size(), at, end);
  unsigned char probe[4096];
  while (at < end) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(end - at, sizeof probe));
    const size_t got = file->ReadAt(at, probe, want);
    at += got;
    if (got < want) break;
  }
  return at;
}

// The grid of values of `width` bytes that starts at `at`, as an index of
// ConversionLimits::clean_.
size_t Grid(uint64_t at, unsigned width) {
  return width == 2 ? static_cast<size_t>(at % 2) : 2 + static_cast<size_t>(at % 4);
}

}  // namespace

bool AnyAbove8(const unsigned char* bytes, size_t n, unsigned width, uint16_t order) {
  // 0xFF in each byte that is the least significant of its value; the
  // values start at bytes[0], and 8 is a multiple of every width.
  unsigned char lowLanes[8];
  for (unsigned i = 0; i < 8; ++i) {
    const unsigned inValue = i % width;
    lowLanes[i] = inValue == (order == MOTOROLATIFF ? width - 1 : 0) ? 0xFF : 0;
  }
  uint64_t low;
  std::memcpy(&low, lowLanes, 8);
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full, kPlus = 0x7777777777777777ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    if ((word & ~low) != 0) return true;
    // Bit 7 of a byte ends up set when the byte is above 8: adding 0x77 to
    // its low 7 bits carries into bit 7 from 9 on, and never beyond it.
    if ((((word & kLow7) + kPlus) | word) & kHigh & low) return true;
  }
  for (; i + width <= n; i += width) {
    if (ValueAt(bytes + i, width, order) > 8) return true;
  }
  return false;
}

void ConversionLimits::Examine(const DataLoc* dl, uint32_t pos, const TiffEntry& entry) {
  if (finding_ != Finding::kNone) return;
  if (IsDirectoryTag(entry.tag)) {
    finding_ = Finding::kOutsideDirectory;
    tag_ = entry.tag;
    return;
  }
  switch (entry.tag) {
    case tags::kBitsPerSample:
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
  const bool inField = kClassicLayout.ValuesInField(static_cast<uint32_t>(entry.length * width));
  const uint64_t at = Absolute(inField ? kClassicLayout.FieldPos(pos) : entry.val);
  const uint64_t bytes = static_cast<uint64_t>(entry.length) * width;
  if (width == 1) {
    // Only the bytes in the file count. A BYTE range, unlike a reversed
    // run, may reach past the end of the file: it is cut there.
    sampleBytes_.Add(at, HeldEnd(dl->dlFile, at, at + bytes));
    return false;
  }
  return Above8(dl, at, bytes, width);
}

bool ConversionLimits::Above8(const DataLoc* dl, uint64_t at, uint64_t bytes, unsigned width) {
  Ranges& clean = clean_[Grid(at, width)];
  const uint64_t end = at + bytes;
  uint64_t pos = at;
  while (pos < end) {
    uint64_t next;
    const uint64_t covered = clean.CoveredFrom(pos, &next);
    if (covered > pos) {
      pos = covered;  // known clean up to there; a range ends on the grid or at the file's end
      continue;
    }
    const uint64_t stop = std::min(end, next);
    const Scan scan = ScanValues(dl, pos, stop - pos, width);
    if (scan.above) return true;
    if (bytes >= kRememberedBytes) clean.Add(pos, scan.reached);
    if (scan.reached < stop) break;  // the file ends here
    pos = stop;
  }
  return false;
}

uint64_t ConversionLimits::Ranges::CoveredFrom(uint64_t pos, uint64_t* next) const {
  auto after = ranges_.upper_bound(pos);
  *next = after == ranges_.end() ? UINT64_MAX : after->first;
  if (after != ranges_.begin() && std::prev(after)->second > pos) return std::prev(after)->second;
  return pos;
}

void ConversionLimits::Ranges::Add(uint64_t start, uint64_t end) {
  if (start >= end) return;
  // Join the ranges that touch or overlap [start, end) into one.
  auto first = ranges_.upper_bound(start);
  if (first != ranges_.begin() && std::prev(first)->second >= start) --first;
  auto last = first;
  while (last != ranges_.end() && last->first <= end) {
    start = std::min(start, last->first);
    end = std::max(end, last->second);
    ++last;
  }
  ranges_.erase(first, last);
  ranges_.emplace(start, end);
}

bool ConversionLimits::Refuse(const DataLoc* dl, const PendingReversals& pending) {
  // Each sample run is widened to the reversed values it touches; runs come
  // in file order, so what an earlier one read need not be read again.
  bool wide = false;
  uint64_t readTo = 0;
  sampleBytes_.ForEachRun([&](uint64_t start, uint64_t end) {
    pending.Widen(&start, &end);
    start = std::max(start, readTo);
    if (start < end) {
      const Scan scan = ScanValues(dl, start, end - start, 1);
      wide = scan.above;
      readTo = end;
    }
    return !wide;
  });
  if (wide) {
    Out().Text("can't convert: samples wider than 8 bits\n");
    return true;
  }
  switch (finding_) {
    case Finding::kWideSamples:
      Out().Text("can't convert: samples wider than 8 bits\n");
      return true;
    case Finding::kOutsideDirectory:
      Out().Printf("can't convert: tag %u points to a directory outside the chain\n", static_cast<unsigned>(tag_));
      return true;
    case Finding::kNone:
      break;
  }
  return false;
}

}  // namespace flip
