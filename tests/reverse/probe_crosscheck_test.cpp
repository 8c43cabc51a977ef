// The two tools together: after a conversion, ifdprobe reads the same tags,
// types, counts and values as before, in the other byte order. Only the
// byte-order lines and the raw value fields may differ.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "common/tiff_types.h"
#include "flip_run.h"
#include "support/shell_command.h"

namespace {

using namespace testing_tiff;

std::string Probe(const std::string& path) { return RunShell(ShellWord(IFDPROBE_PATH) + " " + ShellWord(path)).text; }

// The probe's output without what depends on the byte order.
std::string OrderFree(const std::string& output) {
  const std::string rawField = " val=0x";  // then 8 hexadecimal digits
  std::istringstream lines(output);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("ByteOrder") != std::string::npos) continue;
    if (const size_t at = line.find(rawField); at != std::string::npos) line.erase(at, rawField.size() + 8);
    kept += line + "\n";
  }
  return kept;
}

TEST(ProbeCrossCheck, SameFieldsAfterConversion) {
  for (const Order order : {Order::kLittle, Order::kBig}) {
    const auto input =
        TiffBuilder(order)
            .Header(8)
            .Ifd(8,
                 {E(254, LONG, {0}), E(256, SHORT, {1728}), E(257, LONG, {2200}), E(258, SHORT, {1}),
                  E(259, SHORT, {4}), E(262, SHORT, {0}), E(270, ASCII, {'s', 'c', 'a', 'n', ' ', 'o', 'n', 'e', 0}, 200),
                  E(273, LONG, {300, 400}, 210), E(277, SHORT, {1}), E(278, SHORT, {1100}), E(279, LONG, {100, 100}, 218),
                  E(282, RATIONAL, {200, 1}, 226), E(283, RATIONAL, {200, 1}, 234), E(296, SHORT, {2})},
                 500)
            .Ifd(500, {E(256, SHORT, {8}), E(257, SHORT, {8}), E(290, BYTE, {1, 2, 3, 4, 5, 6}, 560)}, 0)
            .PadTo(600)
            .Build();
    ScratchDir dir;
    const std::string path = dir.Write("f.tif", input);
    const std::string before = Probe(path);
    ASSERT_EQ(FlipBytes(dir, input).status, 0);
    const std::string after = Probe(path);
    ASSERT_NE(before.find("tag=  283"), std::string::npos) << before;
    ASSERT_NE(before.find("ifd at 0. quit."), std::string::npos) << before;
    EXPECT_NE(before, after);
    EXPECT_EQ(OrderFree(before), OrderFree(after));
  }
}

}  // namespace
