#pragma once
// Bytes a conversion sets outright besides its reversals (a checksum of the
// part of a file that holds the TIFF structure, computed over its converted
// bytes), written in the same all-or-nothing commit and put back with it.

#include <cstdint>
#include <vector>

namespace flip {

// At most limits::kMaxExtraWriteBytes; never over a value or sample the
// conversion reverses, the new mark, or other such bytes.
struct FixedBytes {
  uint64_t at;
  std::vector<unsigned char> bytes;
};

}  // namespace flip
