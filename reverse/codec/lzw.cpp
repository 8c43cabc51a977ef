#include "reverse/codec/lzw.h"

#include <cstring>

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

// Codes of `width` bits, most significant bit first, from a byte stream.
class CodeReader {
 public:
  explicit CodeReader(std::span<const uint8_t> stream) : at_(stream.data()), end_(stream.data() + stream.size()) {}
  // False once fewer than `width` bits are left (the zero bits that pad
  // the last byte are no code).
  bool Read(unsigned width, unsigned* code) {
    while (count_ < width) {
      if (at_ == end_) return false;
      bits_ = bits_ << 8 | *at_++;
      count_ += 8;
    }
    count_ -= width;
    *code = static_cast<unsigned>(bits_ >> count_) & ((1u << width) - 1);
    return true;
  }

 private:
  const uint8_t* at_;
  const uint8_t* end_;
  uint64_t bits_ = 0;  // the unread bits are the lowest count_; higher ones are spent
  unsigned count_ = 0;
};

class CodeWriter {
 public:
  explicit CodeWriter(std::vector<uint8_t>* stream) : stream_(stream) {}
  void Put(unsigned code, unsigned width) {
    bits_ = bits_ << width | code;
    count_ += width;
    while (count_ >= 8) {
      count_ -= 8;
      stream_->push_back(static_cast<uint8_t>(bits_ >> count_));
    }
  }
  // The last byte, its free low bits zero.
  void Finish() {
    if (count_ > 0) stream_->push_back(static_cast<uint8_t>(bits_ << (8 - count_)));
    count_ = 0;
  }

 private:
  std::vector<uint8_t>* stream_;
  uint64_t bits_ = 0;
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
      const uint8_t* from = base + where[code];
      for (size_t k = 0; k < stringLength; ++k) base[pos + k] = from[k];
    } else if (code == next) {
      // The string the encoder made from the previous one and its own
      // first byte, which the decoder has not made yet: the previous string
      // again, one byte longer, copied a byte at a time as it overlaps.
      stringLength = oldLength + size_t{1};
      if (stringLength > size - pos) return CodecStatus::kOverlong;
      for (size_t k = 0; k < stringLength; ++k) base[pos + k] = base[oldAt + k];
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

// The encoder's table: string (prefix code, next byte) to code, in an open
// hash table. A slot's key holds the string's 20 bits under the table's
// generation, so that one comparison finds a string, and starting afresh
// costs one increment, not a clearing (but for one in every 4,095).
struct LzwEncoder::Table {
  static constexpr unsigned kSlotBits = 13;  // 8192 slots for at most 3836 entries
  static constexpr unsigned kSlots = 1u << kSlotBits;
  static constexpr unsigned kStringBits = 20;  // a 12-bit code and a byte
  static constexpr uint32_t kLastGeneration = (uint32_t{1} << (32 - kStringBits)) - 1;
  uint32_t key[kSlots];
  uint16_t code[kSlots];
  uint32_t generation = kLastGeneration;  // the first Reset clears the keys

  void Reset() {
    if (generation == kLastGeneration) {
      std::memset(key, 0, sizeof key);  // generation 0 is no one's
      generation = 0;
    }
    ++generation;
  }
};

LzwEncoder::LzwEncoder() : table_(std::make_unique<Table>()) {}
LzwEncoder::~LzwEncoder() = default;

void LzwEncoder::Encode(std::span<const uint8_t> data, std::vector<uint8_t>* stream) {
  stream->clear();
  stream->reserve(data.size() / 2 + 16);
  Table& table = *table_;
  table.Reset();
  uint32_t* const keys = table.key;
  uint16_t* const codes = table.code;
  uint32_t tag = table.generation << Table::kStringBits;
  CodeWriter writer(stream);
  unsigned next = kFirstEntry, width = kMinWidth;
  writer.Put(kClearCode, width);
  if (!data.empty()) {
    unsigned string = data[0];
    const uint8_t* const end = data.data() + data.size();
    for (const uint8_t* at = data.data() + 1; at != end; ++at) {
      const uint32_t wanted = tag | string << 8 | *at;
      unsigned slot = (wanted * 0x9E3779B1u) >> (32 - Table::kSlotBits);
      uint32_t held;
      while ((held = keys[slot]) != wanted && held >= tag) slot = (slot + 1) & (Table::kSlots - 1);
      if (held == wanted) {
        string = codes[slot];
        continue;
      }
      // Not in the table (an empty slot, or one of an older generation).
      writer.Put(string, width);
      keys[slot] = wanted;
      codes[slot] = static_cast<uint16_t>(next);
      ++next;
      if (next == kEncoderTableEnd) {
        writer.Put(kClearCode, width);
        table.Reset();
        tag = table.generation << Table::kStringBits;
        next = kFirstEntry;
        width = kMinWidth;
      } else if (next == (1u << width)) {
        ++width;
      }
      string = *at;
    }
    writer.Put(string, width);
    // The decoder makes an entry for this last code too, and reads
    // EndOfInformation at the width that entry brings.
    ++next;
    if (next == (1u << width) && width < kMaxWidth) ++width;
  }
  writer.Put(kEndCode, width);
  writer.Finish();
}

}  // namespace flip::codec
