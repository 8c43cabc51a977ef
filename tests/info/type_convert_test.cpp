// Value conversion: every rule, every move between inline values and
// blocks, the single rounding of a rational, and the failure trails after
// which the record must be exactly as before.

#include "info/type_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "common/output.h"
#include "common/tiff_types.h"
#include "common/type_size.h"
#include "info/memory_blocks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lays the values out in host byte order, the order in which converted values are compared.
template <typename T>
Bytes Pack(std::initializer_list<T> values) {
  Bytes bytes(values.size() * sizeof(T));
  size_t at = 0;
  for (T v : values) {
    std::memcpy(bytes.data() + at, &v, sizeof v);
    at += sizeof v;
  }
  return bytes;
}
Bytes U8s(std::initializer_list<uint8_t> v) { return Pack(v); }
Bytes U16s(std::initializer_list<uint16_t> v) { return Pack(v); }
Bytes U32s(std::initializer_list<uint32_t> v) { return Pack(v); }
Bytes Floats(std::initializer_list<float> v) { return Pack(v); }

// A consistent record of `count` values of `type` held in `values`: inline
// when they fit, with 0xEE in the bytes behind them; otherwise in a block.
TField MakeField(uint16_t type, uint32_t count, const Bytes& values) {
  // Ttag 300 and Tentryoffset 22 are markers the tests check stay put. The 0xEE fill lets a result
  // show that the bytes behind inline values are zeroed; a record with a block also keeps its
  // first 4 bytes in Tval.
  TField field{};
  field.Texists = 1;
  field.Ttag = 300;
  field.Ttype = type;
  field.Tlength = count;
  field.Tentryoffset = 22;
  std::memset(field.Tval, 0xEE, 4);
  // 4 bytes is the inline limit: 3 BYTEs stay inline, while 3 SHORTs (6 bytes) or one RATIONAL (8
  // bytes) go to a block.
  if (values.size() <= 4) {
    if (!values.empty()) std::memcpy(field.Tval, values.data(), values.size());
    return field;
  }
  field.Thandle = MMAlloc(values.size());
  std::memcpy(MMLock(field.Thandle), values.data(), values.size());
  std::memcpy(field.Tval, values.data(), 4);
  field.Talloc = 1;
  return field;
}

struct ConvertCase {
  const char* what;
  uint16_t from;
  uint32_t count;
  Bytes source;
  uint16_t to;
  uint16_t talloc;  // expected after
  Bytes values;     // expected converted values
};

TEST(TypeConvert, RulesAndStorageMoves) {
  // Storage follows the result's size: 3 BYTEs become 6 bytes of SHORTs and need a block, and 2
  // LONGs (8 bytes) become 4 bytes of SHORTs and fit inline. RATIONAL to SHORT rounds to float,
  // then keeps the low 16 bits: 70000 gives 70000 − 65536 = 4464, 4294967295 rounds to 2^32 and
  // gives 0, and 16777219 rounds to 16777220 = 256 × 65536 + 4. Halves round up: 5/2 gives 3 and
  // 3/2 gives 2.
  const ConvertCase cases[] = {
      {"BYTE to SHORT, inline to inline", BYTE, 1, U8s({200}), SHORT, 0, U16s({200})},
      {"BYTE to LONG", BYTE, 1, U8s({200}), LONG, 0, U32s({200})},
      {"3 BYTEs to SHORT, inline to block", BYTE, 3, U8s({1, 2, 255}), SHORT, 1, U16s({1, 2, 255})},
      {"SHORT to LONG", SHORT, 1, U16s({65535}), LONG, 0, U32s({65535})},
      {"3 SHORTs to LONG, block to block", SHORT, 3, U16s({1, 65535, 3}), LONG, 1,
       U32s({1, 65535, 3})},
      {"LONG to SHORT clamps", LONG, 1, U32s({70000}), SHORT, 0, U16s({65535})},
      {"LONG 65535 stays", LONG, 1, U32s({65535}), SHORT, 0, U16s({65535})},
      {"2 LONGs to SHORT, block to inline", LONG, 2, U32s({4294967295u, 12}), SHORT, 0,
       U16s({65535, 12})},
      {"RATIONAL to FLOAT, block to inline", RATIONAL, 1, U32s({300, 1}), FLOAT, 0, Floats({300.0f})},
      {"one third", RATIONAL, 1, U32s({1, 3}), FLOAT, 0, Floats({0x1.555556p-2f})},
      {"zero denominator", RATIONAL, 1, U32s({7, 0}), FLOAT, 0, Floats({0.0f})},
      {"large numerator stays positive", RATIONAL, 1, U32s({3000000000u, 1}), FLOAT, 0,
       Floats({3.0e9f})},
      {"largest numerator rounds to 2^32", RATIONAL, 1, U32s({4294967295u, 1}), FLOAT, 0,
       Floats({0x1p32f})},
      {"tie rounds to even, down", RATIONAL, 1, U32s({16777217, 1}), FLOAT, 0, Floats({16777216.0f})},
      {"tie rounds to even, up", RATIONAL, 1, U32s({16777219, 1}), FLOAT, 0, Floats({16777220.0f})},
      // Division in double then narrowing gives 0x1.043534p-1 here.
      {"near-tie rounded once", RATIONAL, 1, U32s({1729324737u, 3402719401u}), FLOAT, 0,
       Floats({0x1.043536p-1f})},
      {"2 RATIONALs to FLOAT, block to block", RATIONAL, 2, U32s({1, 2, 9, 4}), FLOAT, 1,
       Floats({0.5f, 2.25f})},
      {"RATIONAL halves round up", RATIONAL, 2, U32s({5, 2, 3, 2}), SHORT, 0, U16s({3, 2})},
      {"RATIONAL to SHORT keeps the low 16 bits", RATIONAL, 2, U32s({70000, 1, 4294967295u, 1}),
       SHORT, 0, U16s({4464, 0})},
      {"RATIONAL to SHORT rounds to float first", RATIONAL, 1, U32s({16777219, 1}), SHORT, 0,
       U16s({4})},
      {"RATIONAL to SHORT, 1/3 and 7/0", RATIONAL, 2, U32s({1, 3, 7, 0}), SHORT, 0, U16s({0, 0})},
      {"count 0 converts to the value 0", BYTE, 0, U8s({}), SHORT, 0, U16s({})},
  };
  for (const ConvertCase& c : cases) {
    SCOPED_TRACE(c.what);
    TField field = MakeField(c.from, c.count, c.source);
    OutputCapture capture;
    // Every case here must succeed without printing; the failure paths are in the next test.
    ASSERT_EQ(TypeConvert(&field, c.to), 0);
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(field.Ttype, c.to);
    EXPECT_EQ(field.Ttag, 300);
    EXPECT_EQ(field.Tlength, c.count);
    EXPECT_EQ(field.Texists, 1);
    EXPECT_EQ(field.Tentryoffset, 22u);
    ASSERT_EQ(field.Talloc, c.talloc);
    Bytes tval = c.values;
    tval.resize(4, 0);  // inline: the bytes behind the values are 0
    EXPECT_EQ(Bytes(field.Tval, field.Tval + 4), tval);
    // Only a result in a block owns a handle, which the test frees.
    if (c.talloc == 1) {
      const unsigned char* block = MMLock(field.Thandle);
      EXPECT_EQ(Bytes(block, block + c.values.size()), c.values);
      MMFree(field.Thandle);
    }
  }
}

struct FailureCase {
  const char* what;
  // A maker rather than a record, so each case allocates its own block when it runs.
  std::function<TField()> make;
  uint16_t to;
  int16_t status;
  const char* lines;
};

TEST(TypeConvert, FailuresLeaveTheRecordAsItWas) {
  // A same-type request returns 0 before any check, even on a record that would fail them. The
  // block comes before the type check: an ASCII array whose FLOAT result would need 4 × 262144 =
  // 1048576 bytes reports the failed block, not the type problem.
  const FailureCase cases[] = {
      {"same type: nothing tested", [] {
         TField f = MakeField(SHORT, 1, U16s({5}));
         f.Tlength = 3;  // would need a block
         return f;
       }, SHORT, 0, ""},
      {"unknown source type", [] { return MakeField(7, 1, U8s({1})); }, SHORT, 1,
       "GtTiffSizeof: n=7\nTypeConvert: bad dtype src\n"},
      {"inline values marked as a block", [] {
         TField f = MakeField(SHORT, 1, U16s({5}));
         f.Talloc = 1;
         f.Thandle = MMAlloc(2);
         return f;
       }, LONG, 1, "TypeConvert: size error A\n"},
      {"block values marked inline", [] {
         TField f = MakeField(LONG, 1, U32s({5}));
         f.Tlength = 3;
         return f;
       }, SHORT, 1, "TypeConvert: size error B\n"},
      {"block without a handle", [] {
         TField f = MakeField(LONG, 1, U32s({5}));
         f.Tlength = 3;
         f.Talloc = 1;
         return f;
       }, SHORT, 1, "TypeConvert: null handle\n"},
      {"unknown target type", [] { return MakeField(SHORT, 1, U16s({5})); }, 7, 1,
       "GtTiffSizeof: n=7\nTypeConvert: bad dtype dst\n"},
      {"no block for the result", [] { return MakeField(SHORT, 131072, Bytes(262144, 1)); }, LONG, 2,
       "GetItLockIt: MMAlloc fail\nTypeConvert: hDst\n"},
      {"no block is reported before a type problem",
       [] { return MakeField(ASCII, 262144, Bytes(262144, 'a')); }, FLOAT, 2,
       "GetItLockIt: MMAlloc fail\nTypeConvert: hDst\n"},
      {"SHORT to FLOAT", [] { return MakeField(SHORT, 1, U16s({5})); }, FLOAT, 1,
       "TypeConvert: type problem. fromtype=3 totype=-32768\n"},
      {"ASCII to SHORT", [] { return MakeField(ASCII, 4, U8s({'a', 'b', 'c', 0})); }, SHORT, 1,
       "TypeConvert: type problem. fromtype=2 totype=3\n"},
      {"RATIONAL to LONG", [] { return MakeField(RATIONAL, 1, U32s({1, 2})); }, LONG, 1,
       "TypeConvert: type problem. fromtype=5 totype=4\n"},
      {"FLOAT to SHORT", [] { return MakeField(FLOAT, 1, Floats({1.0f})); }, SHORT, 1,
       "TypeConvert: type problem. fromtype=-32768 totype=3\n"},
      {"type 6 to LONG", [] { return MakeField(6, 1, U16s({1})); }, LONG, 1,
       "TypeConvert: type problem. fromtype=6 totype=4\n"},
      {"BYTEs to FLOAT: the new block goes too", [] { return MakeField(BYTE, 5, U8s({1, 2, 3, 4, 5})); },
       FLOAT, 1, "TypeConvert: type problem. fromtype=1 totype=-32768\n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    TField field = c.make();
    // Copied before the call so that every field, the handle included, can be compared after it.
    const TField before = field;
    uint16_t size = 1;
    {
      // Unknown types make GtTiffSizeof print; that output is kept out of the checked capture, and
      // size starts at 1.
      OutputCapture quiet;
      GtTiffSizeof(before.Ttype, &size);
    }
    // Only a block of more than 4 bytes is snapshot, so the 2-byte block of the inline SHORT
    // marked as a block is not compared.
    const size_t blockBytes = static_cast<size_t>(size) * before.Tlength;
    Bytes blockBefore;
    if (before.Thandle != nullptr && blockBytes > 4) {
      blockBefore.assign(MMLock(before.Thandle), MMLock(before.Thandle) + blockBytes);
    }
    OutputCapture capture;
    EXPECT_EQ(TypeConvert(&field, c.to), c.status);
    EXPECT_EQ(capture.Text(), c.lines);
    EXPECT_EQ(field.Texists, before.Texists);
    EXPECT_EQ(field.Talloc, before.Talloc);
    EXPECT_EQ(field.Ttag, before.Ttag);
    EXPECT_EQ(field.Ttype, before.Ttype);
    EXPECT_EQ(field.Tlength, before.Tlength);
    EXPECT_EQ(field.Thandle, before.Thandle);
    EXPECT_EQ(std::memcmp(field.Tval, before.Tval, 4), 0);
    EXPECT_EQ(field.Tentryoffset, before.Tentryoffset);
    if (!blockBefore.empty()) {
      EXPECT_EQ(Bytes(MMLock(field.Thandle), MMLock(field.Thandle) + blockBytes), blockBefore);
    }
    MMFree(field.Thandle);
  }
}

}  // namespace
