#pragma once
// TIFF's LZW (Compression 5): codes of 9 to 12 bits, most significant bit
// first, ClearCode 256 and EndOfInformation 257, the code width growing one
// code early ("early change": the encoder writes 10-bit codes once entry
// 511 is made, the decoder reads them once it has made entry 510), and a
// ClearCode once the encoder has made entry 4093.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "reverse/codec/piece_codec.h"

namespace flip::codec {

// Decodes a stream into exactly out.size() bytes. A stream may end without
// EndOfInformation once the piece is whole (libtiff reads such strips with
// a warning); it may not end before, nor hold a data code once the piece is
// whole. Streams of the old libtiff code ("compat" LZW, codes least
// significant bit first, widths changed late) are refused: nothing writes
// them any more, and a new-style re-encoding would change more than the
// byte order.
CodecStatus LzwDecode(std::span<const uint8_t> stream, std::span<uint8_t> out);

// The longest stream the encoder makes of `bytes` bytes.
uint64_t LzwBound(uint64_t bytes);

// Encodes data as one stream: ClearCode first, EndOfInformation last. The
// string table is kept by the caller from one call to the next.
class LzwEncoder {
 public:
  LzwEncoder();
  ~LzwEncoder();
  void Encode(std::span<const uint8_t> data, std::vector<uint8_t>* stream);

 private:
  struct Table;
  std::unique_ptr<Table> table_;
};

}  // namespace flip::codec
