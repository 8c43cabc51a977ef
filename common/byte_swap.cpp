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

namespace {

template <typename T>
void ReverseEach(unsigned char* at, size_t bytes, T (*reverse)(T)) {
  for (size_t i = 0; i + sizeof(T) <= bytes; i += sizeof(T)) {
    T value;
    std::memcpy(&value, at + i, sizeof value);
    value = reverse(value);
    std::memcpy(at + i, &value, sizeof value);
  }
}

}  // namespace

void ReverseUnits(void* data, size_t bytes, unsigned unit) {
  auto* at = static_cast<unsigned char*>(data);
  switch (unit) {
    case 2: ReverseEach<uint16_t>(at, bytes, [](uint16_t v) { return __builtin_bswap16(v); }); break;
    case 4: ReverseEach<uint32_t>(at, bytes, [](uint32_t v) { return __builtin_bswap32(v); }); break;
    case 8: ReverseEach<uint64_t>(at, bytes, [](uint64_t v) { return __builtin_bswap64(v); }); break;
    case 0:
    case 1: break;  // single bytes have no order
    default:        // 24-bit samples, say: any other width, byte by byte
      for (size_t i = 0; i + unit <= bytes; i += unit) std::reverse(at + i, at + i + unit);
      break;
  }
}
