// Writes the files that map_browser_test.py opens as maps, and the model's
// regions of each as the walk of --map finds them (every directory, as
// --full walks), for the test to hold the drawn page to:
//
//   map_fixtures OUTDIR [FILE...]
//
// writes OUTDIR/NAME.tif for each fixture below and OUTDIR/manifest.json:
// one object per fixture and per FILE given, {"file", "size", "regions":
// [{"kind", "start", "length", "directory", "tag", "inFile"}]}, with kind
// one of prefix, header, directory, values, image, and directory null for
// the prefix and the header.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/output.h"
#include "common/structure_recorder.h"
#include "dump/ifdprobe_driver.h"
#include "dump/json_writer.h"
#include "dump/map_view.h"
#include "support/bigtiff_builder.h"
#include "support/tiff_builder.h"

namespace {

using namespace testing_tiff;

struct Fixture {
  const char* name;
  std::vector<uint8_t> bytes;
};

std::vector<Fixture> Fixtures() {
  std::vector<Fixture> fixtures;
  // Six bytes of something else before the header; a strip right after the
  // directory's values.
  fixtures.push_back(
      {"prefix", TiffBuilder(Order::kLittle, {'J', 'U', 'N', 'K', '!', '!'})
                     .Header(8)
                     .Ifd(8, {E(256, 3, {4}), E(257, 3, {4}), E(273, 4, {82}), E(279, 4, {16}), E(282, 5, {72, 1}, 74)}, 0)
                     .PadTo(98)
                     .Build()});
  // Unused bytes between the header and the directory, between values, and
  // at the end.
  fixtures.push_back({"gap", TiffBuilder(Order::kBig)
                                 .Header(40)
                                 .Ifd(40, {E(270, 2, std::vector<uint64_t>(20, 'd'), 120), E(273, 4, {300}),
                                           E(279, 4, {100}), E(305, 2, std::vector<uint64_t>(10, 's'), 200)},
                                      0)
                                 .PadTo(500)
                                 .Build()});
  // One rational pointed at by two entries, and a strip laid over the
  // directory's table.
  fixtures.push_back({"overlap", TiffBuilder(Order::kLittle)
                                     .Header(8)
                                     .Ifd(8, {E(273, 4, {30}), E(279, 4, {40}), E(282, 5, {72, 1}, 80),
                                              E(283, 5, {72, 1}, 80)},
                                          0)
                                     .PadTo(96)
                                     .Build()});
  // A strip that begins past the end, values that run past it, and a next
  // directory past it.
  {
    std::vector<uint8_t> bytes = TiffBuilder(Order::kBig)
                                     .Header(8)
                                     .Ifd(8, {E(270, 2, std::vector<uint64_t>(40, 'p'), 60), E(273, 4, {5000}),
                                              E(279, 4, {64})},
                                          100000)
                                     .Build();
    bytes.resize(80);  // the description's last 20 bytes are cut off
    fixtures.push_back({"past-end", bytes});
  }
  // A BigTIFF file: LONG8 strip offsets in a value array, two strips.
  fixtures.push_back({"bigtiff", BigTiffBuilder(Order::kLittle)
                                     .Header(16)
                                     .Ifd(16, {E(256, 3, {8}), E(273, 16, {200, 264}, 120), E(279, 4, {64, 64})}, 0)
                                     .PadTo(328)
                                     .Build()});
  // A SubIFD with its own strip and an Exif directory with its values.
  fixtures.push_back({"subdirectories", TiffBuilder(Order::kLittle)
                                            .Header(8)
                                            .Ifd(8, {E(273, 4, {300}), E(279, 4, {32}), E(330, 13, {100}),
                                                     E(34665, 4, {150})},
                                                 0)
                                            .Ifd(100, {E(273, 4, {340}), E(279, 4, {16})}, 0)
                                            .Ifd(150, {E(36867, 2, std::vector<uint64_t>(20, '2'), 200)}, 0)
                                            .PadTo(360)
                                            .Build()});
  // More regions than a page draws one by one: 6,000 strips of 2 bytes.
  {
    constexpr uint32_t kStrips = 6000, kOffsets = 100, kCounts = kOffsets + 4 * kStrips, kData = kCounts + 4 * kStrips;
    std::vector<uint64_t> offsets, counts;
    for (uint32_t i = 0; i < kStrips; ++i) {
      offsets.push_back(kData + 2 * i);
      counts.push_back(2);
    }
    fixtures.push_back({"many", TiffBuilder(Order::kLittle)
                                    .Header(8)
                                    .Ifd(8, {E(273, 4, offsets, kOffsets), E(279, 4, counts, kCounts)}, 0)
                                    .PadTo(kData + 2 * kStrips)
                                    .Build()});
  }
  return fixtures;
}

// The file's entry of the manifest: its regions as --map's walk finds them.
void Describe(const std::string& path, JsonWriter& json) {
  StructureRecorder model;
  {
    OutputCapture quiet;
    ProbeFile(path.c_str(), true, model);
  }
  json.BeginObject().Key("file").Bytes(path).Key("size").Unsigned(std::filesystem::file_size(path));
  json.Key("regions").BeginArray();
  for (const Region& r : model.regions) {
    json.BeginObject().Key("kind").Bytes(MapKindName(r.kind)).Key("start").Unsigned(r.start);
    json.Key("length").Unsigned(r.length).Key("directory");
    r.directory == kNowhere ? json.Null() : json.Unsigned(r.directory);
    json.Key("tag").Unsigned(r.tag).Key("inFile").Bool(r.inFile).EndObject();
  }
  json.EndArray().EndObject();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: map_fixtures OUTDIR [FILE...]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::vector<std::string> files;
  for (const Fixture& fixture : Fixtures()) {
    const std::string path = (dir / (std::string(fixture.name) + ".tif")).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(fixture.bytes.data()), static_cast<std::streamsize>(fixture.bytes.size()));
    files.push_back(path);
  }
  for (int i = 2; i < argc; ++i) files.push_back(argv[i]);
  std::string text;
  JsonWriter json(&text);
  json.BeginArray();
  for (const std::string& path : files) Describe(path, json);
  json.EndArray();
  std::ofstream(dir / "manifest.json") << text << "\n";
  return 0;
}
