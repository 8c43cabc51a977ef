#include "reverse/codec/lzw.h"

#include <bit>
#include <cstring>

#include "common/byte_swap.h"

namespace flip::codec {
namespace {

constexpr unsigned kClearCode = 256;
constexpr unsigned kEndCode = 257;
constexpr unsigned kFirstEntry = 258;
constexpr unsigned kMinWidth = 9;
constexpr unsigned kMaxWidth = 12;
constexpr unsigned kTableSize = 1u << kMaxWidth;
// The encoder starts afresh once it has made entry 4093: the next entry
// would need a 13th bit in the decoder, which runs one entry behind.
constexpr unsigned kEncoderTableEnd = kTableSize - 2;

// A 64-bit word as the stream holds it, most significant byte first, and
// back.
inline uint64_t LoadBigEndian(const uint8_t* at) {
  uint64_t word;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::little) ReverseUnits(&word, sizeof word, 8);
  return word;
}

inline void StoreBigEndian32(uint8_t* at, uint32_t word) {
  if constexpr (std::endian::native == std::endian::little) ReverseUnits(&word, sizeof word, 4);
  std::memcpy(at, &word, sizeof word);
}

// Codes of `width` bits, most significant bit first, from a byte stream.
// The unread bits wait at the top of a 64-bit word, filled up to at least
// 56 bits eight bytes at a time while eight are left.
class CodeReader {
 public:
  explicit CodeReader(std::span<const uint8_t> stream) : at_(stream.data()), end_(stream.data() + stream.size()) {}
  // False once fewer than `width` bits are left (the zero bits that pad
  // the last byte are no code).
  bool Read(unsigned width, unsigned* code) {
    if (count_ < width) {
      Fill();
      if (count_ < width) return false;
    }
    *code = static_cast<unsigned>(bits_ >> (64 - width));
    bits_ <<= width;
    count_ -= width;
    return true;
  }

 private:
  void Fill() {
    if (end_ - at_ >= 8) {
      // The bits below the count are the stream's next ones, as the next
      // fill loads them again: or-ing them in twice changes nothing.
      bits_ |= LoadBigEndian(at_) >> count_;
      at_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56 && at_ != end_) {
      bits_ |= uint64_t{*at_++} << (56 - count_);
      count_ += 8;
    }
  }

  const uint8_t* at_;
  const uint8_t* end_;
  uint64_t bits_ = 0;  // the unread bits, the first at the top
  unsigned count_ = 0;
};

// Codes into room enough for them (LzwBound), four bytes at a time.
class CodeWriter {
 public:
  explicit CodeWriter(uint8_t* out) : at_(out) {}
  void Put(unsigned code, unsigned width) {
    bits_ = bits_ << width | code;
    count_ += width;
    if (count_ >= 32) {
      count_ -= 32;
      StoreBigEndian32(at_, static_cast<uint32_t>(bits_ >> count_));
      at_ += 4;
    }
  }
  // The last bytes, the free low bits of the last zero; where the stream
  // ends.
  uint8_t* Finish() {
    while (count_ >= 8) {
      count_ -= 8;
      *at_++ = static_cast<uint8_t>(bits_ >> count_);
    }
    if (count_ > 0) *at_++ = static_cast<uint8_t>(bits_ << (8 - count_));
    count_ = 0;
    return at_;
  }

 private:
  uint8_t* at_;
  uint64_t bits_ = 0;  // the unwritten bits are the lowest count_
  unsigned count_ = 0;
};

}  // namespace

CodecStatus LzwDecode(std::span<const uint8_t> stream, std::span<uint8_t> out) {
  // Old-style streams start with ClearCode least significant bit first: a
  // zero byte, then a byte whose low bit is set. A new-style stream starts
  // with ClearCode most significant bit first, 0x80.
  if (stream.size() >= 2 && stream[0] == 0 && (stream[1] & 1) != 0) return CodecStatus::kOldStyleLzw;

  // Every entry's string has been written out already: entry c, made after
  // the string of code `old`, is that string and the next byte, which lie
  // one after the other where `old`'s string was written. So entry c is
  // where[c] and length[c], and a code is a copy from earlier in the
  // piece. Entries below 256 are the single bytes.
  uint32_t where[kTableSize];
  uint16_t length[kTableSize];

  CodeReader reader(stream);
  uint8_t* const base = out.data();
  const size_t size = out.size();
  if (size > UINT32_MAX) return CodecStatus::kTooLarge;  // beyond where[]; the bounds keep pieces far smaller
  size_t pos = 0;
  unsigned next = kFirstEntry, width = kMinWidth;
  bool haveOld = false;  // no code read since the last ClearCode
  size_t oldAt = 0;      // where the string of the previous code was written
  unsigned oldLength = 0;
  unsigned code;
  while (reader.Read(width, &code)) {
    if (code == kEndCode) break;
    if (code == kClearCode) {
      next = kFirstEntry;
      width = kMinWidth;
      haveOld = false;
      continue;
    }
    if (pos == size) return CodecStatus::kOverlong;
    if (!haveOld) {
      // The first code after a ClearCode (or at the start) names a single
      // byte: the table holds nothing else.
      if (code >= 256) return CodecStatus::kMalformed;
      oldAt = pos;
      oldLength = 1;
      base[pos++] = static_cast<uint8_t>(code);
      haveOld = true;
      continue;
    }
    size_t stringLength;
    if (code < 256) {
      stringLength = 1;
      base[pos] = static_cast<uint8_t>(code);
    } else if (code < next) {
      stringLength = length[code];
      if (stringLength > size - pos) return CodecStatus::kOverlong;
      // The string lies wholly before pos. Most are short: sixteen bytes
      // are loaded and stored at once where the piece has room for them
      // (the bytes past the string are written over by the next ones).
      const uint8_t* from = base + where[code];
      if (stringLength <= 16 && size - pos >= 16) {
        uint64_t first, second;
        std::memcpy(&first, from, 8);
        std::memcpy(&second, from + 8, 8);
        std::memcpy(base + pos, &first, 8);
        std::memcpy(base + pos + 8, &second, 8);
      } else {
        std::memcpy(base + pos, from, stringLength);
      }
    } else if (code == next) {
      // The string the encoder made from the previous one and its own
      // first byte, which the decoder has not made yet: the previous
      // string, which ends where this one starts, and its first byte.
      stringLength = oldLength + size_t{1};
      if (stringLength > size - pos) return CodecStatus::kOverlong;
      std::memcpy(base + pos, base + oldAt, oldLength);
      base[pos + oldLength] = base[oldAt];
    } else {
      return CodecStatus::kMalformed;  // a code the table does not hold yet
    }
    // Once the table is full (an encoder that never sent ClearCode), 12-bit
    // codes can name no further entry: none is made, as none could be used.
    if (next < kTableSize) {
      where[next] = static_cast<uint32_t>(oldAt);
      length[next] = static_cast<uint16_t>(oldLength + 1);
      ++next;
      if (next + 1 >= (1u << width) && width < kMaxWidth) ++width;  // one entry before the encoder
    }
    oldAt = pos;
    oldLength = static_cast<unsigned>(stringLength);
    pos += stringLength;
  }
  return pos == size ? CodecStatus::kOk : CodecStatus::kTruncated;
}

// The encoder's table: for each string (its code) and the byte after it,
// the code of the longer string, or 0 where the table has none, indexed
// directly: one load finds a string. Starting afresh clears only the
// entries made since the last start, which the table lists.
struct LzwEncoder::Table {
  uint16_t child[kTableSize * 256] = {};
  uint32_t made[kTableSize];  // where each entry from kFirstEntry on was put
  unsigned count = 0;

  void Reset() {
    for (unsigned i = 0; i < count; ++i) child[made[i]] = 0;
    count = 0;
  }
};

LzwEncoder::LzwEncoder() : table_(std::make_unique<Table>()) {}
LzwEncoder::~LzwEncoder() = default;

uint64_t LzwBound(uint64_t bytes) {
  // A code of at most 12 bits for each byte, a ClearCode for each table of
  // 3,836 entries, and the first and last codes.
  return (bytes + bytes / 2048 + 4) * 3 / 2 + 1;
}

void LzwEncoder::Encode(std::span<const uint8_t> data, std::vector<uint8_t>* stream) {
  stream->resize(LzwBound(data.size()));
  Table& table = *table_;
  table.Reset();
  uint16_t* const child = table.child;
  uint32_t* const made = table.made;
  CodeWriter writer(stream->data());
  unsigned next = kFirstEntry, width = kMinWidth;
  writer.Put(kClearCode, width);
  if (!data.empty()) {
    unsigned string = data[0];
    const uint8_t* const end = data.data() + data.size();
    for (const uint8_t* at = data.data() + 1; at != end; ++at) {
      const uint32_t slot = string << 8 | *at;
      if (const unsigned longer = child[slot]; longer != 0) {
        string = longer;
        continue;
      }
      writer.Put(string, width);
      child[slot] = static_cast<uint16_t>(next);
      made[next - kFirstEntry] = slot;
      ++next;
      if (next == kEncoderTableEnd) {
        writer.Put(kClearCode, width);
        table.count = next - kFirstEntry;
        table.Reset();
        next = kFirstEntry;
        width = kMinWidth;
      } else if (next == (1u << width)) {
        ++width;
      }
      string = *at;
    }
    table.count = next - kFirstEntry;  // for the next Reset
    writer.Put(string, width);
    // The decoder makes an entry for this last code too, and reads
    // EndOfInformation at the width that entry brings.
    ++next;
    if (next == (1u << width) && width < kMaxWidth) ++width;
  }
  writer.Put(kEndCode, width);
  stream->resize(static_cast<size_t>(writer.Finish() - stream->data()));
}

}  // namespace flip::codec
