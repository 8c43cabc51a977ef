#pragma once
// Copy arrays of 16- or 32-bit values, reversing the bytes of each value.
// Source and destination may overlap in either direction. Bytes left over
// when byteCount is not a multiple of the value size are not written.
// Both always return 0.

#include <cstddef>
#include <cstdint>

int16_t SwapShorts(const void* src, void* dst, uint16_t byteCount);
int16_t SwapLongs(const void* src, void* dst, uint16_t byteCount);

// Reverses in place the bytes of each `unit`-byte value (1, 2, 3, 4, 8...) of
// an array of `bytes` bytes, whatever its length; a unit of 1 changes
// nothing. Bytes left over after the last whole value are not touched. The
// one primitive every reversal of either program comes down to.
void ReverseUnits(void* data, size_t bytes, unsigned unit);
