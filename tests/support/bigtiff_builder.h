#pragma once
// BigTIFF files (version 43) in either byte order, with TiffBuilder's
// BigTIFF header and directories under the names of a classic builder's
// steps. Positions of values written out of their field may have a base
// added, so that a block built here can be placed anywhere in a large
// (sparse) file.

#include <cstdint>
#include <vector>

#include "support/tiff_builder.h"

namespace testing_tiff {

class BigTiffBuilder {
 public:
  explicit BigTiffBuilder(Order order, uint64_t base = 0) : b_(order) { b_.PositionBase(base); }

  // The 16-byte header.
  BigTiffBuilder& Header(uint64_t ifdOffset, uint16_t offsetSize = 8, uint16_t reserved = 0) {
    b_.BigHeader(ifdOffset, offsetSize, reserved);
    return *this;
  }

  // A directory at `offset` of the block: 8-byte count, 20-byte entries and
  // the next directory's 8-byte position.
  BigTiffBuilder& Ifd(uint32_t offset, const std::vector<Entry>& entries, uint64_t next) {
    b_.BigIfd(offset, entries, next);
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
  TiffBuilder b_;
};

}  // namespace testing_tiff
