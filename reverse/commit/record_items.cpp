#include "reverse/commit/record_items.h"

#include <algorithm>
#include <cstring>

#include "common/byte_swap.h"
#include "reverse/plan/pending_reversals.h"

namespace flip {

using namespace journal;

size_t SectorCursor::NextItem(size_t at) const {
  switch (KindAt(at)) {
    case kStatesItem: return at + kStatesItemBytes;
    default: return at + kSavedItemBytes + Pad8(Load(extent_.rest + at + 16));  // checked by ReadExtent
  }
}

const uint8_t* SectorCursor::StatesOf(uint64_t sectorStart) {
  for (; states_ < extent_.restBytes; states_ = NextItem(states_)) {
    if (KindAt(states_) != kStatesItem) continue;
    const uint64_t sector = Load(extent_.rest + states_ + 8);
    if (sector > sectorStart) return nullptr;
    if (sector == sectorStart) return extent_.rest + states_ + 16;
  }
  return nullptr;
}

void ReverseWithinSector(unsigned char* bytes, uint64_t sectorStart, size_t n, const uint8_t* states,
                         const ExtentItems& extent, size_t* image) {
  if (states != nullptr) ReverseByStates(states, bytes, n);
  const uint64_t sectorEnd = sectorStart + n;
  for (size_t i = *image; i < extent.imageCount; ++i) {
    const unsigned char* item = extent.images + i * kImageItemBytes;
    const uint64_t start = Load(item + 8), end = start + Load(item + 16), unit = Load(item + 24);
    if (start >= sectorEnd) break;
    if (end <= sectorStart) {
      if (i == *image) ++*image;
      continue;
    }
    // The samples wholly within the sector: from the first that starts in
    // it to the last that ends in it.
    const uint64_t first = start >= sectorStart ? start : start + (sectorStart - start + unit - 1) / unit * unit;
    const uint64_t stop = std::min(end, sectorEnd);
    if (first < stop && stop - first >= unit) {
      ReverseUnits(bytes + (first - sectorStart), (stop - first) / unit * unit, static_cast<unsigned>(unit));
    }
  }
}

void PasteIntoSector(unsigned char* bytes, uint64_t sectorStart, size_t n, uint64_t offset, const unsigned char* piece,
                     uint64_t length) {
  const uint64_t from = std::max(offset, sectorStart), to = std::min(offset + length, sectorStart + n);
  if (from < to) std::memcpy(bytes + (from - sectorStart), piece + (from - offset), to - from);
}

void ConvertedBytes(const SavedBytes& saved, unsigned char* out) {
  std::memcpy(out, saved.original, saved.length);
  ReverseUnits(out, saved.length, static_cast<unsigned>(saved.unit));
}

bool ReadExtent(const unsigned char* at, size_t bytes, uint64_t fileLength, uint64_t lastEnd, ExtentItems* extent,
                size_t* used) {
  if (bytes < kExtentItemBytes || Load(at) != kExtentItem) return false;
  extent->start = Load(at + 8);
  extent->length = Load(at + 16);
  const uint64_t start = extent->start, length = extent->length;
  // Whole sectors after the extents before, inside the file's old length;
  // only the file's end cuts a sector short.
  if (start % kSectorBytes != 0 || start < lastEnd || start > fileLength || length == 0 ||
      length > fileLength - start || length > limits::kCommitBatchBytes ||
      (length % kSectorBytes != 0 && start + length != fileLength)) {
    return false;
  }
  const uint64_t sectors = SectorsIn(length);
  size_t pos = kExtentItemBytes;
  if ((bytes - pos) / 8 < sectors) return false;
  extent->checksums = at + pos;
  pos += sectors * 8;
  const uint64_t end = start + length;

  // Image items: whole samples inside the extent, sorted, apart.
  extent->images = at + pos;
  extent->imageCount = 0;
  for (uint64_t previousEnd = start; bytes - pos >= kImageItemBytes && Load(at + pos) == kImageItem;
       pos += kImageItemBytes, ++extent->imageCount) {
    const uint64_t first = Load(at + pos + 8), count = Load(at + pos + 16), unit = Load(at + pos + 24);
    if (unit < 2 || unit > 8 || first < previousEnd || first > end || count == 0 || count > end - first ||
        count % unit != 0) {
      return false;
    }
    previousEnd = first + count;
  }

  // States and saved items up to the next extent, in order of where they
  // lie: a states item at its sector's start, a saved item at its offset.
  extent->rest = at + pos;
  uint64_t nextSector = start, lastAt = 0;
  while (pos < bytes && Load(at + pos) != kExtentItem) {
    const uint64_t kind = Load(at + pos);
    if (kind == kStatesItem) {
      if (bytes - pos < kStatesItemBytes) return false;
      const uint64_t sector = Load(at + pos + 8);
      if (sector < nextSector || sector < lastAt || sector >= end || sector % kSectorBytes != 0) return false;
      nextSector = sector + kSectorBytes;
      lastAt = sector;
      pos += kStatesItemBytes;
    } else if (kind == kSavedItem) {
      if (bytes - pos < kSavedItemBytes) return false;
      const uint64_t offset = Load(at + pos + 8), length = Load(at + pos + 16), unit = Load(at + pos + 24);
      // A value or sample is one unit long; bytes set outright at most an
      // extra write's worth. Each touches the extent and lies in the file.
      const bool unitOk = unit == 0 ? length <= limits::kMaxExtraWriteBytes : unit >= 2 && unit <= 8 && length == unit;
      if (!unitOk || length == 0 || offset < lastAt || offset >= end || offset > fileLength ||
          length > fileLength - offset || offset + length <= start || (bytes - pos - kSavedItemBytes) < Pad8(length)) {
        return false;
      }
      lastAt = offset;
      pos += kSavedItemBytes + Pad8(length);
    } else {
      return false;
    }
  }
  extent->restBytes = static_cast<size_t>(at + pos - extent->rest);
  *used = pos;
  return true;
}

}  // namespace flip
