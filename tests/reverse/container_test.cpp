// ifdflip on TIFF structures held inside files of other formats: the part
// that holds the structure is converted and nothing else changes (a PNG
// chunk's CRC is written anew), or the file is refused and left as it was.
// Each case runs in both modes and both byte orders.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "flip_run.h"

namespace {

using namespace testing_tiff;

using Bytes = std::vector<uint8_t>;

// Appends the low `width` bytes of v, most significant first when `big`, least significant first
// otherwise; bits above 8*width are dropped. For example, Put(out, 0x1234, 2, true) appends 0x12,
// 0x34, and with false it appends 0x34, 0x12.
void Put(Bytes& out, uint64_t v, unsigned width, bool big) {
  for (unsigned i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(v >> (big ? 8 * (width - 1 - i) : 8 * i)));
}
void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }
void Append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// The 46-byte example file: the XResolution values at 38 are its last 8 bytes.
Bytes Tiff(Order o) { return ExampleFile(o); }

// PNG's CRC-32, bit by bit (the program computes it by table).
uint32_t BitwiseCrc(const Bytes& bytes, size_t from, size_t to) {
  // Reflected CRC-32 over bytes [from, to), starting from all ones and inverted at the end, as PNG
  // chunks use.
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = from; i < to; ++i) {
    crc ^= bytes[i];
    // `0u - (crc & 1)` is all ones when the low bit is set and zero otherwise, so the polynomial
    // is XORed in only for a set bit, with no branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// The big-endian length counts its own two bytes plus the data, so the 14-byte APP0 gets a length
// of 16 and fills bytes 2 to 19.
void JpegSegment(Bytes& out, uint8_t marker, const Bytes& data) {
  out.push_back(0xFF);
  out.push_back(marker);
  Put(out, data.size() + 2, 2, true);
  Append(out, data);
}

Bytes Jfif() {
  Bytes app0;
  // The explicit length keeps the embedded zero bytes that a plain C-string constructor would stop
  // at.
  Append(app0, std::string("JFIF\0\1\1\0\0\x48\0\x48\0\0", 14));
  return app0;
}

// SOI, APP0, the segments given, a scan holding `scan`, EOI. The first
// segment after APP0 starts at 20, its data at 24.
Bytes Jpeg(const std::vector<std::pair<uint8_t, Bytes>>& segments, const Bytes& scan = {1, 2, 3, 4}) {
  Bytes out = {0xFF, 0xD8};
  JpegSegment(out, 0xE0, Jfif());
  for (const auto& [marker, data] : segments) JpegSegment(out, marker, data);
  JpegSegment(out, 0xDA, {1, 1, 0, 0, 0x3F, 0});
  Append(out, scan);
  out.push_back(0xFF);
  out.push_back(0xD9);
  return out;
}

// Six prefix bytes, then the first `keep` bytes of the TIFF; keep must not exceed tiff.size().
// With the segment's data at 24, the TIFF starts at 30, so keep = 38 covers offsets 30 to 67, and
// the XResolution values would fall at 68, outside the segment.
Bytes ExifData(const Bytes& tiff, size_t keep) {
  Bytes data;
  Append(data, std::string("Exif\0\0", 6));
  data.insert(data.end(), tiff.begin(), tiff.begin() + static_cast<std::ptrdiff_t>(keep));
  return data;
}

// A 22-byte prefix and a 4-byte big-endian length come before `inside`. As the only segment after
// APP0, its data starts at 24, so `inside` starts at 24 + 22 + 4 = 50.
Bytes PhotoshopData(const Bytes& inside) {
  Bytes data;
  Append(data, std::string("Photoshop 3.0\0" "8BIM\x04\x04\0\0", 22));
  Put(data, inside.size(), 4, true);
  Append(data, inside);
  return data;
}

// The length counts only the data, and `from` is taken after it, so the CRC covers type and data.
// A nonzero crcFault makes the stored CRC differ from the right one by that XOR.
void PngChunk(Bytes& out, const std::string& type, const Bytes& data, uint32_t crcFault = 0) {
  Put(out, data.size(), 4, true);
  const size_t from = out.size();
  Append(out, type);
  Append(out, data);
  Put(out, BitwiseCrc(out, from, out.size()) ^ crcFault, 4, true);
}

// A 1x1 grey PNG; the tEXt chunk puts the data of the chunk after it at 56.
Bytes Png(const std::string& type, const Bytes& data, uint32_t crcFault = 0) {
  // Signature 8 bytes, IHDR 4+4+13+4 = 25 and tEXt 4+4+3+4 = 15 bring the next chunk's length to
  // 48, its type to 52 and its data to 56.
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PngChunk(out, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0});
  PngChunk(out, "tEXt", {'k', 0, 'x'});
  PngChunk(out, type, data, crcFault);
  PngChunk(out, "IDAT", {0x78, 0x9C, 0x63, 0x60, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01});
  PngChunk(out, "IEND", {});
  return out;
}

// A DOS EPS binary header, a PostScript section of 30 bytes and the TIFF
// preview at 60, of which `length` bytes are declared.
Bytes Eps(const Bytes& tiff, uint64_t length) {
  // Four signature bytes, six 4-byte little-endian fields and a 2-byte field make a 30-byte
  // header. The 30-byte PostScript text follows, so the TIFF starts at 60; a declared length of 38
  // ends the preview at 97.
  Bytes out = {0xC5, 0xD0, 0xD3, 0xC6};
  for (uint64_t field : {uint64_t{30}, uint64_t{30}, uint64_t{0}, uint64_t{0}, uint64_t{60}, length}) Put(out, field, 4, false);
  Put(out, 0xFFFF, 2, false);
  Append(out, std::string("%!PS-Adobe-3.0 EPSF-3.0\nshow\n\n"));
  Append(out, tiff);
  return out;
}

// RIFF WEBP with an EXIF chunk at 12 (its data at 20), then an image chunk.
Bytes Webp(const Bytes& tiff) {
  // The RIFF size counts everything after itself, starting with "WEBP". The offsets 12 (RIFF tag,
  // size, "WEBP") and 8 more for the chunk tag and size give the EXIF data at 20. Chunk sizes are
  // little-endian.
  Bytes body;
  Append(body, std::string("WEBP"));
  Append(body, std::string("EXIF"));
  Put(body, tiff.size(), 4, false);
  Append(body, tiff);
  Append(body, std::string("VP8L"));
  Put(body, 2, 4, false);
  Append(body, Bytes{0x2F, 0});
  Bytes out;
  Append(out, std::string("RIFF"));
  Put(out, body.size(), 4, false);
  Append(out, body);
  return out;
}

// A file that starts with `signature`, padded to 32 bytes, then the TIFF.
Bytes Signed(const std::string& signature, const Bytes& tiff) {
  // The signature is zero-padded, or cut, to 32 bytes, so the TIFF always starts at 32.
  Bytes out(signature.begin(), signature.end());
  out.resize(32, 0);
  Append(out, tiff);
  return out;
}

// One container layout, built for either byte order.
struct Case {
  const char* name;
  std::function<Bytes(Order)> make;
  const char* refusal;  // the last line; nullptr: converted into make(other order)
};

// Built once, on first use; INSTANTIATE_TEST_SUITE_P already calls it for its size while the tests
// are registered. Parameters index into it, so the order of the entries fixes the test names.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"JPEG APP1 Exif segment", [](Order o) { return Jpeg({{0xE1, ExifData(Tiff(o), 46)}}); }, nullptr},
      {"JPEG Exif segment cut short before values that lie in the APP13 segment after it",
       [](Order o) { return Jpeg({{0xE1, ExifData(Tiff(o), 38)}, {0xED, PhotoshopData({1, 2, 3, 4, 5, 6, 7, 8})}}); },
       "can't convert: the write at file offset 68 lies outside the JPEG APP1 Exif segment (file offsets 30 to 67)"},
      {"JPEG with a TIFF header in its APP13 segment only",
       [](Order o) { return Jpeg({{0xED, PhotoshopData(Tiff(o))}}); },
       "can't convert: the header at file offset 50 is not where a JPEG APP1 Exif segment holds its TIFF data"},
      {"JPEG with a false header in its image data", [](Order o) { return Jpeg({}, Tiff(o)); },
       "can't convert: the header at file offset 30 is not where a JPEG APP1 Exif segment holds its TIFF data"},
      {"PNG eXIf chunk, its CRC written anew", [](Order o) { return Png("eXIf", Tiff(o)); }, nullptr},
      {"PNG eXIf chunk whose CRC was wrong stays wrong by as much",
       [](Order o) { return Png("eXIf", Tiff(o), 0x00010000); }, nullptr},
      {"PNG with a TIFF header in a private chunk", [](Order o) { return Png("prVt", Tiff(o)); },
       "can't convert: the header at file offset 56 is not where a PNG eXIf chunk holds its TIFF data"},
      {"EPS TIFF preview", [](Order o) { return Eps(Tiff(o), 46); }, nullptr},
      {"EPS TIFF preview declared shorter than its values",
       [](Order o) { return Eps(Tiff(o), 38); },
       "can't convert: the write at file offset 98 lies outside the EPS TIFF preview (file offsets 60 to 97)"},
      {"WebP EXIF chunk", [](Order o) { return Webp(Tiff(o)); }, nullptr},
      {"Paint Shop Pro block with another base",
       [](Order o) { return Signed(std::string("Paint Shop Pro Image File\n\x1a\0\0\0\0\0", 32), Tiff(o)); },
       "can't convert: Paint Shop Pro (PSP) files hold their TIFF data by rules this program does not keep"},
      {"Photoshop document", [](Order o) { return Signed("8BPS", Tiff(o)); },
       "can't convert: Photoshop (PSD) files hold their TIFF data by rules this program does not keep"},
      {"MIFF", [](Order o) { return Signed("id=ImageMagick\n", Tiff(o)); },
       "can't convert: ImageMagick (MIFF) files hold their TIFF data by rules this program does not keep"},
      {"ISO base media (HEIC)", [](Order o) { return Signed(std::string("\0\0\0\x18" "ftypheic", 12), Tiff(o)); },
       "can't convert: ISO base media (HEIC, AVIF, CR3) files hold their TIFF data by rules this program does not "
       "keep"},
      {"no known signature: converted after its prefix as before",
       [](Order o) { return Signed("not a container", Tiff(o)); }, nullptr},
  };
  return cases;
}

// Drops one trailing newline, then keeps what follows the last remaining one. With no newline
// left, rfind returns npos, and npos + 1 wraps to 0, giving the whole text.
std::string LastLine(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

// Writes f.tif afresh on every call, so a second call converts whatever the first left behind. For
// --full, the standard output captured during the run goes through dir.Relative and is returned
// with the status and the bytes read back.
FlipRun Flip(const ScratchDir& dir, const Bytes& bytes, bool full) {
  dir.Write("f.tif", bytes);
  if (!full) return RunFlipOn(dir, "f.tif");
  const std::string path = dir.Path("f.tif");
  OutputCapture capture;
  const char* argv[] = {"ifdflip", "--full", path.c_str()};
  const int status = RunIfdflip(3, argv);
  return {dir.Relative(capture.Text()), status, dir.Read("f.tif")};
}

// Parameters: case index, byte order, and whether --full is given.
class Containers : public ::testing::TestWithParam<std::tuple<size_t, Order, bool>> {};

// A refusal must leave every byte as it was. A conversion must equal the same container built in
// the other order, with lengths and CRCs included, and converting that result again must give the
// input back.
TEST_P(Containers, ConvertedInsideTheHolderOrRefused) {
  const auto [index, order, full] = GetParam();
  const Case& c = Cases()[index];
  ScratchDir dir;
  const Bytes input = c.make(order);
  const FlipRun run = Flip(dir, input, full);
  if (c.refusal != nullptr) {
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(LastLine(run.output), c.refusal);
    EXPECT_TRUE(run.after == input) << "a refused file was changed";
    return;
  }
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(run.after == c.make(Other(order))) << "bytes outside the TIFF structure changed, or a CRC is wrong";
  const FlipRun back = Flip(dir, run.after, full);
  EXPECT_EQ(back.status, 0) << back.output;
  EXPECT_TRUE(back.after == input) << "converting back does not give the input";
}

// 15 cases × 2 orders × 2 modes make 60 tests.
INSTANTIATE_TEST_SUITE_P(Cases, Containers,
                         ::testing::Combine(::testing::Range<size_t>(0, Cases().size()),
                                            ::testing::Values(Order::kLittle, Order::kBig), ::testing::Bool()),
                         [](const auto& info) {
                           // Test names allow only letters, digits and underscores, so, for
                           // example, "JPEG APP1 Exif segment" becomes JPEG_APP1_Exif_segment.
                           std::string name = Cases()[std::get<0>(info.param)].name;
                           for (char& ch : name) {
                             // The cast to unsigned char keeps std::isalnum defined for bytes with
                             // the high bit set.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           // The order and mode suffixes keep the four runs of one case apart.
                           return name + (std::get<1>(info.param) == Order::kLittle ? "_Intel" : "_Motorola") +
                                  (std::get<2>(info.param) ? "_full" : "_default");
                         });

}  // namespace
