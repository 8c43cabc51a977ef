#pragma once
// Where things lie in a directory, in one place for every reader and writer
// of either program: the width of the entry count, the size of an entry,
// where in an entry its count and its value field are and how wide the
// field is, and the width of the next directory's position. A classic TIFF
// file's layout and the BigTIFF layout are below.

#include <cstdint>

struct EntryLayout {
  uint32_t countBytes;  // the directory's count of entries
  uint32_t entryBytes;  // one entry: tag, type, count, value field
  uint32_t lengthAt;    // the entry's count of values, from the entry's start
  uint32_t fieldAt;     // the value field, from the entry's start
  uint32_t fieldBytes;  // the value field's width
  uint32_t nextBytes;   // the position of the next directory

  // Values that take `total` bytes lie in the value field itself, starting
  // at its first byte; more than that, and the field holds their position.
  constexpr bool ValuesInField(uint64_t total) const { return total <= fieldBytes; }

  // Positions relative to the header, formed in 32 bits as the classic
  // format's positions are.
  constexpr uint32_t FirstEntry(uint32_t dirPos) const { return dirPos + countBytes; }
  constexpr uint32_t LengthPos(uint32_t entryPos) const { return entryPos + lengthAt; }
  constexpr uint32_t FieldPos(uint32_t entryPos) const { return entryPos + fieldAt; }

  // The same in 64 bits, for walks that take either layout.
  constexpr uint64_t FirstEntry64(uint64_t dirPos) const { return dirPos + countBytes; }
  constexpr uint64_t EntryPos64(uint64_t dirPos, uint64_t index) const {
    return dirPos + countBytes + index * entryBytes;
  }
  constexpr uint64_t NextPos64(uint64_t dirPos, uint64_t entries) const { return EntryPos64(dirPos, entries); }
  constexpr uint64_t LengthPos64(uint64_t entryPos) const { return entryPos + lengthAt; }
  constexpr uint64_t FieldPos64(uint64_t entryPos) const { return entryPos + fieldAt; }
  // Bytes of the count of values: 4 in a classic entry, 8 in a BigTIFF one.
  constexpr uint32_t LengthBytes() const { return fieldAt - lengthAt; }
};

// tag(2) type(2) count(4) value field(4); a 2-byte entry count and a 4-byte
// next-directory position.
inline constexpr EntryLayout kClassicLayout{2, 12, 4, 8, 4, 4};

// BigTIFF (version 43): tag(2) type(2) count(8) value field(8); an 8-byte
// entry count and an 8-byte next-directory position.
inline constexpr EntryLayout kBigTiffLayout{8, 20, 4, 12, 8, 8};

// True for the BigTIFF layout: the only one with an 8-byte value field.
inline constexpr bool IsBigTiff(const EntryLayout& layout) { return layout.fieldBytes == kBigTiffLayout.fieldBytes; }

// A BigTIFF header: mark(2) version(2) = 43, offset size(2) = 8,
// reserved(2) = 0, first directory(8).
inline constexpr int kBigTiffVersion = 43;
inline constexpr int kBigTiffOffsetSize = 8;
inline constexpr uint32_t kBigTiffHeaderBytes = 16;
