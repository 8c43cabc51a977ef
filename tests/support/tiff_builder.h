#pragma once
// Builds TIFF files byte by byte in either byte order, so that each test case
// is a few lines: prefix bytes, a header, directories at chosen offsets and
// entries whose values go inline or to a chosen offset.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testing_tiff {

enum class Order { kLittle, kBig };

struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint64_t> elements;  // RATIONAL: numerator, denominator, ...
  uint32_t valueOffset = 0;        // where values that do not fit the field go
  bool rawField = false;           // write `field` as the value field, nothing else
  uint64_t field = 0;
};

// Width in the file of one element as given in Entry::elements.
// Type 6 is a 16-bit value here, as the default dump reads it; in --full
// files it is SBYTE and is written with Bytes().
inline unsigned ElementWidth(uint16_t type) {
  switch (type) {
    case 3: case 6: case 8: return 2;
    case 4: case 5: case 0x8000: case 9: case 10: case 11: case 13: return 4;  // a (S)RATIONAL is two elements
    case 12: case 16: case 17: case 18: return 8;  // DOUBLE, LONG8, SLONG8, IFD8
    default: return 1;
  }
}

// An entry whose values are written from `elements`; the count follows from
// them (half of them for RATIONAL). Values over 4 bytes go to `at`.
inline Entry E(uint16_t tag, uint16_t type, std::vector<uint64_t> elements, uint32_t at = 0) {
  Entry e;
  e.tag = tag;
  e.type = type;
  e.count = static_cast<uint32_t>(type == 5 || type == 10 ? elements.size() / 2 : elements.size());
  e.elements = std::move(elements);
  e.valueOffset = at;
  return e;
}

// An entry written as given: tag, type, count and a value field (a number
// of the field's width in the file's byte order), with no values written
// anywhere.
inline Entry Raw(uint16_t tag, uint16_t type, uint32_t count, uint64_t field) {
  Entry e;
  e.tag = tag;
  e.type = type;
  e.count = count;
  e.rawField = true;
  e.field = field;
  return e;
}

class TiffBuilder {
 public:
  explicit TiffBuilder(Order order, std::vector<uint8_t> prefix = {})
      : order_(order), prefix_(std::move(prefix)) {}

  // The 8-byte header; a mark of 0 writes the file's own.
  TiffBuilder& Header(uint32_t ifdOffset, uint16_t version = 42, uint16_t mark = 0) {
    if (mark == 0) mark = order_ == Order::kLittle ? 0x4949 : 0x4D4D;
    Put(0, mark, 2, /*asIs=*/true);
    U16(2, version);
    return U32(4, ifdOffset);
  }

  TiffBuilder& U16(uint32_t pos, uint64_t v) { return Put(pos, v, 2); }
  // A number of 1 to 8 bytes in the file's byte order, as a sample is.
  TiffBuilder& Number(uint32_t pos, uint64_t v, unsigned width) { return Put(pos, v, width); }
  TiffBuilder& U32(uint32_t pos, uint64_t v) { return Put(pos, v, 4); }
  TiffBuilder& Bytes(uint32_t pos, std::initializer_list<uint8_t> bytes) {
    return Bytes(pos, std::vector<uint8_t>(bytes));
  }
  TiffBuilder& Bytes(uint32_t pos, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) Byte(pos + static_cast<uint32_t>(i)) = bytes[i];
    return *this;
  }
  TiffBuilder& Text(uint32_t pos, const std::string& text) {
    return Bytes(pos, std::vector<uint8_t>(text.begin(), text.end()));
  }

  // A directory: count, entries, next-directory offset.
  TiffBuilder& Ifd(uint32_t offset, const std::vector<Entry>& entries, uint32_t next) {
    U16(offset, entries.size());
    uint32_t pos = offset + 2;
    for (const Entry& e : entries) {
      WriteEntry(pos, e);
      pos += 12;
    }
    return U32(pos, next);
  }

  // A BigTIFF header (version 43): offset size, reserved word and the
  // 8-byte position of the first directory.
  TiffBuilder& BigHeader(uint64_t ifdOffset, uint16_t offsetSize = 8, uint16_t reserved = 0) {
    Header(0, 43);
    U16(4, offsetSize).U16(6, reserved);
    return Put(8, ifdOffset, 8);
  }

  // A BigTIFF directory: 8-byte count, 20-byte entries whose values go in
  // their 8-byte field when they fit, 8-byte next-directory position.
  TiffBuilder& BigIfd(uint32_t offset, const std::vector<Entry>& entries, uint64_t next) {
    Put(offset, entries.size(), 8);
    uint32_t pos = offset + 8;
    for (const Entry& e : entries) {
      WriteEntry(pos, e, 8);
      pos += 20;
    }
    return Put(pos, next, 8);
  }

  // Adds `base` to every position of values written out of their field:
  // a block built here can then be placed at `base` in a large (sparse) file.
  TiffBuilder& PositionBase(uint64_t base) {
    base_ = base;
    return *this;
  }

  // Grows the file with zeros to at least `size` bytes after the prefix.
  TiffBuilder& PadTo(uint32_t size) {
    if (body_.size() < size) body_.resize(size, 0);
    return *this;
  }

  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> all(prefix_);
    all.insert(all.end(), body_.begin(), body_.end());
    return all;
  }

 private:
  uint8_t& Byte(uint32_t pos) {
    if (body_.size() <= pos) body_.resize(pos + 1, 0);
    return body_[pos];
  }

  TiffBuilder& Put(uint32_t pos, uint64_t v, unsigned width, bool asIs = false) {
    for (unsigned i = 0; i < width; ++i) {
      const unsigned shift = (order_ == Order::kLittle || asIs) ? 8 * i : 8 * (width - 1 - i);
      Byte(pos + i) = static_cast<uint8_t>(v >> shift);
    }
    return *this;
  }

  // A classic entry (fieldBytes 4: 4-byte count and field) or a BigTIFF
  // one (8: 8-byte count and field).
  void WriteEntry(uint32_t pos, const Entry& e, unsigned fieldBytes = 4) {
    U16(pos, e.tag);
    U16(pos + 2, e.type);
    Put(pos + 4, e.count, fieldBytes);
    const uint32_t fieldAt = pos + 4 + fieldBytes;
    if (e.rawField) {
      Put(fieldAt, e.field, fieldBytes);
      return;
    }
    const unsigned width = ElementWidth(e.type);
    const uint64_t bytes = static_cast<uint64_t>(width) * e.elements.size();
    uint32_t at = fieldAt;
    if (bytes > fieldBytes) {
      Put(fieldAt, base_ + e.valueOffset, fieldBytes);
      at = e.valueOffset;
    } else {
      Put(fieldAt, 0, fieldBytes);
    }
    for (uint64_t element : e.elements) {
      Put(at, element, width);
      at += width;
    }
  }

  Order order_;
  uint64_t base_ = 0;
  std::vector<uint8_t> prefix_;
  std::vector<uint8_t> body_;
};

// The entries with a place for each one's values that do not fit its
// field and have none yet: one after another from `from`, each on a word
// boundary.
inline std::vector<Entry> PlaceValues(std::vector<Entry> entries, uint32_t from) {
  uint32_t cursor = (from + 1) & ~1u;
  for (Entry& e : entries) {
    const uint64_t bytes = uint64_t{ElementWidth(e.type)} * e.elements.size();
    if (e.rawField || bytes <= 4 || e.valueOffset != 0) continue;
    e.valueOffset = cursor;
    cursor += static_cast<uint32_t>((bytes + 1) & ~uint64_t{1});
  }
  return entries;
}

// A file of one directory laid out from its entries: the header, `data`
// from offset 8, the directory after it on a word boundary (or at dirAt),
// its entries in the order given, and their values placed after it.
inline std::vector<uint8_t> LaidOut(Order order, const std::vector<Entry>& entries,
                                    const std::vector<uint8_t>& data = {}, uint32_t next = 0, uint32_t dirAt = 0) {
  if (dirAt == 0) dirAt = (8 + static_cast<uint32_t>(data.size()) + 1) & ~1u;
  const uint32_t after = dirAt + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  TiffBuilder builder(order);
  builder.Header(dirAt).Bytes(8, data).Ifd(dirAt, PlaceValues(entries, after), next);
  return builder.Build();
}

// The 46-byte example file: ImageWidth 1728 and XResolution 200/1.
inline std::vector<uint8_t> ExampleFile(Order order, std::vector<uint8_t> prefix = {}) {
  return TiffBuilder(order, std::move(prefix))
      .Header(8)
      .Ifd(8, {E(256, 3, {1728}), E(282, 5, {200, 1}, 38)}, 0)
      .Build();
}

// Directories laid over one another, the k-th at 0x10000 + 12 k, each
// claiming 65,535 entries: they share all but one entry with the one
// before. The last entries double as next-directory offsets (read as a
// LONG, tag and type give 0x10000 + 12 (k + 1)); 0x10000 keeps their type
// half a valid type. A walk that does not notice would read the same
// entries again for every directory. Little-endian, where the type is the
// offset's high half.
inline std::vector<uint8_t> StackedDirectories() {
  constexpr uint32_t kFirst = 0x10000;
  TiffBuilder builder(Order::kLittle);
  builder.Header(kFirst).U16(kFirst, 0xFFFF);
  for (uint32_t m = 0; m < 65537; ++m) {
    const uint32_t at = kFirst + 2 + 12 * m;
    if (m >= 65535) {
      builder.U32(at, kFirst + 12 * (m - 65535 + 1));
    } else {
      builder.U16(at, 256).U16(at + 2, 3);
    }
    builder.U32(at + 4, 1).U16(at + 8, 7).U16(at + 10, 0xFFFF);  // the last two bytes: a count
  }
  return builder.Build();
}

}  // namespace testing_tiff
