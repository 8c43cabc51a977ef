#include "common/byte_swap.h"

#include <cstddef>
#include <algorithm>
#include <cstring>

namespace {

// One routine for both widths. When the destination starts inside the source
// range (and above it), a forward copy would overwrite values not yet read,
// so the values are processed from the last one down.
int16_t SwapValues(const void* src, void* dst, uint16_t byteCount, size_t width) {
  const auto* from = static_cast<const unsigned char*>(src);
  auto* to = static_cast<unsigned char*>(dst);
  const size_t count = byteCount / width;
  const auto srcAddr = reinterpret_cast<uintptr_t>(from);
  const auto dstAddr = reinterpret_cast<uintptr_t>(to);
  const bool backwards = srcAddr < dstAddr && dstAddr < srcAddr + byteCount;

  unsigned char value[4];
  for (size_t i = 0; i < count; ++i) {
    // Forward: value i sits at width*i. Backward: the j-th value processed
    // (j = i+1) sits width*j bytes before the end of the range.
    const size_t offset = backwards ? byteCount - width * (i + 1) : width * i;
    std::memcpy(value, from + offset, width);  // whole value read before writing
    for (size_t b = 0; b < width; ++b) to[offset + b] = value[width - 1 - b];
  }
  return 0;
}

}  // namespace

int16_t SwapShorts(const void* src, void* dst, uint16_t byteCount) {
  return SwapValues(src, dst, byteCount, 2);
}

int16_t SwapLongs(const void* src, void* dst, uint16_t byteCount) {
  return SwapValues(src, dst, byteCount, 4);
}
