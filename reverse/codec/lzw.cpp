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

  // Entry c is the string of entry prefix[c] followed by suffix[c]; first[c]
  // is its first byte and length[c] its length. Entries below 256 are the
  // single bytes.
  uint16_t prefix[kTableSize];
  uint8_t suffix[kTableSize];
  uint8_t first[kTableSize];
  uint16_t length[kTableSize];
  for (unsigned c = 0; c < 256; ++c) {
    suffix[c] = first[c] = static_cast<uint8_t>(c);
    length[c] = 1;
  }

  CodeReader reader(stream);
  uint8_t* const base = out.data();
  const size_t size = out.size();
  size_t pos = 0;
  unsigned next = kFirstEntry, width = kMinWidth;
  bool haveOld = false;  // no code read since the last ClearCode
  unsigned old = 0;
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
      base[pos++] = static_cast<uint8_t>(code);
      old = code;
      haveOld = true;
      continue;
    }
    uint8_t firstByte;
    size_t stringLength;
    if (code < next) {
      stringLength = length[code];
      if (stringLength > size - pos) return CodecStatus::kOverlong;
      firstByte = first[code];
      uint8_t* at = base + pos + stringLength - 1;
      unsigned c = code;
      for (; c >= kFirstEntry; c = prefix[c]) *at-- = suffix[c];
      *at = static_cast<uint8_t>(c);
    } else if (code == next) {
      // The string the encoder made from the previous one and its own
      // first byte, which the decoder has not made yet.
      stringLength = length[old] + size_t{1};
      if (stringLength > size - pos) return CodecStatus::kOverlong;
      firstByte = first[old];
      uint8_t* at = base + pos + stringLength - 2;
      unsigned c = old;
      for (; c >= kFirstEntry; c = prefix[c]) *at-- = suffix[c];
      *at = static_cast<uint8_t>(c);
      base[pos + stringLength - 1] = firstByte;
    } else {
      return CodecStatus::kMalformed;  // a code the table does not hold yet
    }
    pos += stringLength;
    // Once the table is full (an encoder that never sent ClearCode), 12-bit
    // codes can name no further entry: none is made, as none could be used.
    if (next < kTableSize) {
      prefix[next] = static_cast<uint16_t>(old);
      suffix[next] = firstByte;
      first[next] = first[old];
      length[next] = static_cast<uint16_t>(length[old] + 1);
      ++next;
      if (next + 1 >= (1u << width) && width < kMaxWidth) ++width;  // one entry before the encoder
    }
    old = code;
  }
  return pos == size ? CodecStatus::kOk : CodecStatus::kTruncated;
}

// The encoder's table: string (prefix code, next byte) to code, in an open
// hash table. A slot counts only when its generation is the table's, so
// that starting afresh costs one increment, not a clearing.
struct LzwEncoder::Table {
  static constexpr unsigned kSlotBits = 13;  // 8192 slots for at most 3836 entries
  static constexpr unsigned kSlots = 1u << kSlotBits;
  uint32_t key[kSlots];
  uint16_t code[kSlots];
  uint16_t generation[kSlots];
  uint16_t current = 0;

  void Reset() {
    if (++current == 0) {
      std::memset(generation, 0, sizeof generation);
      current = 1;
    }
  }
  // The slot of the string, or the empty slot where it goes.
  unsigned Find(uint32_t wanted) const {
    unsigned slot = (wanted * 0x9E3779B1u) >> (32 - kSlotBits);
    while (generation[slot] == current && key[slot] != wanted) slot = (slot + 1) & (kSlots - 1);
    return slot;
  }
  bool Holds(unsigned slot) const { return generation[slot] == current; }
};

LzwEncoder::LzwEncoder() : table_(std::make_unique<Table>()) { std::memset(table_->generation, 0, sizeof table_->generation); }
LzwEncoder::~LzwEncoder() = default;

void LzwEncoder::Encode(std::span<const uint8_t> data, std::vector<uint8_t>* stream) {
  stream->clear();
  stream->reserve(data.size() / 2 + 16);
  Table& table = *table_;
  table.Reset();
  CodeWriter writer(stream);
  unsigned next = kFirstEntry, width = kMinWidth;
  writer.Put(kClearCode, width);
  if (!data.empty()) {
    unsigned string = data[0];
    for (size_t i = 1; i < data.size(); ++i) {
      const uint32_t wanted = string << 8 | data[i];
      const unsigned slot = table.Find(wanted);
      if (table.Holds(slot)) {
        string = table.code[slot];
        continue;
      }
      writer.Put(string, width);
      table.key[slot] = wanted;
      table.code[slot] = static_cast<uint16_t>(next);
      table.generation[slot] = table.current;
      ++next;
      if (next == kEncoderTableEnd) {
        writer.Put(kClearCode, width);
        table.Reset();
        next = kFirstEntry;
        width = kMinWidth;
      } else if (next == (1u << width)) {
        ++width;
      }
      string = data[i];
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
