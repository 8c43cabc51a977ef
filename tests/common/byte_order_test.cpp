// Element sizes, byte swapping with overlap, and numbered warnings.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/byte_swap.h"
#include "common/output.h"
#include "common/status_text.h"
#include "common/type_size.h"

namespace {

struct SizeCase {
  uint16_t code;
  uint16_t size;
  int16_t status;
  const char* line;
};

TEST(GtTiffSizeof, KnownCodesAndRefusals) {
  const SizeCase cases[] = {
      {1, 1, 0, ""},      {2, 1, 0, ""},      {3, 2, 0, ""},
      {4, 4, 0, ""},      {5, 8, 0, ""},      {6, 2, 0, ""},
      {0x8000, 4, 0, ""}, {0, 1, 1, "GtTiffSizeof: n=0\n"},
      {7, 1, 1, "GtTiffSizeof: n=7\n"},   {0x8001, 1, 1, "GtTiffSizeof: n=-32767\n"},
      {0xFFFF, 1, 1, "GtTiffSizeof: n=-1\n"}, {0xFFFE, 1, 1, "GtTiffSizeof: n=-2\n"},
  };
  for (const SizeCase& c : cases) {
    OutputCapture capture;
    uint16_t size = 99;
    EXPECT_EQ(GtTiffSizeof(c.code, &size), c.status) << c.code;
    EXPECT_EQ(size, c.size) << c.code;
    EXPECT_EQ(capture.Text(), c.line) << c.code;
  }
}

std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) { return b; }

// The reversal of every unit, whole words at a time where they fit, against
// a plain reversal of each unit, for every length up to a few words (bytes
// left over after the last whole unit stay as they were).
TEST(ReverseUnits, AgreesWithReversingEachUnit) {
  for (const unsigned unit : {1u, 2u, 3u, 4u, 8u}) {
    for (size_t length = 0; length <= 41; ++length) {
      std::vector<uint8_t> bytes(length + 2), expected;
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 1);
      expected = bytes;
      for (size_t i = 1; i + unit <= 1 + length; i += unit) std::reverse(expected.begin() + i, expected.begin() + i + unit);
      ReverseUnits(bytes.data() + 1, length, unit);  // from an odd address too
      EXPECT_EQ(bytes, expected) << "unit " << unit << ", length " << length;
    }
  }
}

TEST(Swap, InPlaceAndLeftoverBytes) {
  auto shorts = Bytes({1, 2, 3, 4, 5});
  SwapShorts(shorts.data(), shorts.data(), 5);
  EXPECT_EQ(shorts, Bytes({2, 1, 4, 3, 5}));

  auto longs = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
  SwapLongs(longs.data(), longs.data(), 8);
  EXPECT_EQ(longs, Bytes({4, 3, 2, 1, 8, 7, 6, 5}));

  auto tooShort = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
  SwapLongs(tooShort.data(), tooShort.data(), 3);
  EXPECT_EQ(tooShort, Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(Swap, OverlappingCopiesInBothDirections) {
  // Destination inside the source range: processed last to first.
  auto up = Bytes({1, 2, 3, 4, 5, 6});
  SwapShorts(up.data(), up.data() + 2, 4);
  EXPECT_EQ(up, Bytes({1, 2, 2, 1, 4, 3}));

  // Destination below the source: first to last is already safe.
  auto down = Bytes({9, 9, 1, 2, 3, 4});
  SwapShorts(down.data() + 2, down.data(), 4);
  EXPECT_EQ(down, Bytes({2, 1, 4, 3, 3, 4}));

  // Leftover bytes are the first ones when going backwards.
  auto odd = Bytes({1, 2, 3, 4, 5, 6, 7});
  SwapShorts(odd.data(), odd.data() + 1, 5);
  EXPECT_EQ(odd, Bytes({1, 2, 3, 2, 5, 4, 7}));

  auto separate = Bytes({1, 2, 3, 4});
  std::vector<uint8_t> target(4, 0);
  EXPECT_EQ(SwapLongs(separate.data(), target.data(), 4), 0);
  EXPECT_EQ(target, Bytes({4, 3, 2, 1}));
  EXPECT_EQ(separate, Bytes({1, 2, 3, 4}));
}

TEST(Warning, NumberedTextsAndBareNumbers) {
  const std::pair<uint16_t, const char*> cases[] = {
      {0, "warning #0: null bug\n"},
      {20, "warning #20: bad TIFF type (not BYTE or ASCII or SHORT or LONG or RATIONAL)\n"},
      {22,
       "warning #22: strip size is larger than the recomm. max strip size of 10K bytes b4 "
       "compression\n"},
      {32, "warning #32: no NewSubfileType\n"},
      {33, "warning #33\n"},
      {0xFFFF, "warning #65535\n"},
  };
  for (const auto& [code, line] : cases) {
    OutputCapture capture;
    Warning(code);
    EXPECT_EQ(capture.Text(), line);
  }
  EXPECT_STREQ(StatusText[9], "unsupported photometricInterpretation");
}

}  // namespace
