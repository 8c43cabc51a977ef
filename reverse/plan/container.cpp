#include "reverse/plan/container.h"

#include <array>
#include <cstring>
#include <new>
#include <string_view>

#include "common/byte_swap.h"
#include "common/limits.h"
#include "common/output.h"

namespace flip {
namespace {

// Big- and little-endian numbers of the container formats' own fields
// (these never depend on the TIFF structure's byte order).
bool ReadBytes(PageCache& file, uint64_t at, void* dst, size_t n) { return file.ReadAt(at, dst, n) == n; }

bool ReadBig(PageCache& file, uint64_t at, unsigned width, uint64_t* value) {
  unsigned char bytes[4];
  if (!ReadBytes(file, at, bytes, width)) return false;
  *value = 0;
  for (unsigned i = 0; i < width; ++i) *value = *value << 8 | bytes[i];
  return true;
}

bool ReadLittle32(PageCache& file, uint64_t at, uint64_t* value) {
  unsigned char bytes[4];
  if (!ReadBytes(file, at, bytes, 4)) return false;
  *value = uint64_t{bytes[0]} | uint64_t{bytes[1]} << 8 | uint64_t{bytes[2]} << 16 | uint64_t{bytes[3]} << 24;
  return true;
}

bool StartsWith(const unsigned char* head, size_t got, std::string_view signature, size_t at = 0) {
  return got >= at + signature.size() && std::memcmp(head + at, signature.data(), signature.size()) == 0;
}

Container Refused(const char* format) {
  Container c;
  c.kind = Container::Kind::kRefused;
  c.name = format;
  return c;
}

Container Holder(const char* name) {
  Container c;
  c.kind = Container::Kind::kHolder;
  c.name = name;
  return c;
}

// JPEG: the segments before the first scan, each a marker and a length of
// two bytes; Exif lies in an APP1 segment whose data starts "Exif\0\0",
// the TIFF header right after those six bytes.
Container Jpeg(PageCache& file, uint64_t headerAt) {
  Container c = Holder("JPEG APP1 Exif segment");
  uint64_t pos = 2;
  for (;;) {
    unsigned char marker[2];
    if (!ReadBytes(file, pos, marker, 2) || marker[0] != 0xFF) return c;
    if (marker[1] == 0xFF) {  // fill byte before a marker
      ++pos;
      continue;
    }
    // Markers that stand alone: TEM and the restart markers.
    if (marker[1] == 0x01 || (marker[1] >= 0xD0 && marker[1] <= 0xD7)) {
      pos += 2;
      continue;
    }
    if (marker[1] == 0xD9 || marker[1] == 0xDA) return c;  // end of image, start of scan
    uint64_t length;
    if (!ReadBig(file, pos + 2, 2, &length) || length < 2) return c;
    constexpr std::string_view kExif("Exif\0\0", 6);
    unsigned char head[6];
    if (marker[1] == 0xE1 && length >= 2 + kExif.size() && ReadBytes(file, pos + 4, head, sizeof head) &&
        StartsWith(head, sizeof head, kExif) && pos + 4 + kExif.size() == headerAt) {
      c.found = true;
      c.start = headerAt;
      c.end = pos + 2 + length;
      return c;
    }
    pos += 2 + length;
  }
}

// PNG: chunks of a 4-byte length, a 4-byte type, the data and a CRC-32 of
// type and data; Exif is the data of an eXIf chunk.
Container Png(PageCache& file, uint64_t headerAt) {
  Container c = Holder("PNG eXIf chunk");
  for (uint64_t pos = 8;;) {
    uint64_t length;
    unsigned char type[4];
    if (!ReadBig(file, pos, 4, &length) || length > INT32_MAX || !ReadBytes(file, pos + 4, type, 4)) return c;
    const uint64_t data = pos + 8;
    if (StartsWith(type, 4, "IEND")) return c;
    // A chunk whose CRC the file does not hold cannot be kept whole.
    if (StartsWith(type, 4, "eXIf") && data == headerAt && file.Holds(data + length, 4)) {
      c.found = true;
      c.start = data;
      c.end = data + length;
      c.crc = true;
      c.crcFrom = pos + 4;
      c.crcAt = data + length;
      return c;
    }
    pos = data + length + 4;
  }
}

// WebP: RIFF chunks of a four-letter type and a little-endian length, each
// padded to an even length; Exif is the data of an EXIF chunk, which some
// writers begin with "Exif\0\0" as in JPEG.
Container Webp(PageCache& file, uint64_t headerAt) {
  Container c = Holder("WebP EXIF chunk");
  for (uint64_t pos = 12;;) {
    unsigned char type[4];
    uint64_t length;
    if (!ReadBytes(file, pos, type, 4) || !ReadLittle32(file, pos + 4, &length)) return c;
    const uint64_t data = pos + 8;
    unsigned char head[6];
    const bool exifHead =
        length >= 6 && ReadBytes(file, data, head, sizeof head) && StartsWith(head, 6, std::string_view("Exif\0\0", 6));
    const uint64_t tiffAt = exifHead ? data + 6 : data;
    if (StartsWith(type, 4, "EXIF") && tiffAt == headerAt) {
      c.found = true;
      c.start = tiffAt;
      c.end = data + length;
      return c;
    }
    pos = data + length + (length & 1);
  }
}

// DOS EPS binary header: the TIFF preview's position and length at 20 and
// 24, little-endian. The header's checksum covers the header only.
Container Eps(PageCache& file, uint64_t headerAt) {
  Container c = Holder("EPS TIFF preview");
  uint64_t at, length;
  if (ReadLittle32(file, 20, &at) && ReadLittle32(file, 24, &length) && length != 0 && at == headerAt) {
    c.found = true;
    c.start = at;
    c.end = at + length;
  }
  return c;
}

// The first recorded or image byte outside [start, end), or UINT64_MAX.
uint64_t FirstWriteOutside(const Container& c, const PendingReversals& pending, const SampleRuns& images) {
  uint64_t first = UINT64_MAX, start, end;
  // The first recorded byte of all, if before the holder, and the first
  // at or after its end.
  if (pending.NextRecorded(0, &start, &end) && start < c.start) first = start;
  if (pending.NextRecorded(c.end, &start, &end)) first = std::min(first, start);
  for (const ImageRun& run : images.runs) {
    if (run.start < c.start) {
      first = std::min(first, run.start);
    } else if (run.start + run.length > c.end) {
      first = std::min(first, std::max(run.start, c.end));
    }
  }
  return first;
}

// The holder's CRC after the conversion: the bytes it covers are read,
// converted in memory as the commit will convert them, and checked again.
// The CRC is affine, so the stored value changes by the difference the
// conversion makes: a stored CRC that was wrong stays wrong by as much, and
// converting back gives the file back exactly.
bool NewCrc(const Container& c, PageCache& file, const PendingReversals& pending, const SampleRuns& images,
            uint64_t markAt, uint16_t newMark, uint32_t* crc) {
  const uint64_t length = c.end - c.crcFrom;
  if (length > limits::kMaxChecksummedBytes) {
    Out().Printf("can't convert: the %s at file offset %llu is too large to checksum (over %llu bytes)\n", c.name,
                 static_cast<unsigned long long>(c.start),
                 static_cast<unsigned long long>(limits::kMaxChecksummedBytes));
    return false;
  }
  // Read from the 4-byte boundary at or before crcFrom, as the record of
  // values keeps their states 4 bytes to a state byte.
  const uint64_t lead = c.crcFrom % 4, from = c.crcFrom - lead;
  std::vector<unsigned char> bytes(static_cast<size_t>(lead + length));
  uint64_t stored;
  if (!ReadBytes(file, from, bytes.data(), bytes.size()) || !ReadBig(file, c.crcAt, 4, &stored)) {
    Out().Text("can't convert: the file can't be read again\n");
    return false;
  }
  unsigned char* const covered = bytes.data() + lead;
  const uint32_t before = Crc32(0, covered, static_cast<size_t>(length));
  // Every recorded value lies within the holder (FirstWriteOutside), so
  // wholly within these bytes.
  std::vector<uint8_t> states((bytes.size() + 3) / 4);
  pending.CopyStates(from, bytes.size(), states.data());
  ReverseByStates(states.data(), bytes.data(), bytes.size());
  if (markAt >= c.start && markAt + 2 <= c.end) {
    covered[markAt - c.crcFrom] = static_cast<unsigned char>(newMark);
    covered[markAt - c.crcFrom + 1] = static_cast<unsigned char>(newMark >> 8);
  }
  for (const ImageRun& run : images.runs) ReverseUnits(covered + (run.start - c.crcFrom), run.length, images.Unit(run));
  *crc = static_cast<uint32_t>(stored) ^ before ^ Crc32(0, covered, static_cast<size_t>(length));
  return true;
}

}  // namespace

uint32_t Crc32(uint32_t crc, const unsigned char* bytes, size_t n) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

Container ExamineContainer(PageCache& file, uint64_t headerAt) {
  unsigned char head[32] = {};
  const size_t got = file.ReadAt(0, head, sizeof head);
  // PNG's signature holds a carriage return, a line feed and an end of file.
  constexpr char kPng[] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
  constexpr char kPsp[] = {'P', 'a', 'i', 'n', 't', ' ', 'S', 'h', 'o', 'p', ' ', 'P', 'r', 'o', ' ',
                           'I', 'm', 'a', 'g', 'e', ' ', 'F', 'i', 'l', 'e', '\n', '\x1A'};
  if (StartsWith(head, got, "\xFF\xD8\xFF")) return Jpeg(file, headerAt);
  if (StartsWith(head, got, std::string_view(kPng, sizeof kPng))) return Png(file, headerAt);
  if (StartsWith(head, got, "RIFF") && StartsWith(head, got, "WEBP", 8)) return Webp(file, headerAt);
  if (StartsWith(head, got, "\xC5\xD0\xD3\xC6")) return Eps(file, headerAt);
  // Formats that hold their TIFF blocks by rules of their own: Photoshop's
  // image resources and layers, Paint Shop Pro's blocks (whose Exif counts
  // its positions from another base), ImageMagick's MIFF, and ISO base
  // media files (HEIC, AVIF, CR3), which may hold several TIFF blocks
  // that would all have to be converted together.
  if (StartsWith(head, got, "8BPS")) return Refused("Photoshop (PSD)");
  if (StartsWith(head, got, std::string_view(kPsp, sizeof kPsp))) return Refused("Paint Shop Pro (PSP)");
  if (StartsWith(head, got, "id=ImageMagick")) return Refused("ImageMagick (MIFF)");
  if (StartsWith(head, got, "ftyp", 4)) return Refused("ISO base media (HEIC, AVIF, CR3)");
  return {};
}

bool FitContainer(const Container& c, PageCache& file, const PendingReversals& pending, const SampleRuns& images,
                  uint64_t markAt, uint16_t newMark, std::vector<FixedBytes>* fixed) {
  switch (c.kind) {
    case Container::Kind::kNone:
      return true;
    case Container::Kind::kRefused:
      Out().Printf("can't convert: %s files hold their TIFF data by rules this program does not keep\n", c.name);
      return false;
    case Container::Kind::kHolder:
      break;
  }
  if (!c.found) {
    Out().Printf("can't convert: the header at file offset %llu is not where a %s holds its TIFF data\n",
                 static_cast<unsigned long long>(markAt), c.name);
    return false;
  }
  if (const uint64_t outside = FirstWriteOutside(c, pending, images); outside != UINT64_MAX) {
    Out().Printf("can't convert: the write at file offset %llu lies outside the %s (file offsets %llu to %llu)\n",
                 static_cast<unsigned long long>(outside), c.name, static_cast<unsigned long long>(c.start),
                 static_cast<unsigned long long>(c.end - 1));
    return false;
  }
  if (!c.crc) return true;
  uint32_t crc;
  if (!NewCrc(c, file, pending, images, markAt, newMark, &crc)) return false;
  // The commit writes the new value, its old one kept in the journal.
  fixed->push_back({c.crcAt, {static_cast<unsigned char>(crc >> 24), static_cast<unsigned char>(crc >> 16),
                              static_cast<unsigned char>(crc >> 8), static_cast<unsigned char>(crc)}});
  return true;
}

}  // namespace flip
