// Value lines: the printed form of each type, and control bytes from the
// file made harmless when a terminal shows them.

#include <gtest/gtest.h>

#include <string>

#include "common/output.h"
#include "dump/text_view.h"
#include "dump/tag_names.h"

namespace {

// Runs PrintValueLine on the bytes and returns all it wrote; terminal turns on control-byte
// escaping for this one call only.
std::string ValueLine(uint16_t type, const std::string& bytes, uint16_t count, bool terminal = false) {
  OutputCapture capture;
  Out().SetEscapeControls(terminal);
  PrintValueLine(type, reinterpret_cast<const unsigned char*>(bytes.data()), count);
  // Escaping goes back off before returning, so the next call or test starts with no escaping.
  Out().SetEscapeControls(false);
  return capture.Text();
}

TEST(ValueLine, EachTypeHasItsForm) {
  // Type 1 prints each byte in hex with no leading zero or separator: 01, 2A and FF give "1", "2a"
  // and "ff", so "12aff".
  EXPECT_EQ(ValueLine(1, std::string("\x01\x2A\xFF", 3), 3), "12aff\n");
  EXPECT_EQ(ValueLine(1, "\xC8", 1), "c8\n");
  EXPECT_EQ(ValueLine(1, "", 0), "\n");
  // Type 2 stops at the first NUL even with a count of 7. A count of 0 prints nothing, not even
  // the newline.
  EXPECT_EQ(ValueLine(2, std::string("abc\0def", 7), 7), "abc\n");
  EXPECT_EQ(ValueLine(2, "abc", 0), "");
  // Type 3 reads little-endian 16-bit values, each followed by a space: C0 06 is 0x06C0, which is
  // 1728.
  EXPECT_EQ(ValueLine(3, std::string("\xC0\x06\xFF\xFF", 4), 2), "1728 65535 \n");
  // Type 4 is unsigned, so 0x80000000 prints as 2147483648.
  EXPECT_EQ(ValueLine(4, std::string("\x00\x00\x00\x80", 4), 1), "2147483648 \n");
  EXPECT_EQ(ValueLine(5, std::string("\xC8\0\0\0\x01\0\0\0", 8), 1), "200 1 \n");
  EXPECT_EQ(ValueLine(6, "\x01\x00", 1), "dumpentry: can't get here\n");
  EXPECT_EQ(ValueLine(0x8000, "\0\0\0\0", 1), "dumpentry: can't get here\n");
}

TEST(ValueLine, ControlBytesEscapedOnlyForATerminal) {
  const std::string text("red\x1b[31m\x07\x7F\xE9!", 12);
  // ESC, BEL and DEL each become '?', while 0xE9 and printable bytes pass through. The 12 bytes
  // are "red", ESC, "[31m", BEL, DEL, 0xE9 and "!".
  EXPECT_EQ(ValueLine(2, text, 12, /*terminal=*/true), "red?[31m??\xE9!\n");
  EXPECT_EQ(ValueLine(2, text, 12, /*terminal=*/false), text + "\n");
  // Numbers are printed the same either way.
  EXPECT_EQ(ValueLine(1, "\x1b", 1, true), "1b\n");
}

TEST(TagName, TableLookupAndFallback) {
  const char* name = nullptr;
  TagName(262, &name);
  EXPECT_STREQ(name, "PhotometricInterp");
  TagName(258, &name);
  EXPECT_STREQ(name, "BitsPerSample");
  TagName(320, &name);
  EXPECT_STREQ(name, "ColorMap");
  TagName(321, &name);
  EXPECT_STREQ(name, "(no string avail)");
}

}  // namespace
