#pragma once
// Copy arrays of 16- or 32-bit values, reversing the bytes of each value.
// Source and destination may overlap in either direction. Bytes left over
// when byteCount is not a multiple of the value size are not written.
// Both always return 0.

#include <cstdint>

int16_t SwapShorts(const void* src, void* dst, uint16_t byteCount);
int16_t SwapLongs(const void* src, void* dst, uint16_t byteCount);
