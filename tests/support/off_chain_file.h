#pragma once
// A file with directories hanging off its chain, for the tests of the
// --full dump and its JSON report: the first directory (at 8) names two
// SubIFDs (at 100, whose next directory leads back into the chain, and at
// 140, whose next directory is `subIfdNext`), an Exif directory (180) with
// an Interoperability directory (220), and a GPS directory (240); the
// chain's second directory is at 300.

#include <cstdint>
#include <vector>

#include "support/tiff_builder.h"

namespace testing_tiff {

inline std::vector<uint8_t> OffChainFile(Order order, uint32_t subIfdNext) {
  return TiffBuilder(order)
      .Header(8)
      .Ifd(8, {E(256, 3, {4}), E(330, 4, {100, 140}, 62), E(34665, 4, {180}), E(34853, 4, {240})}, 300)
      .Ifd(300, {E(256, 3, {2})}, 0)
      .Ifd(100, {E(254, 4, {1})}, 8)
      .Ifd(140, {E(256, 3, {2})}, subIfdNext)
      .Ifd(180, {E(36864, 7, {'0', '2', '3', '0'}), E(40965, 13, {220})}, 0)
      .Ifd(220, {E(1, 2, {'R', '9', '8', 0})}, 0)
      .Ifd(240, {E(0, 1, {2, 3, 0, 0}), E(1, 2, {'N', 0})}, 0)
      .Build();
}

}  // namespace testing_tiff
