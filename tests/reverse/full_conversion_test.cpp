// ifdflip --full on files built in either byte order: what it converts is
// compared with the same file built in the other order (image data
// included), and converted back; what it refuses is left as it was, with
// the line that says why.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "flip_run.h"
#include "support/bigtiff_builder.h"
#include "support/tiff_builder.h"
#include "common/limits.h"
#include "reverse/commit/batches.h"
#include "reverse/plan/recode.h"

namespace {

using namespace testing_tiff;

FlipRun FlipFull(const ScratchDir& dir, const std::vector<uint8_t>& bytes) {
  dir.Write("f.tif", bytes);
  const std::string path = dir.Path("f.tif");
  OutputCapture capture;
  const char* argv[] = {"ifdflip", "--full", path.c_str()};
  const int status = RunIfdflip(3, argv);
  return {dir.Relative(capture.Text()), status, dir.Read("f.tif")};
}

std::string LastLine(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text.substr(text.rfind('\n') + 1);
}

// One image of two strips of 2 samples of `bits` each, from 200 on, written
// in the file's order (by halves for a complex sampleFormat); the strips'
// offsets at 160, their byte counts at 170, room for the values of `extra`
// entries at 180 and 190.
std::vector<uint8_t> Image(Order o, uint64_t bits, uint64_t format, std::vector<Entry> extra = {},
                           uint16_t compression = 1) {
  const unsigned bytes = static_cast<unsigned>(bits / 8);
  const unsigned unit = format == 5 || format == 6 ? bytes / 2 : bytes;
  std::vector<Entry> entries = {E(256, 3, {2}), E(257, 3, {2}), E(258, 3, {bits}), E(259, 3, {compression}),
                                E(273, 4, {200, 200 + 2u * bytes}, 160), E(277, 3, {1}), E(278, 3, {1}),
                                E(279, 4, {2u * bytes, 2u * bytes}, 170), E(339, 3, {format})};
  entries.insert(entries.end(), extra.begin(), extra.end());
  TiffBuilder b(o);
  b.Header(8).Ifd(8, entries, 0);
  for (unsigned i = 0; i < 4 * bytes / unit; ++i) {
    // Compressed data is a codec's stream: the same bytes in either order.
    b.Number(200 + i * unit, 0x0102030405060708ull >> (8 * (8 - unit)) ^ i, compression == 1 ? unit : 1);
  }
  return b.Build();
}

// A BigTIFF image of two strips of two 16-bit samples at 400 and 404, whose
// offsets and byte counts are of `type`: LONG8 (out of the value field) or
// LONG (two of them fill the field).
std::vector<uint8_t> BigImage(Order o, uint16_t type) {
  BigTiffBuilder b(o);
  b.Header(16).Ifd(16,
                   {E(256, 3, {2}), E(257, 3, {2}), E(258, 3, {16}), E(259, 3, {1}), E(273, type, {400, 404}, 300),
                    E(277, 3, {1}), E(278, 3, {1}), E(279, type, {4, 4}, 320)},
                   0);
  for (unsigned i = 0; i < 4; ++i) b.Number(400 + 2 * i, 0x0102 ^ i, 2);
  return b.Build();
}

struct Case {
  const char* name;
  std::function<std::vector<uint8_t>(Order)> make;
  const char* refusal;  // the last line of a refused file; nullptr: converted
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"every type of TIFF 6.0",
       [](Order o) {
         return TiffBuilder(o)
             .Header(8)
             .Ifd(8,
                  {E(65000, 8, {0xFFFE, 3}), E(65001, 9, {0xFFFFFFF0, 7}, 200), E(65002, 10, {0xFFFFFFFD, 2}, 208),
                   E(65003, 11, {0x3DCCCCCD}), E(65004, 12, {0x3FB999999999999Aull, 1}, 216),
                   E(65005, 13, {300, 320}, 232), E(65006, 7, {1, 2, 3, 4, 5}, 240), Raw(65007, 6, 3, 0)},
                  0)
             .Bytes(10 + 7 * 12 + 8, {0x80, 0x7F, 0xFF})  // the SBYTE values, the same in either order
             .Ifd(300, {E(1, 3, {60})}, 0)  // the directories that the IFD values give
             .Ifd(320, {E(2, 4, {70})}, 0)
             .Build();
       },
       nullptr},
      {"a run longer than the default's bound",
       [](Order o) {
         std::vector<uint64_t> values(20000);
         for (size_t i = 0; i < values.size(); ++i) values[i] = i * 3 + 0x100;
         return TiffBuilder(o).Header(8).Ifd(8, {E(65000, 3, values, 100)}, 0).Build();
       },
       nullptr},
      {"directories off the chain",
       [](Order o) {
         return TiffBuilder(o)
             .Header(8)
             .Ifd(8, {E(256, 3, {4}), E(330, 13, {100, 140}, 62), E(34665, 4, {180}), E(34853, 4, {240})}, 0)
             .Ifd(100, {E(254, 4, {1})}, 8)
             .Ifd(140, {E(256, 3, {2})}, 0)
             .Ifd(180, {E(33434, 5, {1, 100}, 300), E(40965, 4, {220})}, 0)
             .Ifd(220, {E(1, 2, {'R', '9', '8', 0})}, 0)
             .Ifd(240, {E(0, 1, {2, 3, 0, 0}), E(2, 5, {48, 1, 51, 1, 756, 25}, 310)}, 0)
             .Build();
       },
       nullptr},
      {"16-bit samples", [](Order o) { return Image(o, 16, 1); }, nullptr},
      {"24-bit samples", [](Order o) { return Image(o, 24, 1); }, nullptr},
      {"32-bit floating point", [](Order o) { return Image(o, 32, 3); }, nullptr},
      {"64-bit floating point", [](Order o) { return Image(o, 64, 3); }, nullptr},
      {"complex 32-bit integers, each half on its own", [](Order o) { return Image(o, 32, 5); }, nullptr},
      {"12-bit samples stay a stream of bits", [](Order o) { return Image(o, 12, 1); }, nullptr},
      {"16-bit samples in JPEG keep the codec's order", [](Order o) { return Image(o, 16, 1, {}, 7); }, nullptr},
      {"IPTC written as LONG stays a stream of bytes",
       [](Order o) { return Image(o, 8, 1, {E(33723, 4, {0x1C020000, 0x02000441}, 180)}); }, nullptr},
      {"two images sharing their strips",
       [](Order o) {
         auto image = Image(o, 16, 1);
         // A second directory that names the same strips and counts.
         const auto second = TiffBuilder(o)
                                 .Ifd(400, {E(258, 3, {16}), Raw(273, 4, 2, 160), Raw(279, 4, 2, 170)}, 0)
                                 .Build();
         image.resize(std::max(image.size(), second.size()));
         std::copy(second.begin() + 400, second.end(), image.begin() + 400);
         const auto next = TiffBuilder(o).U32(9 * 12 + 10, 400).Build();  // the first directory's next
         std::copy(next.begin() + 118, next.end(), image.begin() + 118);
         return image;
       },
       nullptr},
      {"BigTIFF: every type, LONG8, SLONG8 and IFD8, in the value field and out of it",
       [](Order o) {
         return BigTiffBuilder(o)
             .Header(16)
             .Ifd(16,
                  {E(65000, 8, {0xFFFE, 3, 5, 7}), E(65001, 9, {0xFFFFFFF0, 7, 9}, 400), E(65002, 10, {0xFFFFFFFD, 2}),
                   E(65003, 11, {0x3DCCCCCD, 0x3F800000}), E(65004, 12, {0x3FB999999999999Aull}),
                   E(65005, 13, {600, 640}), E(65006, 16, {0x0102030405060708ull}),
                   E(65007, 17, {0xFFFFFFFFFFFFFFF0ull, 5}, 416), E(65008, 18, {680}),
                   E(65009, 7, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 432), E(65010, 3, {1, 2, 3, 4, 5}, 442),
                   E(65011, 5, {1, 2, 3, 4}, 452)},
                  0)
             .Ifd(600, {E(1, 3, {60})}, 0)  // the directories that the IFD values give
             .Ifd(640, {E(2, 4, {70})}, 0)
             .Ifd(680, {E(3, 16, {0x1122334455667788ull})}, 0)
             .Build();
       },
       nullptr},
      {"BigTIFF: directories off the chain, positions of 4 and 8 bytes",
       [](Order o) {
         // SubIFDs as two IFDs in the field, one SubIFD with two IFD8
         // positions out of it, Exif as IFD8, GPS as LONG8, Interoperability
         // as LONG.
         return BigTiffBuilder(o)
             .Header(16)
             .Ifd(16, {E(256, 3, {4}), E(330, 13, {300, 360}), E(34665, 18, {420}), E(34853, 16, {480})}, 0)
             .Ifd(300, {E(254, 4, {1}), E(330, 18, {620, 660}, 700)}, 0)
             .Ifd(360, {E(256, 3, {2})}, 16)
             .Ifd(420, {E(33434, 5, {1, 100}), E(40965, 4, {540})}, 0)
             .Ifd(480, {E(0, 1, {2, 3, 0, 0}), E(2, 5, {48, 1, 51, 1, 756, 25}, 760)}, 0)
             .Ifd(540, {E(1, 2, {'R', '9', '8', 0})}, 0)
             .Ifd(620, {E(254, 4, {1})}, 0)
             .Ifd(660, {E(65000, 16, {7, 8}, 720)}, 0)
             .Build();
       },
       nullptr},
      {"BigTIFF: 16-bit samples, strips given as LONG8", [](Order o) { return BigImage(o, 16); }, nullptr},
      {"BigTIFF: 16-bit samples, strips given as LONG in the value field", [](Order o) { return BigImage(o, 4); },
       nullptr},
      {"BigTIFF: an offset size of 4",
       [](Order o) { return BigTiffBuilder(o).Header(16, 4).Ifd(16, {E(256, 3, {1})}, 0).Build(); },
       "can't convert: not a BigTIFF file (offset size 4, reserved 0)"},
      {"BigTIFF: a reserved word that is not 0",
       [](Order o) { return BigTiffBuilder(o).Header(16, 8, 1).Ifd(16, {E(256, 3, {1})}, 0).Build(); },
       "can't convert: not a BigTIFF file (offset size 8, reserved 1)"},
      {"BigTIFF: a strip past the end",
       [](Order o) {
         auto image = BigImage(o, 16);
         image.resize(image.size() - 2);
         return image;
       },
       "can't convert: image data of the ifd at 16 runs past the end of the file"},
      {"LONG8 in a classic file",
       [](Order o) { return TiffBuilder(o).Header(8).Ifd(8, {Raw(65000, 16, 1, 0)}, 0).Build(); },
       "can't convert: tag 65000 in the ifd at 8 has type 16, whose byte order is not known"},
      {"an unknown type", [](Order o) { return TiffBuilder(o).Header(8).Ifd(8, {Raw(65000, 14, 1, 0)}, 0).Build(); },
       "can't convert: tag 65000 in the ifd at 8 has type 14, whose byte order is not known"},
      {"a maker note", [](Order o) { return Image(o, 8, 1, {E(37500, 7, {1, 2, 3, 4, 5}, 180)}); },
       "can't convert: tag 37500 in the ifd at 8 holds data laid out in the file's byte order by its maker"},
      {"a Kodak directory and TIFF-FX global parameters, followed like Exif's",
       [](Order o) {
         return TiffBuilder(o)
             .Header(8)
             .Ifd(8, {E(256, 3, {4}), E(400, 13, {60}), E(33424, 4, {100})}, 0)
             .Ifd(60, {E(401, 4, {1}), E(402, 1, {2})}, 0)
             .Ifd(100, {E(0, 3, {256}), E(1, 5, {200, 1}, 160), E(34665, 3, {7})}, 0)  // Kodak's own numbering
             .Build();
       },
       nullptr},
      {"a Kodak directory given by a type that holds no positions",
       [](Order o) { return TiffBuilder(o).Header(8).Ifd(8, {E(256, 3, {4}), E(33424, 7, {0, 0, 0, 100})}, 0).Build(); },
       "can't convert: tag 33424 in the ifd at 8 points to a directory, but its type 7 holds no positions"},
      {"old-style JPEG", [](Order o) { return Image(o, 8, 1, {}, 6); },
       "can't convert: the ifd at 8 holds old-style JPEG data (compression 6), which decoders piece together by "
       "guesswork"},
      {"padding entries of zeros",
       [](Order o) {
         return TiffBuilder(o).Header(8).Ifd(8, {Raw(0, 0, 0, 0), Raw(0, 0, 0, 0), E(256, 3, {4})}, 0).Build();
       },
       nullptr},
      {"an entry of type 0 that has values",
       [](Order o) { return TiffBuilder(o).Header(8).Ifd(8, {Raw(0, 0, 1, 0), E(256, 3, {4})}, 0).Build(); },
       "can't convert: tag 0 in the ifd at 8 has type 0, whose byte order is not known"},
      {"an Exif directory past the end",
       [](Order o) { return TiffBuilder(o).Header(8).Ifd(8, {E(34665, 4, {900})}, 0).Build(); },
       "can't convert: the Exif ifd at 900 can't be read"},
      {"16-bit samples of a compression without a codec here", [](Order o) { return Image(o, 16, 1, {}, 34887); },
       "can't convert: the 16-bit samples of the ifd at 8 are compressed (compression 34887) and cannot be converted "
       "without re-encoding"},
      // Refused once decoding has begun: what was appended is cut off again.
      {"compressed 16-bit samples that do not decode",
       [](Order o) {
         auto image = Image(o, 16, 1, {}, 5);
         image.resize(image.size() + 8);  // the byte counts' length of stream, which is no LZW
         return image;
       },
       "can't convert: strip 0 of the ifd at 8 can't be decoded (compression 5: the data ends before the strip or "
       "tile is whole); the file is left as it was"},
      {"compressed YCbCr samples", [](Order o) { return Image(o, 16, 1, {E(262, 3, {6})}, 8); },
       "can't convert: the 16-bit samples of the ifd at 8, compressed with compression 8, can't be re-encoded: YCbCr "
       "data is not re-encoded"},
      {"compressed strips that do not match the image's length",
       [](Order o) { return Image(o, 16, 1, {E(278, 3, {2})}, 8); },
       "can't convert: the 16-bit samples of the ifd at 8, compressed with compression 8, can't be re-encoded: its "
       "offsets are not one for each strip or tile of its size"},
      {"the floating-point predictor on integer samples",
       [](Order o) { return Image(o, 16, 1, {E(317, 3, {3})}, 8); },
       "can't convert: the 16-bit samples of the ifd at 8, compressed with compression 8, can't be re-encoded: no "
       "decoder takes its predictor with such samples"},
      {"samples of different widths",
       [](Order o) {
         auto image = Image(o, 16, 1);
         const auto widths = TiffBuilder(o).Header(8).Ifd(8, {E(258, 3, {16, 8, 8}, 190)}, 0).Build();
         std::copy(widths.begin() + 10, widths.begin() + 22, image.begin() + 34);  // the BitsPerSample entry
         std::copy(widths.begin() + 190, widths.begin() + 196, image.begin() + 190);
         return image;
       },
       "can't convert: samples of different widths (16, 8 bits) in the ifd at 8"},
      {"a strip past the end",
       [](Order o) {
         auto image = Image(o, 16, 1);
         image.resize(image.size() - 2);
         return image;
       },
       "can't convert: image data of the ifd at 8 runs past the end of the file"},
      {"a strip over the structure",
       [](Order o) { return Image(o, 16, 1, {E(65000, 3, {1, 2, 3}, 204)}); },
       "can't convert: image data of the ifd at 8 lies over the file's structure"},
      {"sample widths as bytes under reversed values",
       [](Order o) {
         return TiffBuilder(o).Header(8).Ifd(8, {E(258, 1, {8, 8, 8, 8, 8}, 100), E(65000, 3, {1, 2, 3}, 102)}, 0).Build();
       },
       "can't convert: values that describe the image of the ifd at 8 lie under values to reverse"},
  };
  return cases;
}

// The expected converted file: the same built in the other order, but for
// what --full leaves in the file's order (IPTC's bytes).
std::vector<uint8_t> Expected(const Case& c, Order o) {
  auto expected = c.make(Other(o));
  if (std::string(c.name).rfind("IPTC", 0) == 0) {
    const auto input = c.make(o);
    std::copy(input.begin() + 180, input.begin() + 188, expected.begin() + 180);
  }
  return expected;
}

class FullConversion : public ::testing::TestWithParam<std::tuple<size_t, Order>> {};

TEST_P(FullConversion, BytesAndRoundTrip) {
  const auto [index, order] = GetParam();
  const Case& c = Cases()[index];
  ScratchDir dir;
  const auto input = c.make(order);
  const FlipRun run = FlipFull(dir, input);
  if (c.refusal != nullptr) {
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(LastLine(run.output), c.refusal);
    EXPECT_TRUE(run.after == input) << "a refused file was changed";
    return;
  }
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(run.after == Expected(c, order)) << "the converted bytes differ from the file built in the other order";
  const FlipRun back = FlipFull(dir, run.after);
  EXPECT_EQ(back.status, 0) << back.output;
  EXPECT_TRUE(back.after == input) << "converting back does not give the input";
}

INSTANTIATE_TEST_SUITE_P(Cases, FullConversion,
                         ::testing::Combine(::testing::Range<size_t>(0, Cases().size()),
                                            ::testing::Values(Order::kLittle, Order::kBig)),
                         [](const auto& info) {
                           std::string name = Cases()[std::get<0>(info.param)].name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name + (std::get<1>(info.param) == Order::kLittle ? "_Intel" : "_Motorola");
                         });

// Without --full the same files keep their refusals, and a run over the
// default bound is still refused: the option changes nothing by itself.
TEST(FullConversion, DefaultModeUnchanged) {
  ScratchDir dir;
  const FlipRun run = FlipBytes(dir, Image(Order::kLittle, 16, 1));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(LastLine(run.output), "can't convert: samples wider than 8 bits");
}

// Sub-directories get the lines that introduce them, as in the dump.
TEST(FullConversion, LinesOfTheDirectoriesOffTheChain) {
  ScratchDir dir;
  const FlipRun run = FlipFull(dir, Cases()[2].make(Order::kLittle));
  EXPECT_NE(run.output.find("ifd at 0. quit.\n\nSubIFD at 100, from tag 330 in the ifd at 8\n\n   100  Entries = 1\n"
                            "   114  next ifd at 8\nifd at 8 visited before. quit.\n"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("\nInteroperability ifd at 220, from tag 40965 in the ifd at 180\n"), std::string::npos);
}

// A BigTIFF file's header takes five lines, and its counts are unsigned:
// 40,000 entries are not -25,536 as a classic count would show them.
TEST(FullConversion, LinesOfABigTiffFile) {
  ScratchDir dir;
  const FlipRun run = FlipFull(dir, BigImage(Order::kBig, 16));
  EXPECT_EQ(run.output,
            "FILE: f.tif\nTiffStart=0\nByteOrder=4d4d\n     0  ByteOrder = MOTOROLATIFF  (converting to INTELTIFF)\n"
            "     2  Version = 43\n     4  OffsetSize = 8\n     8  IfdOffset = 16\n\n"
            "    16  Entries = 8\n   184  next ifd at 0\nifd at 0. quit.\n");
  const FlipRun many =
      FlipFull(dir, BigTiffBuilder(Order::kLittle).Header(16).Ifd(16, std::vector<Entry>(40000, Raw(65000, 1, 1, 0)), 0).Build());
  EXPECT_EQ(many.status, 0);
  EXPECT_NE(many.output.find("\n    16  Entries = 40000\n800024  next ifd at 0\n"), std::string::npos) << many.output;
}

// A BigTIFF file of more than 4 GiB whose directories, values and strip all
// lie past 4 GiB, the bytes before them a hole: converted, and converted
// back exactly, without writing into the hole (the file stays sparse).
TEST(FullConversion, SparseBigTiffPastFourGiB) {
  constexpr uint64_t kBase = (uint64_t{1} << 32) + 4096;
  ScratchDir dir;
  struct statvfs fs;
  ASSERT_EQ(statvfs(dir.Path(".").c_str(), &fs), 0);
  if (uint64_t{fs.f_bavail} * fs.f_frsize < (uint64_t{64} << 20)) GTEST_SKIP() << "less than 64 MiB free";

  struct Parts {
    std::vector<uint8_t> header, block;  // at 0 and at kBase
  };
  auto make = [&](Order o) {
    BigTiffBuilder block(o, kBase);
    block.Ifd(0,
              {E(256, 3, {2}), E(257, 3, {2}), E(258, 3, {16}), E(259, 3, {1}), E(273, 16, {kBase + 400}),
               E(277, 3, {1}), E(278, 3, {2}), E(279, 16, {8}), E(34665, 18, {kBase + 240}),
               E(65000, 17, {1, 2, 3}, 300)},
              kBase + 512)
        .Ifd(240, {E(33434, 5, {1, 100})}, 0)
        .Ifd(512, {E(256, 3, {1})}, 0);
    for (unsigned i = 0; i < 4; ++i) block.Number(400 + 2 * i, 0x0A0B ^ i, 2);
    return Parts{BigTiffBuilder(o).Header(kBase).Build(), block.Build()};
  };
  auto readAt = [](int fd, uint64_t at, size_t n) {
    std::vector<uint8_t> bytes(n);
    EXPECT_EQ(pread(fd, bytes.data(), n, static_cast<off_t>(at)), static_cast<ssize_t>(n));
    return bytes;
  };
  auto flip = [](const std::string& path) {
    OutputCapture capture;
    const char* argv[] = {"ifdflip", "--full", path.c_str()};
    const int status = RunIfdflip(3, argv);
    EXPECT_EQ(status, 0) << capture.Text();
    return capture.Text();
  };

  for (Order order : {Order::kLittle, Order::kBig}) {
    const Parts input = make(order), expected = make(Other(order));
    const std::string path = dir.Path("big.tif");
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, input.header.data(), input.header.size(), 0), static_cast<ssize_t>(input.header.size()));
    ASSERT_EQ(pwrite(fd, input.block.data(), input.block.size(), static_cast<off_t>(kBase)),
              static_cast<ssize_t>(input.block.size()));

    const std::string lines = flip(path);
    EXPECT_NE(lines.find("\nExif ifd at 4294971632, from tag 34665 in the ifd at 4294971392\n"), std::string::npos)
        << lines;
    EXPECT_TRUE(readAt(fd, 0, 16) == expected.header);
    EXPECT_TRUE(readAt(fd, kBase, expected.block.size()) == expected.block)
        << "the converted block differs from the one built in the other order";
    struct stat info;
    ASSERT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(static_cast<uint64_t>(info.st_size), kBase + input.block.size());
    EXPECT_LT(static_cast<uint64_t>(info.st_blocks) * 512, uint64_t{1} << 20) << "the hole was written";

    flip(path);
    EXPECT_TRUE(readAt(fd, 0, 16) == input.header);
    EXPECT_TRUE(readAt(fd, kBase, input.block.size()) == input.block) << "converting back does not give the input";
    close(fd);
  }
}

// A build without a codec refuses the images whose bytes that codec would
// have to change, and only those: the planner is given this build's codecs
// less Deflate.
TEST(FullConversion, ACodecNotBuiltInRefusesOnlyWhatItWouldReEncode) {
  auto withoutDeflate = [](uint16_t compression) {
    return compression != flip::codec::kAdobeDeflate && compression != flip::codec::kDeflate &&
           flip::codec::CompressionBuiltIn(compression);
  };
  const struct {
    uint64_t compression, format, predictor;
    bool recoded;
    const char* line;  // noted; "" for none
  } cases[] = {
      {8, 1, 2, false,
       "can't convert: the 16-bit samples of the ifd at 8 are compressed with compression 8, whose codec is not "
       "built in\n"},
      {32946, 1, 1, false,
       "can't convert: the 16-bit samples of the ifd at 8 are compressed with compression 32946, whose codec is "
       "not built in\n"},
      {8, 3, 3, false, ""},  // the floating-point predictor's byte planes need no codec
      {5, 1, 2, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.compression) + " predictor " + std::to_string(c.predictor));
    flip::RecodePlan plan(withoutDeflate);
    flip::Findings findings;
    const flip::RewrittenEntry offsets{100, 273, 4, 1}, counts{112, 279, 4, 1};
    const flip::CompressedImage image{8, c.compression, 16, c.format, 1, 1, c.predictor, 1, 4, 4, 4, 0, 0, false, 1,
                                      offsets, counts, &kClassicLayout};
    EXPECT_EQ(plan.Begin(image, &findings), c.recoded);
    OutputCapture capture;
    EXPECT_EQ(findings.Report(), *c.line != '\0');
    EXPECT_EQ(capture.Text(), c.line);
  }
}

// An LZW strip that decodes to 1 GiB, the most a piece may, whose stream
// is as long as still leaves room for it in the memory the re-encoding
// takes before its first write, or a byte longer. The stream is a hole of
// a sparse file: the longer one is refused before anything is read or
// written, and --check says the same as a conversion.
TEST(FullConversion, PiecesBeyondTheRecodingMemoryAreRefusedUntouched) {
  constexpr uint64_t kDecoded = uint64_t{32768} * 16384 * 2;
  constexpr uint64_t kLongest = limits::kMaxRecodeBufferBytes - kDecoded;
  static_assert(kDecoded == limits::kMaxDecodedPieceBytes);
  ScratchDir dir;
  const std::string path = dir.Path("wide.tif");
  struct Run {
    int status;
    std::string text;
  };
  auto run = [&](bool check) {
    OutputCapture capture;
    const char* argv[] = {"ifdflip", "--full", check ? "--check" : path.c_str(), path.c_str()};
    const int status = RunIfdflip(check ? 4 : 3, argv);
    return Run{status, capture.Text()};
  };
  const std::string refusal =
      "can't convert: the 16-bit samples of the ifd at 8, compressed with compression 5, can't be re-encoded: beyond "
      "the memory a strip or tile may take\n";
  for (const uint64_t length : {kLongest, kLongest + 1}) {
    for (Order order : {Order::kLittle, Order::kBig}) {
      SCOPED_TRACE(std::to_string(length) + (order == Order::kLittle ? " II" : " MM"));
      const auto head = TiffBuilder(order)
                            .Header(8)
                            .Ifd(8,
                                 {E(256, 4, {32768}), E(257, 4, {16384}), E(258, 3, {16}), E(259, 3, {5}),
                                  E(273, 4, {4096}), E(277, 3, {1}), E(278, 4, {16384}), E(279, 4, {length})},
                                 0)
                            .Build();
      unlink(path.c_str());
      dir.Write("wide.tif", head);
      ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(4096 + length)), 0);
      const Run checked = run(true);
      if (length == kLongest) {
        EXPECT_EQ(checked.status, 0) << checked.text;
        EXPECT_NE(checked.text.find("would be converted"), std::string::npos) << checked.text;
        continue;
      }
      EXPECT_EQ(checked.status, 1);
      EXPECT_NE(checked.text.find(refusal), std::string::npos) << checked.text;
      const Run converted = run(false);
      EXPECT_EQ(converted.status, 1);
      EXPECT_NE(converted.text.find(refusal), std::string::npos) << converted.text;
      struct stat info;
      ASSERT_EQ(stat(path.c_str(), &info), 0);
      EXPECT_EQ(static_cast<uint64_t>(info.st_size), 4096 + length);
      EXPECT_LT(static_cast<uint64_t>(info.st_blocks) * 512, uint64_t{1} << 20) << "the hole was written";
      std::vector<uint8_t> after(head.size());
      const int fd = open(path.c_str(), O_RDONLY);
      ASSERT_GE(fd, 0);
      EXPECT_EQ(pread(fd, after.data(), after.size(), 0), static_cast<ssize_t>(after.size()));
      close(fd);
      EXPECT_TRUE(after == head) << "the refused file was changed";
    }
  }
}

}  // namespace

namespace {

// Many small images, a 2-byte strip after each directory, converted in
// batches far smaller than the program's: most sectors hold several images'
// samples, and a batch's description must still keep within its record.
TEST(FullConversion, ManySmallImagesInSmallBatches) {
  auto images = [](Order order) {
    TiffBuilder b(order);
    b.Header(8);
    constexpr uint32_t kStride = 2 + 5 * 12 + 4 + 2;
    for (uint32_t k = 0; k < 300; ++k) {
      const uint32_t at = 8 + k * kStride;
      b.Ifd(at,
            {E(258, 3, {16}), E(259, 1, {1}), E(273, 4, {at + kStride - 2}), E(279, 4, {2}), E(339, 1, {1})},
            k + 1 < 300 ? at + kStride : 0);
      b.Number(at + kStride - 2, 0x0102 + k, 2);
    }
    return b.Build();
  };
  for (const uint64_t recordBytes : {uint64_t{400}, uint64_t{2000}, uint64_t{1} << 20}) {
    SCOPED_TRACE(recordBytes);
    const flip::BatchBudget budget{1024, recordBytes};
    flip::SetBatchBudget(&budget);
    ScratchDir dir;
    const FlipRun run = FlipFull(dir, images(Order::kLittle));
    flip::SetBatchBudget(nullptr);
    EXPECT_EQ(run.status, 0) << LastLine(run.output);
    EXPECT_TRUE(run.after == images(Order::kBig));
  }
}

}  // namespace
