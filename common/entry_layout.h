#pragma once
// Where things lie in a directory, in one place for every reader and writer
// of either program: the width of the entry count, the size of an entry,
// where in an entry its count and its value field are and how wide the
// field is, and the width of the next directory's position. A classic TIFF
// file's layout is below; a wider one plugs in here.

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
};

// tag(2) type(2) count(4) value field(4); a 2-byte entry count and a 4-byte
// next-directory position.
inline constexpr EntryLayout kClassicLayout{2, 12, 4, 8, 4, 4};
