#pragma once
// A 64-bit checksum of a stream of bytes, fed in pieces of any size: it
// tells a journal written whole from one cut short or overwritten in part.
// Not a defence against anyone forging a journal, only against accidents.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace flip {

class StreamChecksum {
 public:
  void Add(const unsigned char* bytes, size_t n) {
    length_ += n;
    // Words are taken at multiples of 8 bytes of the whole stream, whatever
    // the pieces, so the sum does not depend on how the stream was cut.
    while (n > 0 && carried_ > 0) {
      carry_[carried_++] = *bytes++;
      --n;
      if (carried_ == 8) {
        Mix(Load(carry_));
        carried_ = 0;
      }
    }
    for (; n >= 8; bytes += 8, n -= 8) Mix(Load(bytes));
    std::memcpy(carry_, bytes, n);
    carried_ = n;
  }

  uint64_t Value() const {
    StreamChecksum last = *this;
    unsigned char tail[8] = {};
    std::memcpy(tail, carry_, carried_);
    last.Mix(Load(tail));
    last.Mix(length_);
    return last.state_;
  }

 private:
  static uint64_t Load(const unsigned char* at) {
    uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
  }
  void Mix(uint64_t word) {
    state_ = (state_ ^ word) * 0x9E3779B97F4A7C15ull;
    state_ ^= state_ >> 29;
  }

  uint64_t state_ = 0x6A09E667F3BCC908ull;
  uint64_t length_ = 0;
  unsigned char carry_[8] = {};
  size_t carried_ = 0;
};

}  // namespace flip
