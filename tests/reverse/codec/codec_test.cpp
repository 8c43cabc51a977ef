// The codecs and predictors of one strip or tile: known streams, round
// trips over tables of shapes, LZW's code widths and table resets against
// streams packed here from the rules, and damaged streams refused without
// reading or writing out of bounds (the sanitizer build runs them too).
// Their agreement with libtiff and tifffile is codec_peers_test.py's.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/byte_swap.h"
#include "common/limits.h"
#include "common/tiff_types.h"
#include "reverse/codec/lzw.h"
#include "reverse/codec/order_change.h"
#include "reverse/codec/packbits.h"
#include "reverse/codec/piece_codec.h"
#include "reverse/codec/predictor.h"

namespace {

using namespace flip::codec;
using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 engine(seed);
  Bytes bytes(n);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(engine());
  return bytes;
}

// Bytes with runs of every length from 1 to 300 between random ones.
Bytes RunsOfEveryLength(uint32_t seed) {
  std::mt19937 engine(seed);
  Bytes bytes;
  for (size_t run = 1; run <= 300; ++run) {
    bytes.insert(bytes.end(), run, static_cast<uint8_t>(engine()));
    bytes.push_back(static_cast<uint8_t>(engine()));
  }
  return bytes;
}

// A stream decoded into a piece of `size` bytes, and the status it must get.
struct DecodeCase {
  const char* name;
  Bytes stream;
  size_t size;
  CodecStatus status;
};

// A piece of `bytes` bytes: one row of them.
PieceGeometry Row(size_t bytes) {
  PieceGeometry g;
  g.width = static_cast<uint32_t>(bytes);
  g.rows = bytes == 0 ? 0 : 1;
  return g;
}

// ---- LZW -------------------------------------------------------------------

// Packs codes most significant bit first, each at the width TIFF's LZW
// gives it: while the encoder's next entry is 511 or less, 9 bits; to 1023,
// 10; to 2047, 11; then 12. Data codes make an entry each (the last one as
// well, for the width of EndOfInformation); ClearCode follows the code that
// makes entry 4093 and starts the table afresh.
class CodePacker {
 public:
  void Data(unsigned code) { Put(code); ++next_; if (next_ == 4094) Clear(); }
  void Clear() { Put(256); next_ = 258; }
  void Raw(unsigned code) { Put(code); }  // no entry: for damaged streams
  Bytes End() {
    Put(257);
    if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(bits_ << (8 - count_)));
    return bytes_;
  }
  Bytes Cut() {  // without EndOfInformation
    if (count_ > 0) bytes_.push_back(static_cast<uint8_t>(bits_ << (8 - count_)));
    return bytes_;
  }
  unsigned next() const { return next_; }

 private:
  void Put(unsigned code) {
    const unsigned width = next_ <= 511 ? 9 : next_ <= 1023 ? 10 : next_ <= 2047 ? 11 : 12;
    bits_ = bits_ << width | code;
    count_ += width;
    while (count_ >= 8) bytes_.push_back(static_cast<uint8_t>(bits_ >> (count_ -= 8)));
  }
  Bytes bytes_;
  uint64_t bits_ = 0;
  unsigned count_ = 0;
  unsigned next_ = 258;
};

Bytes LzwEncode(const Bytes& data) {
  LzwEncoder encoder;
  Bytes stream;
  encoder.Encode(data, &stream);
  return stream;
}

CodecStatus LzwDecodeInto(const Bytes& stream, size_t size, Bytes* out) {
  out->assign(size, 0xAA);
  return LzwDecode(stream, *out);
}

// Our encoder writes exactly `stream` for `data`, and our decoder reads it
// back.
void ExpectLzwStream(const Bytes& data, const Bytes& stream) {
  EXPECT_EQ(LzwEncode(data), stream);
  Bytes out;
  ASSERT_EQ(LzwDecodeInto(stream, data.size(), &out), CodecStatus::kOk);
  EXPECT_EQ(out, data);
}

TEST(Lzw, TheExampleOfTheFormat) {
  // Codes 256, 7, 258, 8, 8, 258, 6, 6, 257, all of 9 bits: 81 bits, the
  // last byte's low 7 bits zero.
  const Bytes data = {7, 7, 7, 8, 8, 7, 7, 6, 6};
  const Bytes stream = {0x80, 0x01, 0xE0, 0x40, 0x80, 0x44, 0x08, 0x0C, 0x06, 0x80, 0x80};
  ExpectLzwStream(data, stream);
}

// Every pair of bytes once (a de Bruijn sequence): no string of two bytes
// repeats, so every code is a single byte and the table fills one entry a
// byte, through each width and three ClearCodes.
Bytes EveryPairOnce(size_t n) {
  Bytes bytes;
  for (unsigned a = 0; a < 256 && bytes.size() < n; ++a) {
    bytes.push_back(static_cast<uint8_t>(a));
    for (unsigned b = a + 1; b < 256 && bytes.size() < n; ++b) {
      bytes.push_back(static_cast<uint8_t>(a));
      bytes.push_back(static_cast<uint8_t>(b));
    }
  }
  bytes.resize(n);
  return bytes;
}

TEST(Lzw, CodeWidthsAndTableResetsOfIncompressibleData) {
  const Bytes data = EveryPairOnce(3 * 3836 + 1000);
  CodePacker packer;
  packer.Clear();
  for (uint8_t b : data) packer.Data(b);
  const Bytes expected = packer.End();
  ExpectLzwStream(data, expected);
}

TEST(Lzw, CodeWidthsAndTableResetsOfRepetitiveData) {
  // Zeros: after ClearCode the codes are 0, 258, 259, ..., the k-th naming
  // k + 1 zeros. Two tables' worth and a bit.
  Bytes data;
  CodePacker packer;
  packer.Clear();
  for (int table = 0; table < 2; ++table) {
    size_t length = 1;
    for (unsigned code = 0;; code = packer.next() - 1, ++length) {
      packer.Data(code);
      data.resize(data.size() + length, 0);
      if (packer.next() == 258) break;  // cleared
    }
  }
  for (unsigned code : {0u, 258u, 259u}) {
    packer.Data(code);
    data.resize(data.size() + (code == 0 ? 1 : code - 256), 0);
  }
  const Bytes expected = packer.End();
  ExpectLzwStream(data, expected);
}

TEST(Lzw, RoundTrips) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{255}, size_t{4096}, size_t{70000}}) {
    for (const Bytes& data : {RandomBytes(n, 1), Bytes(n, 0x5A), RunsOfEveryLength(static_cast<uint32_t>(n))}) {
      Bytes out;
      ASSERT_EQ(LzwDecodeInto(LzwEncode(data), data.size(), &out), CodecStatus::kOk) << n;
      EXPECT_EQ(out, data) << n;
    }
  }
}

TEST(Lzw, StreamsOtherEncodersWrite) {
  // Two ClearCodes in a row, and a ClearCode with EndOfInformation after a
  // whole piece (libtiff's encoder ends a full table so), then bytes after
  // EndOfInformation.
  CodePacker cleared;
  cleared.Clear();
  cleared.Clear();
  cleared.Data('a');
  cleared.Data('b');
  cleared.Clear();
  Bytes stream = cleared.End();
  stream.push_back(0x55);
  Bytes out;
  ASSERT_EQ(LzwDecodeInto(stream, 2, &out), CodecStatus::kOk);
  EXPECT_EQ(out, (Bytes{'a', 'b'}));
}

TEST(Lzw, DecodesAFullTableWithoutClearCode) {
  // 4000 single bytes after one ClearCode: the decoder's table is full
  // after 3838 of them and the codes stay at 12 bits.
  const Bytes data = EveryPairOnce(4000);
  Bytes stream = {0x80};  // ClearCode: 1 0000 0000, the last bit in the next byte
  uint64_t bits = 0;
  unsigned count = 1;  // the ClearCode's low zero bit
  unsigned next = 258;
  for (size_t i = 0; i < data.size() + 1; ++i) {
    const unsigned code = i < data.size() ? data[i] : 257;
    // The decoder's width, from the entries it has made: one after each
    // code but the first, none past 4095.
    const unsigned width = next + 1 < 512 ? 9 : next + 1 < 1024 ? 10 : next + 1 < 2048 ? 11 : 12;
    bits = bits << width | code;
    count += width;
    while (count >= 8) stream.push_back(static_cast<uint8_t>(bits >> (count -= 8)));
    if (i > 0 && next < 4096) ++next;
  }
  if (count > 0) stream.push_back(static_cast<uint8_t>(bits << (8 - count)));
  Bytes out;
  ASSERT_EQ(LzwDecodeInto(stream, data.size(), &out), CodecStatus::kOk);
  EXPECT_EQ(out, data);
}

TEST(Lzw, DamagedStreamsAreRefused) {
  const Bytes data = RandomBytes(20000, 7);
  const Bytes whole = LzwEncode(data);
  auto cut = [&](size_t n) { return Bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(n)); };
  CodePacker beyond;  // a code the table does not hold yet
  beyond.Clear();
  beyond.Data('x');
  beyond.Raw(300);
  CodePacker entryFirst;  // a table entry right after ClearCode
  entryFirst.Clear();
  entryFirst.Raw(258);
  CodePacker noEnd;  // a whole piece without EndOfInformation
  noEnd.Clear();
  noEnd.Data('p');
  noEnd.Data('q');
  const Bytes oldStyle = {0x00, 0x0F, 0x08, 0x44, 0x80, 0x40, 0xA0, 0x01, 0x03, 0x01, 0x01};
  const DecodeCase cases[] = {
      {"cut in the middle", cut(whole.size() / 2), data.size(), CodecStatus::kTruncated},
      {"cut before its last code", cut(whole.size() - 3), data.size(), CodecStatus::kTruncated},
      {"empty", {}, 10, CodecStatus::kTruncated},
      {"empty, for an empty piece", {}, 0, CodecStatus::kOk},
      {"more data than the piece", whole, data.size() - 1, CodecStatus::kOverlong},
      {"a string past the piece's end", LzwEncode(Bytes(100, 0)), 99, CodecStatus::kOverlong},
      {"a code the table does not hold", beyond.End(), 10, CodecStatus::kMalformed},
      {"an entry right after ClearCode", entryFirst.End(), 10, CodecStatus::kMalformed},
      {"no EndOfInformation after the whole piece", noEnd.Cut(), 2, CodecStatus::kOk},
      {"old-style codes", oldStyle, 9, CodecStatus::kOldStyleLzw},
  };
  for (const auto& c : cases) {
    Bytes out;
    EXPECT_EQ(LzwDecodeInto(c.stream, c.size, &out), c.status) << c.name;
  }
}

// ---- PackBits ---------------------------------------------------------------

TEST(PackBits, TheExampleOfTheFormat) {
  const Bytes stream = {0xFE, 0xAA, 0x02, 0x80, 0x00, 0x2A, 0xFD, 0xAA, 0x03,
                        0x80, 0x00, 0x2A, 0x22, 0xF7, 0xAA};
  Bytes expected = {0xAA, 0xAA, 0xAA, 0x80, 0x00, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x80, 0x00, 0x2A, 0x22};
  expected.insert(expected.end(), 10, 0xAA);
  Bytes out(expected.size());
  ASSERT_EQ(PackBitsDecode(stream, out), CodecStatus::kOk);
  EXPECT_EQ(out, expected);
}

Bytes Repeat(size_t n, uint8_t b) { return Bytes(n, b); }
Bytes Count(size_t n) {
  Bytes bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i);
  return bytes;
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(PackBits, RunsAndLiteralsAtTheirBoundaries) {
  const struct {
    const char* name;
    Bytes data;
    size_t rowBytes;
    Bytes stream;
  } cases[] = {
      {"3 equal", Repeat(3, 7), 3, {0xFE, 7}},
      {"128 equal", Repeat(128, 7), 128, {0x81, 7}},
      {"129 equal", Repeat(129, 7), 129, {0x81, 7, 0x00, 7}},
      {"130 equal", Repeat(130, 7), 130, {0x81, 7, 0xFF, 7}},
      {"131 equal", Repeat(131, 7), 131, {0x81, 7, 0xFE, 7}},
      {"127 different", Count(127), 127, Join({{0x7E}, Count(127)})},
      {"128 different", Count(128), 128, Join({{0x7F}, Count(128)})},
      {"129 different", Count(129), 129, Join({{0x7F}, Count(128), {0x00, 128}})},
      {"2 equal first", {5, 5, 6}, 3, {0xFF, 5, 0x00, 6}},
      {"2 equal within a literal", {4, 5, 5, 6}, 4, {0x03, 4, 5, 5, 6}},
      {"each row on its own", Repeat(6, 9), 3, {0xFE, 9, 0xFE, 9}},
      {"a last row shorter", Repeat(5, 9), 3, {0xFE, 9, 0xFF, 9}},
      {"empty", {}, 3, {}},
  };
  for (const auto& c : cases) {
    Bytes stream;
    PackBitsEncode(c.data, c.rowBytes, &stream);
    EXPECT_EQ(stream, c.stream) << c.name;
    Bytes out(c.data.size());
    EXPECT_EQ(PackBitsDecode(stream, out), CodecStatus::kOk) << c.name;
    EXPECT_EQ(out, c.data) << c.name;
  }
}

TEST(PackBits, RoundTripsRowByRow) {
  const Bytes data = Join({RunsOfEveryLength(3), RandomBytes(1000, 4)});
  for (size_t rowBytes : {size_t{1}, size_t{2}, size_t{127}, size_t{128}, size_t{129}, size_t{257}, data.size()}) {
    Bytes stream, out(data.size());
    PackBitsEncode(data, rowBytes, &stream);
    ASSERT_EQ(PackBitsDecode(stream, out), CodecStatus::kOk) << rowBytes;
    EXPECT_EQ(out, data) << rowBytes;
  }
}

TEST(PackBits, DecodingTakesRunsAcrossRowsAndRefusesDamage) {
  const DecodeCase cases[] = {
      {"a run across two rows", {0xFB, 1}, 6, CodecStatus::kOk},
      {"no-operation headers", {0x80, 0x00, 1, 0x80, 0x80}, 1, CodecStatus::kOk},
      {"a literal cut short", {0x04, 1, 2}, 5, CodecStatus::kTruncated},
      {"a run without its byte", {0xFE}, 3, CodecStatus::kTruncated},
      {"ends before the piece is whole", {0xFE, 1}, 4, CodecStatus::kTruncated},
      {"a run past the end", {0xFD, 1}, 3, CodecStatus::kOverlong},
      {"a literal past the end", {0x03, 1, 2, 3, 4}, 3, CodecStatus::kOverlong},
      {"more after the piece is whole", {0x00, 1, 0x00, 2}, 1, CodecStatus::kOverlong},
  };
  for (const auto& c : cases) {
    Bytes out(c.size);
    EXPECT_EQ(PackBitsDecode(c.stream, out), c.status) << c.name;
  }
}

// ---- Through the piece codec: every compression --------------------------------

constexpr uint16_t kAllCompressions[] = {kLzw, kPackBits, kAdobeDeflate, kDeflate, kZstd, kLzma};

TEST(PieceCodec, RoundTripsEveryCompression) {
  PieceCodec codec;  // one for all, as a run keeps it
  for (uint16_t compression : kAllCompressions) {
    if (!CompressionBuiltIn(compression)) continue;  // the build without libraries has its own test
    for (size_t n : {size_t{0}, size_t{1}, size_t{4103}, size_t{100000}}) {
      for (const Bytes& data : {RandomBytes(n, 11), Bytes(n, 0), RunsOfEveryLength(5)}) {
        const PieceGeometry g = Row(data.size());
        Bytes stream, out;
        ASSERT_EQ(codec.Encode(compression, data, g, &stream), CodecStatus::kOk) << compression << " " << n;
        ASSERT_EQ(codec.Decode(compression, stream, g, &out), CodecStatus::kOk) << compression << " " << n;
        EXPECT_EQ(out, data) << compression << " " << n;
      }
    }
  }
}

TEST(PieceCodec, DamagedStreamsOfEveryCompressionAreRefused) {
  PieceCodec codec;
  const Bytes data = Join({RandomBytes(30000, 21), Bytes(30000, 3)});
  const PieceGeometry g = Row(data.size());
  for (uint16_t compression : kAllCompressions) {
    if (!CompressionBuiltIn(compression)) continue;
    Bytes whole, out;
    ASSERT_EQ(codec.Encode(compression, data, g, &whole), CodecStatus::kOk);
    const Bytes half(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(whole.size() / 2));
    Bytes flipped = whole;
    for (size_t i = flipped.size() / 4; i < flipped.size() / 2; i += 7) flipped[i] ^= 0xA5;
    Bytes trailing = whole;
    trailing.insert(trailing.end(), {0, 0, 0, 0});
    const std::string name = std::to_string(compression);
    // A stream cut short cannot always be told from a damaged one (libdeflate
    // reads whole streams only); either way it is refused.
    const CodecStatus cutStatus = codec.Decode(compression, half, g, &out);
    EXPECT_TRUE(cutStatus == CodecStatus::kTruncated || cutStatus == CodecStatus::kMalformed) << name;
    // Flipped bits: a stream with a checksum (zlib's Adler-32) is refused;
    // the others may decode to other bytes, but never outside the piece
    // (which the sanitizer build checks).
    const CodecStatus flippedStatus = codec.Decode(compression, flipped, g, &out);
    if (compression == kAdobeDeflate || compression == kDeflate) {
      EXPECT_EQ(flippedStatus, CodecStatus::kMalformed) << name;
    }
    EXPECT_EQ(out.size(), data.size()) << name;
    EXPECT_EQ(codec.Decode(compression, whole, Row(data.size() - 1), &out), CodecStatus::kOverlong) << name;
    EXPECT_EQ(codec.Decode(compression, whole, Row(data.size() + 1), &out), CodecStatus::kTruncated) << name;
    if (compression != kPackBits) {  // PackBits has no end of its own
      EXPECT_EQ(codec.Decode(compression, trailing, g, &out), CodecStatus::kOk) << name;
      EXPECT_EQ(out, data) << name;
    }
    EXPECT_EQ(codec.Decode(compression, whole, g, &out), CodecStatus::kOk) << name << ": after damage, the same codec";
    EXPECT_EQ(out, data) << name;
  }
}

TEST(PieceCodec, UnknownCompressionsAndSizesBeyondTheBounds) {
  PieceCodec codec;
  Bytes out, stream;
  EXPECT_EQ(codec.Decode(7, Bytes{1}, Row(1), &out), CodecStatus::kNotACodec);
  EXPECT_EQ(codec.Encode(34712, Bytes{1}, Row(1), &stream), CodecStatus::kNotACodec);
  EXPECT_EQ(codec.Encode(kLzw, Bytes{1, 2}, Row(1), &stream), CodecStatus::kBadGeometry);

  PieceGeometry g;
  g.width = 1 << 15;
  g.rows = 1 << 15;
  uint64_t bytes;
  EXPECT_EQ(PieceBytes(g, &bytes), CodecStatus::kOk);  // exactly 1 GiB
  EXPECT_EQ(bytes, limits::kMaxDecodedPieceBytes);
  ++g.rows;
  EXPECT_EQ(PieceBytes(g, &bytes), CodecStatus::kTooLarge);
  EXPECT_EQ(codec.Decode(kLzw, Bytes{0x80}, g, &out), CodecStatus::kTooLarge);
  EXPECT_TRUE(out.empty()) << "nothing allocated for a piece beyond the bound";
  g = PieceGeometry{};
  g.width = UINT32_MAX;
  g.rows = UINT32_MAX;
  g.samplesPerPixel = UINT16_MAX;
  g.bitsPerSample = 128;
  EXPECT_EQ(PieceBytes(g, &bytes), CodecStatus::kTooLarge);
  g.bitsPerSample = 0;
  EXPECT_EQ(PieceBytes(g, &bytes), CodecStatus::kBadGeometry);
  g.bitsPerSample = 16;
  g.samplesPerPixel = 0;
  EXPECT_EQ(PieceBytes(g, &bytes), CodecStatus::kBadGeometry);

  // A stream longer than any these codecs write is refused before it is
  // read: the span's bytes past the first are never touched.
  const uint8_t one = 0x80;
  const std::span<const uint8_t> huge(&one, limits::kMaxEncodedPieceBytes + 1);
  EXPECT_EQ(codec.Decode(kLzw, huge, Row(1), &out), CodecStatus::kTooLarge);
}

TEST(PieceCodec, OutOfMemoryIsAStatus) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit this test sets";
#else
  // In a child whose address space is capped at 256 MiB, a piece of 512 MiB
  // (within the bound) cannot be allocated.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit cap{256u << 20, 256u << 20};
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(2);
    PieceCodec codec;
    PieceGeometry g;
    g.width = 1 << 15;
    g.rows = 1 << 14;
    Bytes out;
    _exit(codec.Decode(kPackBits, Bytes{0x81, 0}, g, &out) == CodecStatus::kNoMemory ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "an allocation beyond the cap is not kNoMemory";
#endif
}

// Prepared for pieces of up to 1 MiB, with buffers of PieceBytes and
// EncodedBound, every codec encodes (at both efforts, and on the ladder
// from its cheapest rung) and decodes such a piece without more memory
// than the child has then, bar a little for small blocks: the address
// space is capped at what it uses. Incompressible
// bytes make the longest streams; rows of one 16-bit sample make PackBits'.
TEST(PieceCodec, PreparedCodecsTakeNoMoreMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit this test sets";
#else
  constexpr size_t kLargest = size_t{1} << 20;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const Bytes data = RandomBytes(kLargest, 31);
    PieceGeometry narrow;  // two bytes a row
    narrow.width = 1;
    narrow.bitsPerSample = 16;
    narrow.rows = kLargest / 2;
    std::vector<uint16_t> built;
    uint64_t most = 0;
    for (uint16_t compression : kAllCompressions) {
      if (!CompressionBuiltIn(compression)) continue;
      built.push_back(compression);
      for (const PieceGeometry& g : {Row(kLargest), narrow}) {
        uint64_t bound;
        if (EncodedBound(compression, g, &bound) != CodecStatus::kOk) _exit(3);
        most = std::max(most, bound);
      }
    }
    Bytes stream, out;
    stream.reserve(most);
    out.reserve(kLargest);
    PieceCodec codec;
    if (codec.Prepare(built, kLargest) != CodecStatus::kOk) _exit(4);
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t used = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    const rlimit cap{used + (512u << 10), used + (512u << 10)};
    if (pages == 0 || setrlimit(RLIMIT_AS, &cap) != 0) _exit(2);
    const uint8_t* const room = stream.data();
    for (uint16_t compression : built) {
      for (const PieceGeometry& g : {Row(kLargest), narrow}) {
        for (const PieceCodec::Effort effort : {PieceCodec::Effort::kUsual, PieceCodec::Effort::kStronger}) {
          if (codec.Encode(compression, data, g, &stream, effort) != CodecStatus::kOk) _exit(10 + compression % 50);
          if (stream.data() != room) _exit(60 + compression % 50);  // the stream outgrew its bound
          if (codec.Decode(compression, stream, g, &out) != CodecStatus::kOk || out != data) {
            _exit(110 + compression % 50);
          }
        }
        // An old stream of no bytes: the cheapest rung misses, and the
        // piece is encoded again at the usual level.
        if (codec.Reencode(compression, data, g, 0, &stream) != CodecStatus::kOk) _exit(10 + compression % 50);
        if (stream.data() != room) _exit(60 + compression % 50);
      }
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10+: encoding failed, 60+: the stream outgrew its room, 110+: decoding "
                                       "failed (plus the compression modulo 50)";
#endif
}

// ---- The ladder of levels ----------------------------------------------------

// 16-bit samples of a smooth field with noise, differenced: what a scan
// with Predictor 2 holds, on which the levels make streams of different
// lengths.
Bytes NoisyField(size_t samples, uint32_t seed) {
  std::mt19937 engine(seed);
  std::normal_distribution<double> noise(0, 40);
  Bytes bytes;
  uint16_t before = 0;
  for (size_t i = 0; i < samples; ++i) {
    const auto v = static_cast<uint16_t>(20000 + 12000 * std::sin(static_cast<double>(i % 4096) / 700.0) + noise(engine));
    const auto d = static_cast<uint16_t>(v - before);
    before = v;
    bytes.push_back(static_cast<uint8_t>(d));
    bytes.push_back(static_cast<uint8_t>(d >> 8));
  }
  return bytes;
}

TEST(PieceCodec, ReencodingClimbsTheLadderOnlyForStreamsTooLong) {
  const Bytes data = NoisyField(32768, 41);
  const PieceGeometry g = Row(data.size());
  for (uint16_t compression : {kAdobeDeflate, kZstd}) {
    if (!CompressionBuiltIn(compression)) continue;
    const std::string name = std::to_string(compression);
    Bytes usual, cheap, stream, out;
    {
      PieceCodec codec;
      ASSERT_EQ(codec.Encode(compression, data, g, &usual), CodecStatus::kOk);
      // An old stream as long as the data: the cheapest rung's is kept.
      ASSERT_EQ(codec.Reencode(compression, data, g, data.size(), &cheap), CodecStatus::kOk);
      EXPECT_EQ(codec.Ladder(compression).kept[0], 1u) << name;
      EXPECT_EQ(codec.Ladder(compression).encodings, 1u) << name;
      ASSERT_NE(cheap, usual) << name << ": the levels make the same stream of this data";
      ASSERT_EQ(codec.Decode(compression, cheap, g, &out), CodecStatus::kOk);
      EXPECT_EQ(out, data) << name;
    }
    // The tolerance at its edge: the shortest old stream that keeps the
    // cheap one, and one byte less.
    uint64_t edge = cheap.size() * kLadderTolerance / (kLadderTolerance + 1);
    while (edge + edge / kLadderTolerance < cheap.size()) ++edge;
    ASSERT_LT(edge, cheap.size()) << name;
    for (const uint64_t old : {edge, edge - 1}) {
      PieceCodec codec;
      ASSERT_EQ(codec.Reencode(compression, data, g, old, &stream), CodecStatus::kOk);
      const bool keptCheap = old == edge;
      EXPECT_EQ(codec.Ladder(compression).kept[0], keptCheap ? 1u : 0u) << name << " old " << old;
      EXPECT_EQ(stream == cheap, keptCheap) << name << " old " << old;
    }
    // No old stream is matched below the last rung: a miss is encoded
    // again straight at the usual level, not at the rungs between; after
    // kLadderClimbAfter such pieces in a row the run starts a rung higher
    // (but not where the pieces between the misses have paid them back),
    // and kLadderProbeEvery pieces later tries the rung below again.
    PieceCodec paidBack;
    for (unsigned piece = 0; piece < kLadderClimbAfter * (kLadderKeepsPerMiss + 1); ++piece) {
      const bool miss = piece % (kLadderKeepsPerMiss + 1) == 0;
      ASSERT_EQ(paidBack.Reencode(compression, data, g, miss ? 0 : data.size(), &stream), CodecStatus::kOk);
      EXPECT_EQ(paidBack.Ladder(compression).rung, 0u) << name << " piece " << piece;
    }
    PieceCodec codec;
    ASSERT_GE(codec.Ladder(compression).rungs, 3u) << name << ": no rung between the cheapest and the usual";
    for (unsigned piece = 1; piece <= kLadderClimbAfter; ++piece) {
      ASSERT_EQ(codec.Reencode(compression, data, g, 0, &stream), CodecStatus::kOk);
      EXPECT_EQ(stream, usual) << name;
      EXPECT_EQ(codec.Ladder(compression).rung, piece < kLadderClimbAfter ? 0u : 1u) << name << " piece " << piece;
      EXPECT_EQ(codec.Ladder(compression).encodings, 2 * piece) << name << " piece " << piece;
    }
    const uint64_t encodings = codec.Ladder(compression).encodings;
    for (uint64_t piece = 1; piece < kLadderProbeEvery; ++piece) {
      ASSERT_EQ(codec.Reencode(compression, data, g, data.size(), &stream), CodecStatus::kOk);
      EXPECT_NE(stream, cheap) << name << ": kept at the rung the run stands on, not below";
    }
    EXPECT_EQ(codec.Ladder(compression).rung, 1u) << name;
    EXPECT_EQ(codec.Ladder(compression).encodings, encodings + kLadderProbeEvery - 1) << name;
    ASSERT_EQ(codec.Reencode(compression, data, g, data.size(), &stream), CodecStatus::kOk);
    EXPECT_EQ(stream, cheap) << name;
    EXPECT_EQ(codec.Ladder(compression).rung, 0u) << name;
  }
  // A compression without levels encodes as Encode does.
  PieceCodec codec;
  Bytes lzw, again;
  ASSERT_EQ(codec.Encode(kLzw, data, g, &lzw), CodecStatus::kOk);
  ASSERT_EQ(codec.Reencode(kLzw, data, g, 0, &again), CodecStatus::kOk);
  EXPECT_EQ(again, lzw);
}

// ---- Predictors ----------------------------------------------------------------

Bytes Words16(std::initializer_list<uint16_t> values, uint16_t order) {
  Bytes bytes;
  for (uint16_t v : values) {
    if (order == MOTOROLATIFF) {
      bytes.push_back(static_cast<uint8_t>(v >> 8));
      bytes.push_back(static_cast<uint8_t>(v));
    } else {
      bytes.push_back(static_cast<uint8_t>(v));
      bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  return bytes;
}

PieceGeometry Samples(uint32_t width, uint32_t rows, uint16_t spp, uint16_t bits, uint16_t format, uint16_t planar,
                      uint16_t predictor) {
  PieceGeometry g;
  g.width = width;
  g.rows = rows;
  g.samplesPerPixel = spp;
  g.bitsPerSample = bits;
  g.sampleFormat = format;
  g.planarConfiguration = planar;
  g.predictor = predictor;
  return g;
}

TEST(Predictor, HorizontalDifferencesOfKnownSamples) {
  for (uint16_t order : {INTELTIFF, MOTOROLATIFF}) {
    // Two rows of two pixels of two samples: each sample differenced from
    // the same sample of the pixel before, modulo 2^16, row by row.
    const PieceGeometry g = Samples(2, 2, 2, 16, 1, 1, 2);
    Bytes piece = Words16({1, 0xFFFF, 4, 0x0001, 10, 20, 5, 25}, order);
    ASSERT_EQ(ApplyPredictor(piece, g, order), CodecStatus::kOk);
    EXPECT_EQ(piece, Words16({1, 0xFFFF, 3, 0x0002, 10, 20, 0xFFFB, 5}, order)) << order;
    ASSERT_EQ(UndoPredictor(piece, g, order), CodecStatus::kOk);
    EXPECT_EQ(piece, Words16({1, 0xFFFF, 4, 0x0001, 10, 20, 5, 25}, order)) << order;
  }
}

TEST(Predictor, FloatingPointRowAsLibtiffWritesIt) {
  // One row of 8 floats 0.25, 1.75, ..., 10.75 as libtiff 4.5's tiffcp -c
  // zip:3 stores it in a little-endian file: the byte planes, most
  // significant first, differenced byte by byte.
  const Bytes stored = {0x3e, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x3f, 0x60, 0x70, 0x48, 0x30, 0x30, 0x1c, 0x18,
                        0xd4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  Bytes samples(32);
  for (int j = 0; j < 8; ++j) {
    const float v = 0.25f + 1.5f * static_cast<float>(j);
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    for (int k = 0; k < 4; ++k) samples[4 * j + k] = static_cast<uint8_t>(bits >> (8 * k));  // little-endian
  }
  const PieceGeometry g = Samples(8, 1, 1, 32, 3, 1, 3);
  Bytes piece = samples;
  ASSERT_EQ(ApplyPredictor(piece, g, INTELTIFF), CodecStatus::kOk);
  EXPECT_EQ(piece, stored);
  ASSERT_EQ(UndoPredictor(piece, g, INTELTIFF), CodecStatus::kOk);
  EXPECT_EQ(piece, samples);
  // In a big-endian file the same row is stored the same.
  Bytes big = samples;
  ReverseUnits(big.data(), big.size(), 4);
  ASSERT_EQ(ApplyPredictor(big, g, MOTOROLATIFF), CodecStatus::kOk);
  EXPECT_EQ(big, stored);
}

// The shapes every predictor test and the order change run over.
std::vector<PieceGeometry> Shapes() {
  std::vector<PieceGeometry> shapes;
  const struct {
    uint16_t bits, format, predictor;
  } kinds[] = {{8, 1, 2}, {16, 1, 2}, {32, 2, 2}, {64, 1, 2}, {32, 3, 2}, {16, 3, 3}, {24, 3, 3}, {32, 3, 3},
               {64, 3, 3}, {16, 1, 1}, {24, 1, 1}, {32, 3, 1}, {64, 2, 1}, {32, 5, 1}, {64, 6, 1}, {32, 5, 2}, {64, 6, 2},
               {128, 6, 1}, {12, 1, 1}, {16, 5, 1}};
  const struct {
    uint32_t width, rows;
    uint16_t spp, planar;
  } layouts[] = {{1, 1, 1, 1}, {7, 3, 1, 1}, {33, 2, 3, 1}, {5, 4, 4, 1}, {17, 3, 3, 2}, {0, 3, 1, 1}, {9, 0, 3, 1}};
  for (const auto& k : kinds) {
    for (const auto& l : layouts) shapes.push_back(Samples(l.width, l.rows, l.spp, k.bits, k.format, l.planar, k.predictor));
  }
  return shapes;
}

std::string Describe(const PieceGeometry& g) {
  return std::to_string(g.width) + "x" + std::to_string(g.rows) + " spp " + std::to_string(g.samplesPerPixel) +
         " bits " + std::to_string(g.bitsPerSample) + " format " + std::to_string(g.sampleFormat) + " planar " +
         std::to_string(g.planarConfiguration) + " predictor " + std::to_string(g.predictor);
}

TEST(Predictor, RoundTripsOverShapes) {
  for (const PieceGeometry& g : Shapes()) {
    uint64_t bytes;
    ASSERT_EQ(PieceBytes(g, &bytes), CodecStatus::kOk);
    if (CheckPredictor(g) != CodecStatus::kOk) continue;
    for (uint16_t order : {INTELTIFF, MOTOROLATIFF}) {
      const Bytes samples = RandomBytes(bytes, static_cast<uint32_t>(bytes));
      Bytes piece = samples;
      ASSERT_EQ(ApplyPredictor(piece, g, order), CodecStatus::kOk) << Describe(g);
      if (g.predictor != 1 && SamplesPerRow(g) > (g.planarConfiguration == 2 ? 1u : g.samplesPerPixel) && g.rows > 0) {
        EXPECT_NE(piece, samples) << Describe(g) << ": the predictor changed nothing";
      }
      ASSERT_EQ(UndoPredictor(piece, g, order), CodecStatus::kOk) << Describe(g);
      EXPECT_EQ(piece, samples) << Describe(g) << " order " << order;
    }
  }
}

TEST(Predictor, RefusesWhatNoDecoderTakes) {
  const PieceGeometry refused[] = {
      Samples(4, 1, 1, 24, 1, 1, 2),  // differences of 24-bit samples
      Samples(4, 1, 1, 12, 1, 1, 2),  // of samples that are no whole bytes
      Samples(4, 1, 1, 32, 1, 1, 3),  // floating point over integers
      Samples(4, 1, 1, 8, 3, 1, 3),   // over 8-bit samples
      Samples(4, 1, 1, 16, 1, 1, 4),  // no such predictor
  };
  for (const PieceGeometry& g : refused) {
    uint64_t bytes;
    ASSERT_EQ(PieceBytes(g, &bytes), CodecStatus::kOk);
    Bytes piece(bytes);
    EXPECT_EQ(UndoPredictor(piece, g, INTELTIFF), CodecStatus::kBadGeometry) << Describe(g);
    EXPECT_EQ(ConvertDecodedPiece(piece, g), CodecStatus::kBadGeometry) << Describe(g);
  }
  Bytes wrongSize(3);
  EXPECT_EQ(UndoPredictor(wrongSize, Samples(1, 1, 1, 16, 1, 1, 2), INTELTIFF), CodecStatus::kBadGeometry);
  EXPECT_EQ(UndoPredictor(wrongSize, Samples(3, 1, 1, 8, 1, 1, 2), 0x4242), CodecStatus::kBadGeometry);
}

// ---- The change of byte order -----------------------------------------------------

// Each sample reversed: each half of a complex one.
Bytes InTheOtherOrder(Bytes samples, const PieceGeometry& g) {
  const bool complex = g.sampleFormat == 5 || g.sampleFormat == 6;
  const unsigned unitBits = complex ? g.bitsPerSample / 2u : g.bitsPerSample;
  if (unitBits % 8 == 0 && g.bitsPerSample % 8 == 0) ReverseUnits(samples.data(), samples.size(), unitBits / 8);
  return samples;
}

TEST(OrderChange, StepsForEachCombination) {
  const struct {
    uint16_t bits, format, predictor;
    OrderChange change;
    unsigned unit;
  } cases[] = {
      {8, 1, 1, OrderChange::kNothing, 1},          {8, 1, 2, OrderChange::kNothing, 1},
      {12, 1, 1, OrderChange::kNothing, 1},         {16, 5, 1, OrderChange::kNothing, 1},
      {16, 1, 1, OrderChange::kReverseUnits, 2},    {24, 1, 1, OrderChange::kReverseUnits, 3},
      {32, 3, 1, OrderChange::kReverseUnits, 4},    {64, 2, 1, OrderChange::kReverseUnits, 8},
      {16, 1, 2, OrderChange::kReverseUnits, 2},    {32, 3, 2, OrderChange::kReverseUnits, 4},
      {64, 1, 2, OrderChange::kReverseUnits, 8},    {32, 5, 1, OrderChange::kReverseUnits, 2},
      {128, 6, 1, OrderChange::kReverseUnits, 8},   {32, 5, 2, OrderChange::kReverseUnits, 4},
      {64, 6, 2, OrderChange::kReverseUnits, 8},
      {16, 3, 3, OrderChange::kNothing, 2},         {24, 3, 3, OrderChange::kNothing, 3},
      {32, 3, 3, OrderChange::kNothing, 4},         {64, 3, 3, OrderChange::kNothing, 8},
  };
  for (const auto& c : cases) {
    OrderChange change;
    unsigned unit;
    const PieceGeometry g = Samples(3, 2, 1, c.bits, c.format, 1, c.predictor);
    ASSERT_EQ(OrderChangeFor(g, &change, &unit), CodecStatus::kOk) << Describe(g);
    EXPECT_EQ(change, c.change) << Describe(g);
    if (change != OrderChange::kNothing) {
      EXPECT_EQ(unit, c.unit) << Describe(g);
    }
  }
}

TEST(OrderChange, GivesThePieceTheSameSamplesWouldMakeInTheOtherOrder) {
  // For every shape: samples s stored in one order and converted must be
  // the piece the samples reversed make in the other order, predictor and
  // all.
  for (const PieceGeometry& g : Shapes()) {
    if (CheckPredictor(g) != CodecStatus::kOk) continue;
    uint64_t bytes;
    ASSERT_EQ(PieceBytes(g, &bytes), CodecStatus::kOk);
    for (uint16_t from : {INTELTIFF, MOTOROLATIFF}) {
      const uint16_t to = from == INTELTIFF ? MOTOROLATIFF : INTELTIFF;
      const Bytes samples = RandomBytes(bytes, static_cast<uint32_t>(bytes) + from);
      Bytes piece = samples;
      ASSERT_EQ(ApplyPredictor(piece, g, from), CodecStatus::kOk);
      ASSERT_EQ(ConvertDecodedPiece(piece, g), CodecStatus::kOk) << Describe(g);
      Bytes expected = InTheOtherOrder(samples, g);
      ASSERT_EQ(ApplyPredictor(expected, g, to), CodecStatus::kOk);
      EXPECT_EQ(piece, expected) << Describe(g) << " from " << from;
    }
  }
}

}  // namespace
