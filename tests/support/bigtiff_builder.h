#pragma once
// Builds BigTIFF files (version 43) in either byte order with the pieces of
// TiffBuilder: an 8-byte header word for the first directory, 8-byte entry
// counts, entries of 20 bytes whose values go in their 8-byte field when they
// fit, and 8-byte next-directory positions. Positions written into the file
// may have a base added, so that a block built here can be placed anywhere
// in a large (sparse) file.

#include <cstdint>
#include <vector>

#include "support/tiff_builder.h"

namespace testing_tiff {

// Width of one element in a BigTIFF file: the 64-bit types LONG8, SLONG8
// and IFD8 (16, 17, 18) beside the classic ones.
inline unsigned BigElementWidth(uint16_t type) { return type >= 16 && type <= 18 ? 8 : ElementWidth(type); }

class BigTiffBuilder {
 public:
  explicit BigTiffBuilder(Order order, uint64_t base = 0) : b_(order), base_(base) {}

  // The 16-byte header.
  BigTiffBuilder& Header(uint64_t ifdOffset, uint16_t offsetSize = 8, uint16_t reserved = 0) {
    b_.Header(0, 43).U16(4, offsetSize).U16(6, reserved).Number(8, ifdOffset, 8);
    return *this;
  }

  // A directory at `offset` of the block: count, 20-byte entries and the
  // next directory's position. Values that do not fit a field go to the
  // entry's valueOffset in the block, and the field gets base + valueOffset.
  BigTiffBuilder& Ifd(uint32_t offset, const std::vector<Entry>& entries, uint64_t next) {
    b_.Number(offset, entries.size(), 8);
    uint32_t pos = offset + 8;
    for (const Entry& e : entries) {
      WriteEntry(pos, e);
      pos += 20;
    }
    b_.Number(pos, next, 8);
    return *this;
  }

  BigTiffBuilder& Number(uint32_t pos, uint64_t v, unsigned width) {
    b_.Number(pos, v, width);
    return *this;
  }
  BigTiffBuilder& PadTo(uint32_t size) {
    b_.PadTo(size);
    return *this;
  }

  std::vector<uint8_t> Build() const { return b_.Build(); }

 private:
  void WriteEntry(uint32_t pos, const Entry& e) {
    b_.U16(pos, e.tag).U16(pos + 2, e.type).Number(pos + 4, e.count, 8);
    if (e.rawField) {
      b_.Number(pos + 12, e.field, 8);
      return;
    }
    const unsigned width = BigElementWidth(e.type);
    uint32_t at = pos + 12;
    b_.Number(pos + 12, 0, 8);
    if (uint64_t{width} * e.elements.size() > 8) {
      b_.Number(pos + 12, base_ + e.valueOffset, 8);
      at = e.valueOffset;
    }
    for (uint64_t element : e.elements) {
      b_.Number(at, element, width);
      at += width;
    }
  }

  TiffBuilder b_;
  uint64_t base_;
};

}  // namespace testing_tiff
