#pragma once
// The layout of a conversion's journal, FILE.ifdflip-journal, and the
// checksum of a sector. Every number is an unsigned 64-bit little-endian
// word.
//
// What the journal keeps is what it takes to put the original back, no
// more. The conversion is made of reversals (each value or sample read the
// other way round: its own inverse) and a few bytes set outright (the new
// byte-order mark, extra bytes a conversion may write). So for every
// 512-byte sector it changes, the journal keeps a checksum of the sector as
// it was and which of its bytes are reversed, in what units. After a crash
// each sector holds either its old or its new bytes (a disk writes a sector
// whole); the checksum tells which, and a sector found converted is turned
// back by reversing it again. The only bytes kept as they are: those of a
// value or sample that crosses a sector's edge (its two parts may be in
// different states) and those set outright.
//
//   header   "ifdflip journal\n", format (4), the file's device and inode,
//            its length before the conversion, a checksum of those 48 bytes,
//            zeros to the end of the first sector
//   records  one for each batch of the conversion, in file order, each
//            beginning on a sector's boundary:
//              kind "batch", sequence number from 1, payload length P,
//              P bytes of items, a checksum of the record chained to the
//              checksum before it (the header's for the first record),
//              zeros to the end of its last sector
//   items    extent  kind 1, start, length (whole sectors but at the
//                    file's end), then one checksum per sector: the bytes
//                    written in one write; the items after it, up to the
//                    next extent, describe it
//            image   kind 2, start, length, unit: samples of `unit` bytes
//                    from start on, each reversed (whole samples inside
//                    the extent, sorted)
//            states  kind 3, sector start, 128 bytes: 2 bits for each byte
//                    of the sector, as reverse/pending_reversals.h keeps
//                    them (which bytes begin a value of which width)
//            saved   kind 4, offset, length, unit, then the original bytes
//                    padded to whole words: unit 0 for bytes set outright,
//                    else one value or sample of `unit` bytes that crosses
//                    a sector's edge; in order of offset
//
// A record is written and synced before the bytes it describes are
// written, so a record cut short or failing its checksum was never
// complete, and nothing it describes was written: reading stops there.
//
// Whole sectors let a record go to the disk without a copy into the
// system's cache: it is read back only after a crash. Format 3, written by
// earlier versions, is the same without the zeros: the first record right
// after the header's 56 bytes, each record right after the one before. A
// journal of either format is put back.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/limits.h"

namespace flip::journal {

inline constexpr char kMagic[16] = {'i', 'f', 'd', 'f', 'l', 'i', 'p', ' ', 'j', 'o', 'u', 'r', 'n', 'a', 'l', '\n'};
inline constexpr uint64_t kFormat = 4;
inline constexpr uint64_t kUnpaddedFormat = 3;
inline constexpr size_t kHeaderBytes = 56;
inline constexpr size_t kHeaderSummed = 48;

inline constexpr uint64_t kRecordKind = 0x6863746162ull;  // "batch"
inline constexpr size_t kRecordHeadBytes = 24;            // kind, sequence, payload length
inline constexpr size_t kRecordTailBytes = 8;             // checksum

inline constexpr uint64_t kSectorBytes = limits::kSectorBytes;
inline constexpr size_t kStateBytes = kSectorBytes / 4;

enum ItemKind : uint64_t { kExtentItem = 1, kImageItem = 2, kStatesItem = 3, kSavedItem = 4 };
inline constexpr size_t kExtentItemBytes = 24;  // before its checksums
inline constexpr size_t kImageItemBytes = 32;
inline constexpr size_t kStatesItemBytes = 16 + kStateBytes;
inline constexpr size_t kSavedItemBytes = 32;  // before its bytes

// Room in a record beyond its budget: the few items a batch takes on once
// its extent's sectors are chosen (the changes within its last sector).
inline constexpr size_t kRecordSlackBytes = 32 << 10;
// The most a record of either writer takes; a journal's tail past its last
// whole record is never longer than this (a record whose write was cut).
inline constexpr size_t kMaxRecordBytes =
    kRecordHeadBytes + limits::kJournalRecordBytes + kRecordSlackBytes + kRecordTailBytes;

inline constexpr uint64_t Pad8(uint64_t n) { return (n + 7) / 8 * 8; }
inline constexpr uint64_t SectorsIn(uint64_t length) { return (length + kSectorBytes - 1) / kSectorBytes; }
inline constexpr uint64_t PadToSector(uint64_t n) { return SectorsIn(n) * kSectorBytes; }

// Where a journal's records begin, and what each takes of it, a record of
// `bytes` (head, payload and checksum): by its format.
inline constexpr uint64_t RecordsStart(uint64_t format) {
  return format == kUnpaddedFormat ? kHeaderBytes : kSectorBytes;
}
inline constexpr uint64_t RecordSpan(uint64_t format, uint64_t bytes) {
  return format == kUnpaddedFormat ? bytes : PadToSector(bytes);
}
// The longest stretch a record cut short may leave at a journal's end.
inline constexpr uint64_t MaxRecordSpan(uint64_t format) { return RecordSpan(format, kMaxRecordBytes); }

inline uint64_t Load(const unsigned char* at) {
  uint64_t value;
  std::memcpy(&value, at, 8);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

inline void Store(unsigned char* at, uint64_t value) {
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  std::memcpy(at, &value, 8);
}

// A checksum of a sector's bytes (n at most kSectorBytes): what tells its
// old bytes from its new ones. Four words are mixed side by side, so that
// summing a gigabyte costs little beside reading it; any change of order
// within a word changes the word, and so the sum.
inline uint64_t SectorChecksum(const unsigned char* bytes, size_t n) {
  constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
  uint64_t lanes[4] = {0x6A09E667F3BCC908ull, 0xBB67AE8584CAA73Bull, 0x3C6EF372FE94F82Bull, 0xA54FF53A5F1D36F1ull};
  auto mix = [&](const unsigned char* at) {
    for (int k = 0; k < 4; ++k) {
      lanes[k] = (lanes[k] ^ Load(at + 8 * k)) * kMultiplier;
      lanes[k] ^= lanes[k] >> 31;
    }
  };
  size_t i = 0;
  for (; i + 32 <= n; i += 32) mix(bytes + i);
  if (i < n) {
    unsigned char tail[32] = {};
    std::memcpy(tail, bytes + i, n - i);
    mix(tail);
  }
  uint64_t sum = n;
  for (uint64_t lane : lanes) {
    sum = (sum ^ lane) * kMultiplier;
    sum ^= sum >> 29;
  }
  return sum;
}

}  // namespace flip::journal
