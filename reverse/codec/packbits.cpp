/*
 * Decodes PackBits streams into a piece of fixed size, and encodes pieces row by row. The decoder
 * reads headers until the piece is whole, and after that it accepts only no-operation bytes. The
 * encoder scans each row for runs, while Literal gathers the bytes between runs and writes them
 * under headers of at most 128 bytes each.
 */
#include "reverse/codec/packbits.h"

#include <algorithm>
#include <cstring>

namespace flip::codec {

CodecStatus PackBitsDecode(std::span<const uint8_t> stream, std::span<uint8_t> out) {
  const size_t size = out.size(), length = stream.size();
  size_t pos = 0, i = 0;
  while (pos < size) {
    // The stream ran out before the piece was whole. A -128 header advances i but not pos, so a
    // stream of only those also ends up here.
    if (i == length) return CodecStatus::kTruncated;
    const auto header = static_cast<int8_t>(stream[i++]);
    if (header >= 0) {
      const size_t count = static_cast<size_t>(header) + 1;
      if (count > size - pos) return CodecStatus::kOverlong;
      if (count > length - i) return CodecStatus::kTruncated;
      std::memcpy(out.data() + pos, stream.data() + i, count);
      i += count;
      pos += count;
    } else if (header != -128) {
      // Headers -1 to -127 give 2 to 128 copies. For example, a header of -3 gives 1 - (-3) = 4
      // through unsigned wraparound.
      const size_t count = 1 - static_cast<size_t>(static_cast<ptrdiff_t>(header));
      if (count > size - pos) return CodecStatus::kOverlong;
      // The byte to repeat must itself be in the stream.
      if (i == length) return CodecStatus::kTruncated;
      std::memset(out.data() + pos, stream[i++], count);
      pos += count;
    }
  }
  // Once the piece is whole, only -128 headers may follow. Any other byte would be data past the
  // piece.
  const bool onlyNoOperations = std::all_of(stream.begin() + static_cast<ptrdiff_t>(i), stream.end(),
                                            [](uint8_t b) { return b == 0x80; });
  return onlyNoOperations ? CodecStatus::kOk : CodecStatus::kOverlong;
}

namespace {

constexpr size_t kMostPerHeader = 128;

// One row's literal bytes waiting for their header.
struct Literal {
  const uint8_t* start = nullptr;
  size_t count = 0;
  void Flush(std::vector<uint8_t>* stream) {
    if (count == 0) return;
    stream->push_back(static_cast<uint8_t>(count - 1));
    stream->insert(stream->end(), start, start + count);
    count = 0;
  }
  void Add(const uint8_t* at, size_t n, std::vector<uint8_t>* stream) {
    for (size_t k = 0; k < n; ++k) {
      // A header covers at most 128 literal bytes, so the 129th byte opens a new literal.
      if (count == kMostPerHeader) Flush(stream);
      if (count == 0) start = at + k;
      ++count;
    }
  }
};

void EncodeRow(const uint8_t* row, size_t n, std::vector<uint8_t>* stream) {
  Literal literal;
  for (size_t i = 0; i < n;) {
    size_t run = 1;
    while (i + run < n && run < kMostPerHeader && row[i + run] == row[i]) ++run;
    if (run >= 3 || (run == 2 && literal.count == 0)) {
      literal.Flush(stream);
      // For example, a run of 3 writes 254, which reads as -2, and the decoder repeats the byte 1
      // - (-2) = 3 times.
      stream->push_back(static_cast<uint8_t>(1 + 256 - run));  // 1 - run as a signed byte
      stream->push_back(row[i]);
    } else {
      literal.Add(row + i, run, stream);
    }
    i += run;
  }
  literal.Flush(stream);
}

}  // namespace

void PackBitsEncode(std::span<const uint8_t> data, uint64_t rowBytes, std::vector<uint8_t>* stream) {
  stream->clear();
  stream->reserve(data.size() + data.size() / kMostPerHeader + 16);
  // A row length of zero writes an empty stream, because a step of zero would never advance the
  // loop.
  if (rowBytes == 0) return;
  for (size_t done = 0; done < data.size(); done += rowBytes) {
    // The last row is short when data is not a whole number of rows.
    EncodeRow(data.data() + done, std::min<size_t>(rowBytes, data.size() - done), stream);
  }
}

}  // namespace flip::codec
