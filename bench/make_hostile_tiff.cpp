// Writes crafted TIFF files that make a reader of TIFF structure do much
// work for few bytes: entries that name one large array over and over,
// arrays that slide by a few bytes, reads that fail late, values scattered
// over many pages, and directories as small as they can be. Each file is
// exactly SIZE bytes; the benchmark checks both programs' time and memory on
// them against bounds that grow with the file's size.
//
//   make_hostile_tiff SHAPE SIZE OUT
//
// Shapes (the byte order is part of the shape):
//   probe-shared     big-endian; one directory of 65,535 XResolution
//                    RATIONAL[32767] entries of 1/0xFFFFFFFF, all naming
//                    one array
//   probe-zero       the same entries read from a first-directory offset of
//                    0: the byte-order mark is taken as the entry count
//   probe-sliding    XResolution RATIONAL entries whose arrays start 2 bytes
//                    apart, so no two name the same bytes
//   probe-late-fail  XResolution RATIONAL[32767] arrays whose last chunk
//                    lies past the end of the file
//   probe-scatter    StripOffsets LONG[25] entries whose values lie on
//                    pages visited in turn
//   flip-bytes       directories of 65,535 BitsPerSample BYTE[4] entries
//   flip-shared      directories of 65,535 BitsPerSample SHORT[16383]
//                    entries, all naming one array
//   flip-sliding     BitsPerSample SHORT[16383] entries whose arrays start
//                    2 bytes apart
//   flip-byte-gaps   BitsPerSample BYTE[5] entries whose values lie apart
//                    with a byte between them
//   scatter-chain    directories over two thirds of the file whose
//                    BitsPerSample SHORT[3] entries name values on pages
//                    far apart, entry after entry
//   tiny-dirs        a chain of directories of one entry each, 18 bytes a
//                    directory
//   full-pointers    the same, each entry a SubIFDs pointer to its own
//                    directory, for ifdprobe --full
//   full-subifds     directories of 65,535 SubIFDs entries, all pointing
//                    to one small directory (ifdflip --full keeps each)
//   full-byte-descriptors
//                    directories of seven entries that describe an image,
//                    each a BYTE value in its field
//   full-strips      one 16-bit image of 2-byte strips 2 bytes apart, as
//                    many as the file holds
//   full-images      directories of one small 16-bit strip each, with
//                    its compression and sample format as BYTE values
// Every shape is read by both programs; the name says which one it was made
// against.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMaxEntries = 65535;
constexpr uint32_t kEntryBytes = 12;
constexpr uint16_t kShort = 3, kByte = 1, kLong = 4, kRational = 5;
constexpr uint16_t kBitsPerSample = 258, kStripOffsets = 273, kXResolution = 282, kSubIfds = 330;

[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::exit(1);
}

// A file of a fixed size, zero where nothing is written, filled piece by
// piece: each piece is gathered in memory in the file's byte order and
// written at its position.
class Canvas {
 public:
  Canvas(const char* path, uint64_t size, bool big) : big_(big), size_(size) {
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd_ < 0 || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) Fail(path);
  }
  ~Canvas() {
    if (::close(fd_) != 0) Fail("close");
  }
  uint64_t Size() const { return size_; }

  class Piece {
   public:
    Piece(Canvas& canvas, uint64_t at) : canvas_(canvas), at_(at) {}
    ~Piece() { canvas_.Write(at_, bytes_); }
    void U8(uint8_t v) { bytes_.push_back(v); }
    void U16(uint16_t v) { Put(v, 2); }
    void U32(uint32_t v) { Put(v, 4); }
    void Entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t field) {
      U16(tag);
      U16(type);
      U32(count);
      U32(field);
    }
    // Values that fit in the value field, written from its first byte.
    void InlineEntry(uint16_t tag, uint16_t type, uint32_t count, std::initializer_list<uint8_t> field) {
      U16(tag);
      U16(type);
      U32(count);
      for (uint8_t b : field) U8(b);
    }
    void ShortInline(uint16_t tag, uint16_t value) {
      U16(tag);
      U16(kShort);
      U32(1);
      U16(value);
      U16(0);
    }

   private:
    void Put(uint32_t v, int width) {
      for (int i = 0; i < width; ++i) U8(static_cast<uint8_t>(v >> (8 * (canvas_.big_ ? width - 1 - i : i))));
    }
    Canvas& canvas_;
    uint64_t at_;
    std::vector<uint8_t> bytes_;
  };

  void Header(uint32_t firstIfd) {
    Piece p(*this, 0);
    p.U16(big_ ? 0x4D4D : 0x4949);
    p.U16(42);
    p.U32(firstIfd);
  }

 private:
  void Write(uint64_t at, const std::vector<uint8_t>& bytes) {
    if (at + bytes.size() > size_) {
      std::fprintf(stderr, "make_hostile_tiff: the shape needs more than %llu bytes\n",
                   static_cast<unsigned long long>(size_));
      std::exit(1);
    }
    if (::pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(at)) != static_cast<ssize_t>(bytes.size())) {
      Fail("pwrite");
    }
  }
  int fd_;
  bool big_;
  uint64_t size_;
};

uint32_t DirectoryBytes(uint32_t entries) { return 2 + entries * kEntryBytes + 4; }

// `count` rationals 1/0xFFFFFFFF: the slowest quotient to round.
void TinyRationals(Canvas& c, uint32_t at, uint32_t count) {
  Canvas::Piece p(c, at);
  for (uint32_t i = 0; i < count; ++i) {
    p.U32(1);
    p.U32(0xFFFFFFFF);
  }
}

// `count` SHORTs or BYTEs of 8: samples every program accepts.
void Eights(Canvas& c, uint32_t at, uint32_t count, uint16_t type) {
  Canvas::Piece p(c, at);
  for (uint32_t i = 0; i < count; ++i) type == kShort ? p.U16(8) : p.U8(8);
}

void ProbeShared(Canvas& c) {
  const uint32_t arrayAt = 8 + DirectoryBytes(kMaxEntries);
  c.Header(8);
  {
    Canvas::Piece p(c, 8);
    p.U16(static_cast<uint16_t>(kMaxEntries));
    for (uint32_t i = 0; i < kMaxEntries; ++i) p.Entry(kXResolution, kRational, 32767, arrayAt);
    p.U32(0);
  }
  TinyRationals(c, arrayAt, 32767);
}

void ProbeZero(Canvas& c) {
  // The count is the mark 0x4D4D (19,789); the first entry is the header's
  // last 12 bytes, the others are crafted.
  constexpr uint32_t kCount = 0x4D4D;
  constexpr uint32_t kArrayAt = 2 + kCount * kEntryBytes + 4;  // behind a next offset of 0
  c.Header(0);
  {
    Canvas::Piece p(c, 14);
    for (uint32_t i = 1; i < kCount; ++i) p.Entry(kXResolution, kRational, 32767, kArrayAt);
  }
  TinyRationals(c, kArrayAt, 32767);
}

void ProbeSliding(Canvas& c) {
  const uint32_t arrayAt = 8 + DirectoryBytes(kMaxEntries);
  const uint64_t room = c.Size() - arrayAt - 2ull * (kMaxEntries - 1);
  const auto count = static_cast<uint32_t>(std::min<uint64_t>(32767, room / 8));
  c.Header(8);
  {
    Canvas::Piece p(c, 8);
    p.U16(static_cast<uint16_t>(kMaxEntries));
    for (uint32_t i = 0; i < kMaxEntries; ++i) p.Entry(kXResolution, kRational, count, arrayAt + 2 * i);
    p.U32(0);
  }
  TinyRationals(c, arrayAt, static_cast<uint32_t>((c.Size() - arrayAt) / 8));
}

void ProbeLateFail(Canvas& c) {
  // Seven 32 KiB chunks lie in the file, the eighth starts past its end.
  const auto arrayAt = static_cast<uint32_t>(c.Size() - 7 * 32768 + 8);
  c.Header(8);
  Canvas::Piece p(c, 8);
  p.U16(static_cast<uint16_t>(kMaxEntries));
  for (uint32_t i = 0; i < kMaxEntries; ++i) p.Entry(kXResolution, kRational, 32767, arrayAt);
  p.U32(0);
}

void ProbeScatter(Canvas& c) {
  // The directory takes at most half the file; the values are spread over
  // the 64 KiB pages of the other half, a different page for each entry.
  const auto entries = static_cast<uint32_t>(std::min<uint64_t>(kMaxEntries, c.Size() / 2 / kEntryBytes));
  const uint64_t valuesFrom = c.Size() / 2;
  const uint64_t pages = (c.Size() - valuesFrom) / 65536;
  c.Header(8);
  Canvas::Piece p(c, 8);
  p.U16(static_cast<uint16_t>(entries));
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t page = (i * 7ull) % pages;
    p.Entry(kStripOffsets, kLong, 25, static_cast<uint32_t>(valuesFrom + page * 65536 + (i % 512) * 100));
  }
  p.U32(0);
}

// Directories of `entries` entries made by `entry`, chained one after the
// other from `firstAt`, `stride` bytes apart, as many as fit before `end`
// (0: the end of the file).
template <class MakeEntry>
void DirectoryChain(Canvas& c, uint32_t firstAt, uint32_t stride, MakeEntry&& entry,
                    uint32_t entries = kMaxEntries, uint64_t end = 0) {
  c.Header(firstAt);
  const uint64_t count = ((end != 0 ? end : c.Size()) - firstAt) / stride;
  for (uint64_t d = 0; d < count; ++d) {
    const auto at = static_cast<uint32_t>(firstAt + d * stride);
    Canvas::Piece p(c, at);
    p.U16(static_cast<uint16_t>(entries));
    for (uint32_t i = 0; i < entries; ++i) entry(p, at, i);
    p.U32(d + 1 < count ? at + stride : 0);
  }
}

void FlipBytes(Canvas& c) {
  DirectoryChain(c, 8, DirectoryBytes(kMaxEntries), [](Canvas::Piece& p, uint32_t, uint32_t) {
    p.InlineEntry(kBitsPerSample, kByte, 4, {8, 8, 8, 8});
  });
}

void FlipShared(Canvas& c) {
  Eights(c, 8, 16383, kShort);
  DirectoryChain(c, 8 + 32766, DirectoryBytes(kMaxEntries), [](Canvas::Piece& p, uint32_t, uint32_t) {
    p.Entry(kBitsPerSample, kShort, 16383, 8);
  });
}

void FlipSliding(Canvas& c) {
  constexpr uint32_t kSlide = 2 * (kMaxEntries - 1);
  Eights(c, 8, 16383 + kSlide / 2, kShort);
  DirectoryChain(c, 8 + 32766 + kSlide, DirectoryBytes(kMaxEntries), [](Canvas::Piece& p, uint32_t, uint32_t i) {
    p.Entry(kBitsPerSample, kShort, 16383, 8 + 2 * i);
  });
}

void FlipByteGaps(Canvas& c) {
  // Each directory is followed by its values: 5 bytes and a gap per entry.
  const auto entries = static_cast<uint32_t>(std::min<uint64_t>(kMaxEntries, (c.Size() - 14) / 18));
  const uint32_t dirBytes = DirectoryBytes(entries);
  const uint32_t stride = dirBytes + 6 * entries;
  DirectoryChain(
      c, 8, stride,
      [&](Canvas::Piece& p, uint32_t at, uint32_t i) { p.Entry(kBitsPerSample, kByte, 5, at + dirBytes + 6 * i); },
      entries);
  for (uint64_t at = 8; at + stride <= c.Size(); at += stride) {
    Eights(c, static_cast<uint32_t>(at + dirBytes), 6 * entries, kByte);
  }
}

void ScatterChain(Canvas& c) {
  // Two thirds of the file hold directories, the rest 8-byte slots for the
  // values; entry after entry lands 5 pages of 64 KiB further on.
  const uint64_t valuesFrom = c.Size() / 3 * 2 / 8 * 8;
  const uint64_t slots = (c.Size() - valuesFrom) / 8;
  const uint64_t stride = 5 * 65536 / 8 + 1;
  const auto entries = static_cast<uint32_t>(std::min<uint64_t>(kMaxEntries, (valuesFrom - 8 - 6) / kEntryBytes));
  uint64_t entry = 0;
  DirectoryChain(
      c, 8, DirectoryBytes(entries),
      [&](Canvas::Piece& p, uint32_t, uint32_t) {
        p.Entry(kBitsPerSample, kShort, 3, static_cast<uint32_t>(valuesFrom + (entry++ * stride) % slots * 8));
      },
      entries, valuesFrom);
  for (uint64_t at = valuesFrom; at + 8 <= c.Size(); at += 8 * 4096) {
    Eights(c, static_cast<uint32_t>(at), static_cast<uint32_t>(std::min<uint64_t>(4096, (c.Size() - at) / 8)) * 4, kShort);
  }
}

void TinyDirs(Canvas& c) {
  constexpr uint32_t kStride = 18;  // a count, one entry, the next offset
  const uint64_t count = (c.Size() - 8) / kStride;
  c.Header(8);
  // Written a megabyte at a time.
  for (uint64_t from = 0; from < count; from += 50000) {
    const uint64_t to = std::min<uint64_t>(count, from + 50000);
    Canvas::Piece p(c, 8 + from * kStride);
    for (uint64_t d = from; d < to; ++d) {
      p.U16(1);
      p.ShortInline(256, 1);
      p.U32(d + 1 < count ? static_cast<uint32_t>(8 + (d + 1) * kStride) : 0);
    }
  }
}

void FullPointers(Canvas& c) {
  // As tiny-dirs, but the one entry of each directory is a SubIFDs pointer
  // back to its own directory: a whole-file dump follows every one of them.
  constexpr uint32_t kStride = 18;
  const uint64_t count = (c.Size() - 8) / kStride;
  c.Header(8);
  for (uint64_t from = 0; from < count; from += 50000) {
    const uint64_t to = std::min<uint64_t>(count, from + 50000);
    Canvas::Piece p(c, 8 + from * kStride);
    for (uint64_t d = from; d < to; ++d) {
      const auto at = static_cast<uint32_t>(8 + d * kStride);
      p.U16(1);
      p.Entry(kSubIfds, kLong, 1, at);
      p.U32(d + 1 < count ? at + kStride : 0);
    }
  }
}

void FullSubIfds(Canvas& c) {
  // The directory they point to comes first; the others follow it.
  constexpr uint32_t kTarget = 8;
  const uint32_t first = kTarget + DirectoryBytes(1);
  {
    Canvas::Piece p(c, kTarget);
    p.U16(1);
    p.ShortInline(256, 1);
    p.U32(0);
  }
  DirectoryChain(c, first, DirectoryBytes(kMaxEntries), [](Canvas::Piece& p, uint32_t, uint32_t) {
    p.Entry(kSubIfds, kLong, 1, kTarget);
  });
}

void FullByteDescriptors(Canvas& c) {
  constexpr uint16_t kTags[] = {258, 259, 273, 279, 322, 324, 339};  // widths, compression, where the data lies
  DirectoryChain(
      c, 8, DirectoryBytes(7), [&](Canvas::Piece& p, uint32_t, uint32_t i) { p.InlineEntry(kTags[i], kByte, 1, {1, 0, 0, 0}); },
      7);
}

void FullStrips(Canvas& c) {
  // A directory, the offsets and the counts, then the strips, each 2 bytes
  // and 2 bytes apart: 12 bytes of the file a strip.
  constexpr uint32_t kDir = 8, kEntries = 6;
  const uint32_t arraysAt = kDir + DirectoryBytes(kEntries);
  const auto strips = static_cast<uint32_t>((c.Size() - arraysAt) / 12);
  const uint32_t countsAt = arraysAt + 4 * strips, dataAt = countsAt + 4 * strips;
  c.Header(kDir);
  {
    Canvas::Piece p(c, kDir);
    p.U16(kEntries);
    p.ShortInline(256, 1);
    p.Entry(257, kLong, 1, strips);
    p.ShortInline(kBitsPerSample, 16);
    p.Entry(kStripOffsets, kLong, strips, arraysAt);
    p.Entry(278, kLong, 1, 1);
    p.Entry(279, kLong, strips, countsAt);
    p.U32(0);
  }
  for (uint32_t from = 0; from < strips; from += 65536) {
    const uint32_t to = std::min(strips, from + 65536);
    Canvas::Piece offsets(c, arraysAt + 4 * from);
    Canvas::Piece counts(c, countsAt + 4 * from);
    for (uint32_t k = from; k < to; ++k) {
      offsets.U32(dataAt + 4 * k);
      counts.U32(2);
    }
  }
}

void FullImages(Canvas& c) {
  // A directory of five entries and its strip of one 16-bit sample.
  constexpr uint32_t kEntries = 5;
  const uint32_t stride = DirectoryBytes(kEntries) + 2;
  DirectoryChain(
      c, 8, stride,
      [&](Canvas::Piece& p, uint32_t at, uint32_t i) {
        switch (i) {
          case 0: p.ShortInline(kBitsPerSample, 16); break;
          case 1: p.InlineEntry(259, kByte, 1, {1, 0, 0, 0}); break;
          case 2: p.InlineEntry(339, kByte, 1, {1, 0, 0, 0}); break;
          case 3: p.Entry(kStripOffsets, kLong, 1, at + DirectoryBytes(kEntries)); break;
          default: p.Entry(279, kLong, 1, 2); break;
        }
      },
      kEntries);
}

struct Shape {
  const char* name;
  bool big;
  void (*make)(Canvas&);
  uint64_t minSize;
};

constexpr Shape kShapes[] = {
    {"probe-shared", true, ProbeShared, 8 + 2 + 65535 * 12 + 4 + 32767 * 8},
    {"probe-zero", true, ProbeZero, 2 + 0x4D4D * 12 + 4 + 32767 * 8},
    {"probe-sliding", true, ProbeSliding, 8 + 2 + 65535 * 12 + 4 + 2 * 65534 + 8 * 1024},
    {"probe-late-fail", false, ProbeLateFail, 8 + 2 + 65535 * 12 + 4 + 7 * 32768},
    {"probe-scatter", false, ProbeScatter, 1 << 20},
    {"flip-bytes", false, FlipBytes, 8 + 2 + 65535 * 12 + 4},
    {"flip-shared", false, FlipShared, 8 + 32766 + 2 + 65535 * 12 + 4},
    {"flip-sliding", false, FlipSliding, 8 + 32766 + 2 * 65534 + 2 + 65535 * 12 + 4},
    {"flip-byte-gaps", false, FlipByteGaps, 8 + 2 + 12 + 4 + 6},
    {"scatter-chain", false, ScatterChain, 1 << 20},
    {"tiny-dirs", false, TinyDirs, 8 + 18},
    {"full-pointers", false, FullPointers, 8 + 18},
    {"full-subifds", false, FullSubIfds, 8 + 18 + 2 + 65535 * 12 + 4},
    {"full-byte-descriptors", false, FullByteDescriptors, 8 + 2 + 7 * 12 + 4},
    {"full-strips", false, FullStrips, 8 + 2 + 6 * 12 + 4 + 12},
    {"full-images", false, FullImages, 8 + 2 + 5 * 12 + 4 + 2},
};

[[noreturn]] void Usage() {
  std::fprintf(stderr, "usage: make_hostile_tiff SHAPE SIZE OUT\nshapes:");
  for (const Shape& s : kShapes) std::fprintf(stderr, " %s", s.name);
  std::fprintf(stderr, "\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) Usage();
  const uint64_t size = std::strtoull(argv[2], nullptr, 10);
  for (const Shape& shape : kShapes) {
    if (argv[1] != std::string(shape.name)) continue;
    if (size < shape.minSize || size > UINT32_MAX) {
      std::fprintf(stderr, "make_hostile_tiff: %s needs %llu to 4294967295 bytes\n", shape.name,
                   static_cast<unsigned long long>(shape.minSize));
      return 2;
    }
    Canvas canvas(argv[3], size, shape.big);
    shape.make(canvas);
    return 0;
  }
  Usage();
}
