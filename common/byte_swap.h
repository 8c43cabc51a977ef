#pragma once
// Copy arrays of 16- or 32-bit values, reversing the bytes of each value.
// Source and destination may overlap in either direction. Bytes left over
// when byteCount is not a multiple of the value size are not written.
// Both always return 0.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

int16_t SwapShorts(const void* src, void* dst, uint16_t byteCount);
int16_t SwapLongs(const void* src, void* dst, uint16_t byteCount);

// Reverses in place the bytes of each `unit`-byte value (1, 2, 3, 4, 8...) of
// an array of `bytes` bytes, whatever its length; a unit of 1 changes
// nothing. Bytes left over after the last whole value are not touched. The
// one primitive every reversal of either program comes down to.
// Inline, so that a caller reversing one value, or a whole image of
// samples, gets the machine's byte-swap instruction and no call per value.
namespace byte_swap_detail {

inline uint16_t Reverse(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t Reverse(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t Reverse(uint64_t v) { return __builtin_bswap64(v); }

// Every 2- or 4-byte unit of a 64-bit word reversed at once.
inline uint64_t ReverseLanes(uint64_t word, unsigned unit) {
  if (unit == 2) return (word & 0x00FF00FF00FF00FFull) << 8 | ((word >> 8) & 0x00FF00FF00FF00FFull);
  word = __builtin_bswap64(word);
  return word << 32 | word >> 32;
}

// Sixteen bytes of 2- or 4-byte units, each reversed, as one vector of the
// processor's (the compiler's vector extension: SSE2 on x86-64, NEON on
// ARM, plain code elsewhere).
template <typename T>
inline void ReverseVector(unsigned char* at) {
  typedef T Lanes __attribute__((vector_size(16)));
  Lanes v;
  std::memcpy(&v, at, sizeof v);
  if constexpr (sizeof(T) == 2) {
    v = (v << 8) | (v >> 8);
  } else {
    v = (v << 24) | ((v << 8) & 0x00FF0000u) | ((v >> 8) & 0x0000FF00u) | (v >> 24);
  }
  std::memcpy(at, &v, sizeof v);
}

template <typename T>
inline void ReverseEach(unsigned char* at, size_t bytes) {
  size_t i = 0;
  if constexpr (sizeof(T) < 8) {
    // Sixteen bytes at a time, then whole words, eight bytes at a time: an
    // image of 16-bit samples goes some ten times faster than value by value.
    const size_t whole = bytes - bytes % sizeof(T);
    for (; i + 16 <= whole; i += 16) ReverseVector<T>(at + i);
    for (; i + 8 <= whole; i += 8) {
      uint64_t word;
      std::memcpy(&word, at + i, sizeof word);
      word = ReverseLanes(word, sizeof(T));
      std::memcpy(at + i, &word, sizeof word);
    }
  }
  for (; i + sizeof(T) <= bytes; i += sizeof(T)) {
    T value;
    std::memcpy(&value, at + i, sizeof value);
    value = Reverse(value);
    std::memcpy(at + i, &value, sizeof value);
  }
}

}  // namespace byte_swap_detail

inline void ReverseUnits(void* data, size_t bytes, unsigned unit) {
  auto* at = static_cast<unsigned char*>(data);
  switch (unit) {
    case 2: byte_swap_detail::ReverseEach<uint16_t>(at, bytes); break;
    case 4: byte_swap_detail::ReverseEach<uint32_t>(at, bytes); break;
    case 8: byte_swap_detail::ReverseEach<uint64_t>(at, bytes); break;
    case 0:
    case 1: break;  // single bytes have no order
    default:        // 24-bit samples, say: any other width, byte by byte
      for (size_t i = 0; i + unit <= bytes; i += unit) std::reverse(at + i, at + i + unit);
      break;
  }
}

// The first `count` bytes (at most 8) read as one little-endian number,
// the first byte least significant, whatever the host's order: how a value
// field is shown (val=0x...) and how the header search reads a word.
inline uint64_t LittleEndianNumber(const unsigned char* bytes, unsigned count) {
  uint64_t number = 0;
  for (unsigned i = 0; i < count; ++i) number |= uint64_t{bytes[i]} << (8 * i);
  return number;
}
