// Writes large, valid TIFF files for the benchmarks, deterministically, in
// either byte order, streaming so that its own memory stays small.
//
//   make_big_tiff chain N  le|be OUT  N pages of 13 baseline entries, one tiny strip each
//   make_big_tiff wide     le|be OUT  one directory of 65,535 entries of mixed types
//   make_big_tiff strips N le|be OUT  N pages of 8,191 strips each
//   make_big_tiff image16 N le|be OUT one 8192-wide image of 16-bit samples,
//                                     N MiB of them, in strips of 64 rows
//
// It prints how many bytes a byte-order conversion of the file reverses.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Writer {
 public:
  Writer(const char* path, bool big) : file_(std::fopen(path, "wb")), big_(big) {
    if (file_ == nullptr) {
      std::perror(path);
      std::exit(1);
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
  }
  ~Writer() {
    if (std::fclose(file_) != 0) std::exit(1);
  }
  void U8(uint8_t v) { std::fputc(v, file_); }
  void U16(uint16_t v) { Put(v, 2); }
  void U32(uint32_t v) { Put(v, 4); }
  void Bytes(const void* p, size_t n) { std::fwrite(p, 1, n, file_); }
  void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t field) {
    U16(tag);
    U16(type);
    U32(count);
    U32(field);
  }
  // A SHORT value in the value field sits in its first two bytes.
  void ShortEntry(uint16_t tag, uint16_t value) {
    U16(tag);
    U16(3);
    U32(1);
    U16(value);
    U16(0);
  }
  void Header(uint32_t firstIfd) {
    U16(big_ ? 0x4D4D : 0x4949);
    U16(42);
    U32(firstIfd);
  }

 private:
  void Put(uint32_t v, int width) {
    for (int i = 0; i < width; ++i) U8(static_cast<uint8_t>(v >> (8 * (big_ ? width - 1 - i : i))));
  }
  std::FILE* file_;
  bool big_;
};

// Page layout: directory (2 + 13*12 + 4 = 162 bytes), two rationals (16),
// the strip (64 bytes of a 32 x 16 one-bit image): 242 bytes a page.
// Each generator returns the number of bytes a byte-order conversion of its
// file reverses: the header's 8, counts, tags, types, counts, offsets and
// SHORT, LONG and RATIONAL values, and next-directory offsets.
uint64_t Chain(Writer& w, uint32_t pages) {
  constexpr uint32_t kDir = 162, kStrip = 64, kPage = kDir + 16 + kStrip;
  w.Header(8);
  std::vector<uint8_t> strip(kStrip);
  for (uint32_t p = 0; p < pages; ++p) {
    const uint32_t at = 8 + p * kPage;
    w.U16(13);
    w.Entry(254, 4, 1, 2);  // NewSubfileType: one page of many
    w.ShortEntry(256, 32);
    w.ShortEntry(257, 16);
    w.ShortEntry(258, 1);
    w.ShortEntry(259, 1);
    w.ShortEntry(262, 0);
    w.Entry(273, 4, 1, at + kDir + 16);
    w.ShortEntry(277, 1);
    w.ShortEntry(278, 16);
    w.Entry(279, 4, 1, kStrip);
    w.Entry(282, 5, 1, at + kDir);
    w.Entry(283, 5, 1, at + kDir + 8);
    w.ShortEntry(296, 2);
    w.U32(p + 1 < pages ? at + kPage : 0);
    w.U32(300);
    w.U32(1);
    w.U32(300);
    w.U32(1);
    for (uint32_t i = 0; i < kStrip; ++i) strip[i] = static_cast<uint8_t>(p * 7 + i);
    w.Bytes(strip.data(), strip.size());
  }
  // Count, 13 x 8 bytes of tag, type and count, 3 LONGs, 8 SHORTs, two
  // rational offsets and their values, the next offset.
  return 8 + static_cast<uint64_t>(pages) * (2 + 13 * 8 + 3 * 4 + 8 * 2 + 2 * (4 + 8) + 4);
}

// One directory of 65,535 entries cycling through BYTE, ASCII, SHORT, LONG
// and RATIONAL; ASCII and RATIONAL values lie after the directory.
uint64_t Wide(Writer& w) {
  constexpr uint32_t kEntries = 65535;
  constexpr uint32_t kValues = 8 + 2 + kEntries * 12 + 4;
  w.Header(8);
  w.U16(static_cast<uint16_t>(kEntries));
  uint32_t valueAt = kValues;
  for (uint32_t i = 0; i < kEntries; ++i) {
    // Tags stay below 34665: tags that point to other directories would make
    // the converter refuse the file.
    const uint16_t tag = static_cast<uint16_t>(1000 + i % 30000);
    switch (i % 5) {
      case 0: w.Entry(tag, 1, 3, 0); break;  // three zero bytes inline
      case 1: w.Entry(tag, 2, 8, valueAt); valueAt += 8; break;
      case 2: w.ShortEntry(tag, static_cast<uint16_t>(i)); break;
      case 3: w.Entry(tag, 4, 1, i); break;
      case 4: w.Entry(tag, 5, 1, valueAt); valueAt += 8; break;
    }
  }
  w.U32(0);
  for (uint32_t i = 0; i < kEntries; ++i) {
    if (i % 5 == 1) w.Bytes("entry#7", 8);
    if (i % 5 == 4) {
      w.U32(i);
      w.U32(3);
    }
  }
  // Per entry 8 bytes of tag, type and count; per five entries the ASCII
  // offset, a SHORT, a LONG, a rational offset and its value.
  return 8 + 2 + 4 + kEntries * 8ull + kEntries / 5 * (4 + 2 + 4 + 4 + 8);
}

// Pages of an 8 x 65,528 one-bit image in 8,191 strips of 8 rows (8 bytes):
// per page a directory of 10 entries, the two strip arrays, the strips.
uint64_t Strips(Writer& w, uint32_t pages) {
  constexpr uint32_t kStrips = 8191, kEntries = 10;
  constexpr uint32_t kDir = 2 + kEntries * 12 + 4, kArray = kStrips * 4, kData = kStrips * 8;
  constexpr uint32_t kPage = kDir + 2 * kArray + kData;
  w.Header(8);
  std::vector<uint8_t> data(kData);
  for (uint32_t p = 0; p < pages; ++p) {
    const uint32_t at = 8 + p * kPage;
    const uint32_t offsetsAt = at + kDir, countsAt = offsetsAt + kArray, dataAt = countsAt + kArray;
    w.U16(kEntries);
    w.Entry(254, 4, 1, 2);
    w.ShortEntry(256, 8);
    w.ShortEntry(257, static_cast<uint16_t>(kStrips * 8));
    w.ShortEntry(258, 1);
    w.ShortEntry(259, 1);
    w.ShortEntry(262, 0);
    w.Entry(273, 4, kStrips, offsetsAt);
    w.ShortEntry(277, 1);
    w.ShortEntry(278, 8);
    w.Entry(279, 4, kStrips, countsAt);
    w.U32(p + 1 < pages ? at + kPage : 0);
    for (uint32_t s = 0; s < kStrips; ++s) w.U32(dataAt + 8 * s);
    for (uint32_t s = 0; s < kStrips; ++s) w.U32(8);
    for (uint32_t i = 0; i < kData; ++i) data[i] = static_cast<uint8_t>(p + i);
    w.Bytes(data.data(), data.size());
  }
  // Count, 10 x 8 bytes of tag, type and count, one LONG, 7 SHORTs, the two
  // array offsets and arrays, the next offset.
  return 8 + static_cast<uint64_t>(pages) * (2 + 10 * 8 + 4 + 7 * 2 + 2 * (4 + kArray) + 4);
}

// One grey image of 16-bit samples, 8192 wide and 64 rows a strip, MiB
// MiB of them, uncompressed: what ifdflip --full reverses whole.
uint64_t Image16(Writer& w, uint32_t mib) {
  constexpr uint32_t kWidth = 8192, kRows = 64, kEntries = 9;
  const uint32_t height = mib * 64;  // 8192 x 2 bytes a row: 64 rows a MiB
  const uint32_t strips = (height + kRows - 1) / kRows;
  const uint32_t dir = 8, offsetsAt = dir + 2 + kEntries * 12 + 4, countsAt = offsetsAt + 4 * strips;
  const uint32_t dataAt = countsAt + 4 * strips;
  const uint32_t stripBytes = kWidth * 2 * kRows;
  w.Header(dir);
  w.U16(kEntries);
  w.Entry(256, 4, 1, kWidth);
  w.Entry(257, 4, 1, height);
  w.ShortEntry(258, 16);
  w.ShortEntry(259, 1);
  w.ShortEntry(262, 1);
  w.Entry(273, 4, strips, offsetsAt);
  w.ShortEntry(277, 1);
  w.Entry(278, 4, 1, kRows);
  w.Entry(279, 4, strips, countsAt);
  w.U32(0);
  for (uint32_t s = 0; s < strips; ++s) w.U32(dataAt + s * stripBytes);
  for (uint32_t s = 0; s < strips; ++s) w.U32(stripBytes);
  std::vector<uint8_t> strip(stripBytes);
  for (uint32_t s = 0; s < strips; ++s) {
    for (uint32_t i = 0; i < stripBytes; ++i) strip[i] = static_cast<uint8_t>(s * 31 + i);
    w.Bytes(strip.data(), strip.size());
  }
  // The structure's reversed bytes and every sample's.
  return 8 + 2 + kEntries * 8 + 4 * 4 + 4 * 2 + 4 + 8ull * strips + uint64_t{strips} * stripBytes;
}

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: make_big_tiff chain N|wide|strips N|image16 N le|be OUT\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) Usage();
  const std::string kind = argv[1];
  const bool counted = kind == "chain" || kind == "strips" || kind == "image16";
  if (argc != (counted ? 5 : 4)) Usage();
  const uint32_t n = counted ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 0;
  const std::string order = argv[counted ? 3 : 2];
  if (order != "le" && order != "be") Usage();
  Writer w(argv[counted ? 4 : 3], order == "be");
  uint64_t reversed;
  if (kind == "chain") reversed = Chain(w, n);
  else if (kind == "wide") reversed = Wide(w);
  else if (kind == "strips") reversed = Strips(w, n);
  else if (kind == "image16") reversed = Image16(w, n);
  else Usage();
  std::printf("%llu\n", static_cast<unsigned long long>(reversed));  // bytes a conversion reverses
  return 0;
}
