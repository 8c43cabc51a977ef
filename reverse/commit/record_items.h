#pragma once
// The items of one extent of a journal record (reverse/commit/journal_format.h)
// and what they do to a sector: the one description of a batch that the
// conversion writes it by and a recovery turns it back by.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "reverse/commit/journal_format.h"

namespace flip {

// One extent as a record holds it, its items checked against the rules of
// the format (ReadExtent).
struct ExtentItems {
  uint64_t start = 0, length = 0;
  const unsigned char* checksums = nullptr;  // one word per sector
  const unsigned char* images = nullptr;     // image items, sorted
  size_t imageCount = 0;
  const unsigned char* rest = nullptr;  // states and saved items, in order
  size_t restBytes = 0;

  uint64_t Checksum(uint64_t sector) const { return journal::Load(checksums + 8 * sector); }
};

// A saved item: bytes that cross a sector's edge, or that are set outright
// (unit 0), as they were before the conversion.
struct SavedBytes {
  uint64_t offset, length, unit;
  const unsigned char* original;
};

// Goes through an extent's sectors in order and hands out, for each, its
// states item and the saved items that touch it.
class SectorCursor {
 public:
  explicit SectorCursor(const ExtentItems& extent) : extent_(extent) {}

  // The states of the sector that starts at sectorStart, or nullptr when it
  // holds no recorded value. Sectors are asked for in order.
  const uint8_t* StatesOf(uint64_t sectorStart);

  // Calls f(saved) for each saved item with a byte in [from, to); ranges
  // are asked for in order.
  template <class F>
  void ForEachSaved(uint64_t from, uint64_t to, F&& f);

 private:
  uint64_t KindAt(size_t at) const { return journal::Load(extent_.rest + at); }
  // Where the item after the one at `at` begins.
  size_t NextItem(size_t at) const;

  const ExtentItems& extent_;
  size_t states_ = 0;  // where to look for the next states item
  size_t saved_ = 0;   // the first item that may still touch a range
};

// Reverses, in the sector's bytes (bytes[0, n) lie at sectorStart), every
// recorded value its states give (states may be nullptr) and every sample
// of the extent's image items from `*image` on that lies wholly in it.
// Values and samples across the sector's edges are not reversed: saved
// items set them. *image is advanced past the items that end before it.
void ReverseWithinSector(unsigned char* bytes, uint64_t sectorStart, size_t n, const uint8_t* states,
                         const ExtentItems& extent, size_t* image);

// Copies the part of [offset, offset + length) that lies in the sector.
void PasteIntoSector(unsigned char* bytes, uint64_t sectorStart, size_t n, uint64_t offset, const unsigned char* piece,
                     uint64_t length);

// What a saved value or sample holds once converted: its bytes reversed in
// units of its unit. (Bytes set outright have their new bytes elsewhere.)
void ConvertedBytes(const SavedBytes& saved, unsigned char* out);

// Turns the sectors [from, to) of an extent from their old bytes to their
// new ones (bytes[0] is the byte at `from`), as the conversion writes them:
// what lies wholly in each sector is reversed, and each saved item's part
// in it set to its new bytes: a value or sample reversed whole, or for
// bytes set outright newBytes(offset). Sectors are given in order, with
// the same cursor and image position for the whole extent. False when
// newBytes has none.
template <class NewBytes>
bool ConvertSectors(const ExtentItems& extent, SectorCursor* cursor, size_t* image, unsigned char* bytes,
                    uint64_t from, uint64_t to, NewBytes&& newBytes) {
  bool ok = true;
  for (uint64_t sectorStart = from; sectorStart < to; sectorStart += journal::kSectorBytes) {
    const auto n = static_cast<size_t>(std::min<uint64_t>(journal::kSectorBytes, to - sectorStart));
    unsigned char* const sector = bytes + (sectorStart - from);
    ReverseWithinSector(sector, sectorStart, n, cursor->StatesOf(sectorStart), extent, image);
    cursor->ForEachSaved(sectorStart, sectorStart + n, [&](const SavedBytes& saved) {
      unsigned char converted[8];
      const unsigned char* now = converted;
      if (saved.unit != 0) {
        ConvertedBytes(saved, converted);
      } else if ((now = newBytes(saved.offset)) == nullptr) {
        ok = false;
        return;
      }
      PasteIntoSector(sector, sectorStart, n, saved.offset, now, saved.length);
    });
  }
  return ok;
}

// Checks one extent and its items, at `at` of a record's payload with
// `bytes` left, against the rules of the format: whole sectors within the
// file's old length from lastEnd on, each kind of item where it belongs
// and in order. Sets *used to the bytes they take. False when a rule is
// broken.
bool ReadExtent(const unsigned char* at, size_t bytes, uint64_t fileLength, uint64_t lastEnd, ExtentItems* extent,
                size_t* used);

// Checks a record's payload and calls visit(extent) for each extent, in
// order, once it is checked; *lastEnd (the end of the extents of the
// records before) is updated. False at the first rule broken.
template <class Visit>
bool ReadExtents(const unsigned char* payload, size_t bytes, uint64_t fileLength, uint64_t* lastEnd, Visit&& visit) {
  if (bytes == 0) return false;  // a record describes something
  for (size_t at = 0; at < bytes;) {
    ExtentItems extent;
    size_t used = 0;
    if (!ReadExtent(payload + at, bytes - at, fileLength, *lastEnd, &extent, &used)) return false;
    *lastEnd = extent.start + extent.length;
    visit(extent);
    at += used;
  }
  return true;
}

template <class F>
void SectorCursor::ForEachSaved(uint64_t from, uint64_t to, F&& f) {
  // Items come in order of where they lie (a states item at its sector's
  // start, a saved item at its offset), and saved items are at most a few
  // sectors long: what ends before `from` is passed for good.
  for (size_t at = saved_; at < extent_.restBytes; at = NextItem(at)) {
    const unsigned char* item = extent_.rest + at;
    const uint64_t offset = journal::Load(item + 8);
    if (offset >= to) break;
    const bool saved = KindAt(at) == journal::kSavedItem;
    const uint64_t length = saved ? journal::Load(item + 16) : 0;
    if (!saved || offset + length <= from) {
      if (at == saved_) saved_ = NextItem(at);
      continue;
    }
    f(SavedBytes{offset, length, journal::Load(item + 24), item + journal::kSavedItemBytes});
  }
}

}  // namespace flip
