#pragma once
// Runs ifdflip in-process on bytes written to a scratch file and collects
// what it printed, its exit status and the file's bytes afterwards.

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "common/output.h"
#include "reverse/ifdflip_driver.h"
#include "support/scratch_dir.h"
#include "support/tiff_builder.h"

namespace testing_tiff {

struct FlipRun {
  std::string output;  // with the scratch directory removed: "FILE: f.tif"
  int status;
  std::vector<uint8_t> after;
};

inline FlipRun RunFlipOn(const ScratchDir& dir, const std::string& name) {
  const std::string path = dir.Path(name);
  OutputCapture capture;
  const char* argv[] = {"ifdflip", path.c_str()};
  const int status = RunIfdflip(2, argv);
  return {dir.Relative(capture.Text()), status, dir.Read(name)};
}

inline FlipRun FlipBytes(const ScratchDir& dir, const std::vector<uint8_t>& bytes, const std::string& name = "f.tif") {
  dir.Write(name, bytes);
  return RunFlipOn(dir, name);
}

inline Order Other(Order order) { return order == Order::kLittle ? Order::kBig : Order::kLittle; }

inline std::string Fmt(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The lines up to the header's IfdOffset for a file named f.tif.
inline std::string HeaderLines(Order order, uint32_t ifdOffset, uint32_t tiffStart = 0) {
  const bool little = order == Order::kLittle;
  return Fmt("FILE: f.tif\nTiffStart=%u\nByteOrder=%s\n", tiffStart, little ? "4949" : "4d4d") +
         (little ? "     0  ByteOrder = INTELTIFF  (converting to MOTOROLATIFF)\n"
                 : "     0  ByteOrder = MOTOROLATIFF  (converting to INTELTIFF)\n") +
         Fmt("     2  Version = 42\n     4  IfdOffset = %u\n", ifdOffset);
}

inline std::string EntriesLine(uint32_t at, int count) { return Fmt("\n%6u  Entries = %d\n", at, count); }

// The two lines of a directory of `count` entries at `at`.
inline std::string DirectoryLines(uint32_t at, int count, uint32_t next) {
  return EntriesLine(at, count) + Fmt("%6u  next ifd at %u\n", at + 2 + 12 * static_cast<uint32_t>(count), next);
}

// Three directories far apart, so that a conversion writes them in three
// places (three extents of sectors), with values in and out of their
// entries.
inline std::vector<uint8_t> SpreadDirectories(Order order) {
  return TiffBuilder(order)
      .Header(8)
      .Ifd(8, {E(256, 3, {1728}), E(282, 5, {200, 1}, 40)}, 1500)
      .Ifd(1500, {E(257, 4, {2200}), E(258, 3, {8, 8, 8}, 1530)}, 3000)
      .Ifd(3000, {E(259, 3, {1})}, 0)
      .PadTo(3100)
      .Build();
}

}  // namespace testing_tiff
