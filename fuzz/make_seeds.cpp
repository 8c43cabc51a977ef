// Writes the seed corpus of both fuzz targets into the folder given: small
// files in both byte orders covering chains, loops, every type code,
// truncation, bytes before the header and BigTIFF. fuzz/seeds/ holds exactly what it
// writes, which the test suite checks; inputs kept because they once failed
// are in fuzz/regressions/ instead, outside its reach.
//
//   make_seeds DIR

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/bigtiff_builder.h"
#include "support/tiff_builder.h"

using namespace testing_tiff;

namespace {

void Save(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // An empty vector may hold no buffer at all, which fwrite must not be given.
  if (f == nullptr || (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) ||
      std::fclose(f) != 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

std::vector<uint8_t> Baseline(Order order, std::vector<uint8_t> prefix = {}) {
  return TiffBuilder(order, std::move(prefix))
      .Header(8)
      .Ifd(8,
           {E(254, 4, {0}), E(256, 3, {16}), E(257, 3, {4}), E(258, 3, {8}), E(259, 3, {1}),
            E(262, 3, {1}), E(273, 4, {300}), E(277, 3, {1}), E(278, 3, {4}), E(279, 4, {64}),
            E(282, 5, {72, 1}, 200), E(283, 5, {72, 1}, 208), E(305, 2, {'s', 'e', 'e', 'd', 0}, 216)},
           0)
      .PadTo(364)
      .Build();
}

// --- BigTIFF files for ifdflip --full ---------------------------------------
// A 16-bit image whose strips are given as LONG8, every 64-bit type, and
// directories off the chain with positions of 4 and 8 bytes; the same cut
// short inside its entries; and version 43 headers that are no BigTIFF.
void SaveBigTiffFlipSeeds(const std::string& dir, Order order) {
  const std::string tag = order == Order::kLittle ? "le-bigtiff-flip-" : "be-bigtiff-flip-";
  BigTiffBuilder image(order);
  image.Header(16)
      .Ifd(16,
           {E(256, 3, {2}), E(257, 3, {2}), E(258, 3, {16}), E(259, 3, {1}), E(273, 16, {520, 524}, 260),
            E(277, 3, {1}), E(278, 3, {1}), E(279, 16, {4, 4}, 276), E(330, 13, {320, 380}),
            E(34665, 18, {420}), E(65000, 17, {0xFFFFFFFFFFFFFFF0ull, 3}, 292)},
           0)
      .Ifd(320, {E(254, 4, {1}), E(65001, 18, {0x0102030405060708ull})}, 0)
      .Ifd(380, {E(256, 3, {1})}, 16)
      .Ifd(420, {E(33434, 5, {1, 100}), E(40965, 4, {480})}, 0)
      .Ifd(480, {E(1, 2, {'R', '9', '8', 0})}, 0);
  for (unsigned i = 0; i < 4; ++i) image.Number(520 + 2 * i, 0x8001 + 0x0101 * i, 2);
  const std::vector<uint8_t> full = image.Build();
  Save(dir, tag + "image", full);
  Save(dir, tag + "cut", std::vector<uint8_t>(full.begin(), full.begin() + 150));
  Save(dir, tag + "offset-size-4", BigTiffBuilder(order).Header(16, 4).Ifd(16, {E(256, 3, {1})}, 0).Build());
  Save(dir, tag + "reserved-1", BigTiffBuilder(order).Header(16, 8, 1).Ifd(16, {E(256, 3, {1})}, 0).Build());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code error;
  std::filesystem::create_directories(dir, error);  // a failure shows at the first file
  for (Order order : {Order::kLittle, Order::kBig}) {
    const std::string tag = order == Order::kLittle ? "le-" : "be-";
    Save(dir, tag + "example", ExampleFile(order));
    Save(dir, tag + "baseline", Baseline(order));
    Save(dir, tag + "prefix", Baseline(order, {'J', 'U', 'N', 'K', 0, 0}));
    std::vector<uint8_t> cut = Baseline(order);
    cut.resize(90);
    Save(dir, tag + "truncated", cut);
    // Reads that start at the file's last byte: a value field, and the
    // count of a directory.
    cut = Baseline(order);
    cut.resize(91);
    Save(dir, tag + "cut-in-field", cut);
    Save(dir, tag + "count-at-last-byte", TiffBuilder(order).Header(8).Ifd(8, {E(256, 3, {1})}, 26).PadTo(27).Build());
    Save(dir, tag + "chain", TiffBuilder(order).Header(8)
                                 .Ifd(8, {E(256, 3, {1}), E(257, 4, {2})}, 40)
                                 .Ifd(40, {E(258, 3, {8, 8, 8}, 80)}, 90)
                                 .Ifd(90, {E(273, 4, {1, 2}, 120)}, 0)
                                 .Build());
    Save(dir, tag + "loop", TiffBuilder(order).Header(8)
                                .Ifd(8, {E(256, 3, {1})}, 30)
                                .Ifd(30, {E(257, 3, {1})}, 8)
                                .Build());
    // Every type code with one inline value and one out-of-line array.
    std::vector<Entry> types;
    for (uint16_t type : std::initializer_list<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 12, 0x8000, 0xFFFF}) {
      types.push_back(Raw(static_cast<uint16_t>(300 + type % 100), type, 1, 0x01020304));
      types.push_back(Raw(static_cast<uint16_t>(400 + type % 100), type, 9, 200));
    }
    Save(dir, tag + "types", TiffBuilder(order).Header(8).Ifd(8, types, 0).PadTo(300).Build());
    // Values shared by two entries, a 16-bit image and a pointer to a
    // directory outside the chain.
    Save(dir, tag + "shared", TiffBuilder(order).Header(8)
                                  .Ifd(8, {E(273, 4, {5, 6}, 60), E(279, 4, {5, 6}, 60), E(258, 3, {16})}, 0)
                                  .Build());
    Save(dir, tag + "exif", TiffBuilder(order).Header(8)
                                .Ifd(8, {E(256, 3, {4}), E(34665, 4, {60})}, 0)
                                .Ifd(60, {E(36864, 2, {'0', '2', '3', '0'})}, 0)
                                .Build());
    Save(dir, tag + "empty-dir", TiffBuilder(order).Header(8).Ifd(8, {}, 0).Build());
    // Every type up to IFD (13), inline and out of line, over bytes that
    // make negative numbers and odd floats.
    std::vector<Entry> tiff6;
    for (uint16_t type = 1; type <= 13; ++type) {
      const bool eightBytes = type == 5 || type == 10 || type == 12;
      const uint32_t inlineCount = type == 3 || type == 8 ? 2 : ElementWidth(type) == 4 ? 1 : 4;
      if (!eightBytes) tiff6.push_back(Raw(static_cast<uint16_t>(500 + type), type, inlineCount, 0x81828384));
      tiff6.push_back(Raw(static_cast<uint16_t>(600 + type), type, 5, 340 + 8u * type));
    }
    std::vector<uint8_t> varied(160);
    for (size_t i = 0; i < varied.size(); ++i) varied[i] = static_cast<uint8_t>(i * 37 + 128);
    Save(dir, tag + "tiff6-types", TiffBuilder(order).Header(8).Ifd(8, tiff6, 0).Bytes(340, varied).Build());
    // The directories that hang off the chain: two SubIFDs (one with a
    // chain of its own, one pointing back), Exif with Interoperability
    // inside, and GPS.
    Save(dir, tag + "pointers", TiffBuilder(order).Header(8)
                                    .Ifd(8, {E(256, 3, {1}), E(330, 4, {120, 160}, 100), E(34665, 4, {200}),
                                             E(34853, 4, {240})}, 0)
                                    .Ifd(120, {E(256, 3, {2})}, 300)
                                    .Ifd(160, {E(257, 3, {3}), E(330, 13, {120})}, 0)
                                    .Ifd(200, {E(36864, 7, {'0', '2', '3', '0'}), E(40965, 4, {280})}, 0)
                                    .Ifd(240, {E(1, 2, {'N', 0}), E(2, 5, {1, 1, 2, 1, 3, 1}, 320)}, 0)
                                    .Ifd(280, {E(1, 2, {'R', '9', '8', 0})}, 0)
                                    .Ifd(300, {E(258, 3, {8})}, 0)
                                    .Build());
    // Many entries naming one array, and sample arrays sliding by a value:
    // the shapes whose repetition must stay cheap.
    std::vector<Entry> repeated;
    for (int i = 0; i < 100; ++i) {
      repeated.push_back(Raw(282, 5, 400, 2500));
      repeated.push_back(Raw(273, 4, 800, 2500));
    }
    Save(dir, tag + "repeated-array", TiffBuilder(order).Header(8).Ifd(8, repeated, 0).PadTo(5800).Build());
    std::vector<Entry> sliding;
    for (uint32_t i = 0; i < 100; ++i) sliding.push_back(Raw(258, 3, 1000, 1300 + 2 * i));
    Save(dir, tag + "sliding-samples", TiffBuilder(order).Header(8).Ifd(8, sliding, 0).PadTo(3600).Build());
    // BigTIFF: a chain of two directories with 64-bit values in and out of
    // the field, SubIFDs as IFD8 (one pointing back), Exif as LONG8 in the
    // field; the same cut inside its first directory; a header whose offset
    // size is not 8; one whose directory claims billions of entries.
    const auto bigTiff = TiffBuilder(order)
                             .BigHeader(16)
                             .BigIfd(16,
                                     {E(256, 3, {4}), E(257, 3, {2}), E(258, 3, {8}), E(262, 3, {1}),
                                      E(273, 16, {400, 404}, 320), E(278, 3, {1}), E(279, 4, {4, 4}),
                                      E(330, 18, {500, 540}, 336), E(34665, 16, {580}),
                                      E(65000, 17, {0x8000000000000000, 1}, 352), E(65001, 18, {16})},
                             256)
                             .BigIfd(256, {E(254, 4, {1}), E(65002, 12, {0x3FF0000000000000})}, 0)
                             .Bytes(400, {1, 2, 3, 4, 5, 6, 7, 8})
                             .BigIfd(500, {E(256, 3, {2})}, 0)
                             .BigIfd(540, {E(330, 18, {500})}, 0)
                             .BigIfd(580, {E(36864, 7, {'0', '2', '3', '2'})}, 0)
                             .Build();
    Save(dir, tag + "bigtiff", bigTiff);
    Save(dir, tag + "bigtiff-truncated", std::vector<uint8_t>(bigTiff.begin(), bigTiff.begin() + 130));
    Save(dir, tag + "bigtiff-offset-size-4", TiffBuilder(order).BigHeader(16, 4).BigIfd(16, {E(256, 3, {1})}, 0).Build());
    Save(dir, tag + "bigtiff-huge-count",
         TiffBuilder(order).BigHeader(16).BigIfd(16, {E(256, 3, {1})}, 0).Number(16, uint64_t{1} << 40, 8).Build());
    SaveBigTiffFlipSeeds(dir, order);
    // For ifdflip's target with faults: the baseline with a last byte that
    // chooses which call that changes or syncs the disk fails, and how
    // (fuzz/ifdflip_fuzz.cpp):
    // the journal's record, a folder's sync, the file's write and sync,
    // the mark's and the journal's removal, with EIO, ENOSPC, EFBIG or
    // nothing more reaching the disk.
    for (const uint8_t choice : std::initializer_list<uint8_t>{3, 197, 7, 72, 137, 202, 11}) {
      std::vector<uint8_t> faulty = Baseline(order);
      faulty.push_back(choice);
      Save(dir, tag + "fault-" + std::to_string(choice), faulty);
    }
  }
  Save(dir, "empty", {});
  Save(dir, "mark-only", {0x49, 0x49});
  Save(dir, "odd-header", [] {
    auto f = ExampleFile(Order::kLittle);
    f.insert(f.begin(), 0);
    return f;
  }());
  return 0;
}
