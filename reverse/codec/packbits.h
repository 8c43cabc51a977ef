#pragma once
// PackBits (Compression 32773): a header byte n, then n + 1 bytes taken
// literally (n from 0 to 127), or one byte repeated 1 - n times (n from
// -127 to -1); n = -128 is no operation.

#include <cstdint>
#include <span>
#include <vector>

#include "reverse/codec/piece_codec.h"

namespace flip::codec {

// Decodes a stream into exactly out.size() bytes. Runs may cross the ends
// of rows, as every reader allows; a run past the end of the piece is
// kOverlong, and so are bytes left over after it is whole, unless they are
// no-operation headers.
CodecStatus PackBitsDecode(std::span<const uint8_t> stream, std::span<uint8_t> out);

// Encodes each row of rowBytes bytes on its own, as encoders do and TIFF
// asks: no run crosses the end of a row. Three or more equal bytes make a
// run, and so do two unless a literal is already open, where they join it
// (a run would save nothing there and would cut the literal in two).
void PackBitsEncode(std::span<const uint8_t> data, uint64_t rowBytes, std::vector<uint8_t>* stream);

}  // namespace flip::codec
