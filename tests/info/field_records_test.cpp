// Field records: the kept-tag table and its defaults, building a field from
// a directory entry, the block limit, and releasing a record's blocks.

#include "info/field_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/output.h"
#include "common/tiff_types.h"
#include "info/memory_blocks.h"
#include "open_file.h"
#include "support/tiff_builder.h"

namespace {

using namespace testing_tiff;

// Copies n bytes so that they can be compared with EXPECT_EQ and printed on a mismatch.
std::vector<uint8_t> Bytes(const unsigned char* at, size_t n) { return {at, at + n}; }

TEST(MemoryBlocks, ZeroFilledAndBoundedAt256KiB) {
  // The largest allowed block is zero-filled, and MMLock gives back the handle itself as the
  // address.
  MMHandle block = MMAlloc(limits::kMaxBlockBytes);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(MMLock(block), block);
  EXPECT_EQ(MMLock(block)[0], 0);
  EXPECT_EQ(MMLock(block)[limits::kMaxBlockBytes - 1], 0);
  MMFree(block);
  // One byte over the limit fails. So does 8 * 0xFFFFFFFF, which shows the size is not cut to 32
  // bits before the check.
  EXPECT_EQ(MMAlloc(limits::kMaxBlockBytes + 1), nullptr);
  EXPECT_EQ(MMAlloc(uint64_t{8} * 0xFFFFFFFFu), nullptr);

  OutputCapture capture;
  MMHandle handle = &capture;  // sentinels: a failure must overwrite the one
  unsigned char sentinel = 0;  // and leave the other
  unsigned char* address = &sentinel;
  // On failure GetItLockIt returns 2, prints its message and sets the handle to null, but leaves
  // the address untouched.
  EXPECT_EQ(GetItLockIt(limits::kMaxBlockBytes + 1, &handle, &address), 2);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(address, &sentinel);
  EXPECT_EQ(capture.Text(), "GetItLockIt: MMAlloc fail\n");

  // On success it returns 0 with the address of the locked block and prints nothing more.
  ASSERT_EQ(GetItLockIt(12, &handle, &address), 0);
  EXPECT_EQ(address, MMLock(handle));
  MMFree(handle);
  EXPECT_EQ(capture.Text(), "GetItLockIt: MMAlloc fail\n");
}

TEST(TiffInfoRecord, SlotsTagsKeptTypesAndDefaults) {
  struct Expected {
    uint16_t tag, type, value;
  };
  // Tags in table order with their kept types and defaults. BitsPerSample, Compression,
  // SamplesPerPixel and Predictor default to 1, and RowsPerStrip to 65535.
  const Expected expected[kKeptTagCount] = {
      {254, LONG, 0},  {256, SHORT, 0}, {257, SHORT, 0},     {258, SHORT, 1}, {259, SHORT, 1},
      {262, SHORT, 0}, {273, LONG, 0},  {277, SHORT, 1},     {278, SHORT, 65535},
      {279, LONG, 0},  {282, FLOAT, 0}, {283, FLOAT, 0},     {284, SHORT, 0}, {290, SHORT, 0},
      {291, SHORT, 0}, {296, SHORT, 0}, {317, SHORT, 1}};
  TiffInfo info;
  // Filling with 0xA5 first means a field that InitTiffInfo did not write would show up as 0xA5
  // instead of passing as zero.
  std::memset(&info, 0xA5, sizeof info);
  InitTiffInfo(&info);
  EXPECT_EQ(info.ByteOrder, INTELTIFF);
  EXPECT_EQ(info.Version, 0);
  const TField* previous = nullptr;
  for (int i = 0; i < kKeptTagCount; ++i) {
    const KeptTag& kept = kKeptTags[i];
    const TField& slot = info.*kept.slot;
    EXPECT_EQ(kept.tag, expected[i].tag) << i;
    EXPECT_EQ(kept.keptType, expected[i].type) << kept.tag;
    // Slot addresses must rise with the table index, so the table and the TiffInfo layout have to
    // be kept in the same order.
    EXPECT_LT(previous, &slot) << kept.tag << ": slots follow the table's order";
    previous = &slot;
    EXPECT_EQ(slot.Texists | slot.Talloc | slot.Ttag | slot.Ttype, 0) << kept.tag;
    EXPECT_EQ(slot.Tlength, 0u);
    EXPECT_EQ(slot.Thandle, nullptr);
    // A default lives in the first two bytes of Tval, low byte first, and the other two are zero:
    // 65535 is FF FF 00 00.
    const uint8_t low = static_cast<uint8_t>(expected[i].value);
    const uint8_t high = static_cast<uint8_t>(expected[i].value >> 8);
    EXPECT_EQ(Bytes(slot.Tval, 4), (std::vector<uint8_t>{low, high, 0, 0})) << kept.tag;
  }
}

// One entry at 10 (in a directory at 8), its values, if out of line, at 100.
struct FillCase {
  // The directory at 8 holds a 2-byte entry count, so its one entry starts at 10.
  const char* what;
  Order order;
  Entry entry;
  uint16_t talloc;
  std::vector<uint8_t> tval;
  std::vector<uint8_t> block;  // host-order values when talloc is 1
};

TEST(FillTField, InlineAndBlockFieldsInBothByteOrders) {
  // Values of up to 4 bytes stay in Tval. Longer ones go into a block in host order, and Tval then
  // keeps the first 4 bytes of that block.
  const FillCase cases[] = {
      {"4 BYTEs fit", Order::kLittle, E(300, BYTE, {1, 2, 3, 4}), 0, {1, 2, 3, 4}, {}},
      {"5 BYTEs take a block", Order::kBig, E(300, BYTE, {1, 2, 3, 4, 5}, 100), 1, {1, 2, 3, 4},
       {1, 2, 3, 4, 5}},
      {"2 SHORTs fit", Order::kBig, E(300, SHORT, {0x102, 0x304}), 0, {2, 1, 4, 3}, {}},
      {"3 SHORTs take a block", Order::kBig, E(300, SHORT, {0x102, 0x304, 0x506}, 100), 1,
       {2, 1, 4, 3}, {2, 1, 4, 3, 6, 5}},
      {"1 LONG fits", Order::kBig, E(300, LONG, {0x01020304}), 0, {4, 3, 2, 1}, {}},
      {"1 RATIONAL takes a block", Order::kLittle, E(282, RATIONAL, {200, 1}, 100), 1,
       {200, 0, 0, 0}, {200, 0, 0, 0, 1, 0, 0, 0}},
      {"count 0 keeps the whole value field", Order::kLittle, Raw(300, SHORT, 0, 0xAABBCCDD), 0,
       {0xDD, 0xCC, 0xBB, 0xAA}, {}},
      {"type 6", Order::kBig, E(300, 6, {7, 9}), 0, {7, 0, 9, 0}, {}},
      {"FLOAT inline", Order::kBig, Raw(282, FLOAT, 1, 0x43960000), 0, {0, 0, 0x96, 0x43}, {}},
      {"2 FLOATs take a block", Order::kLittle, E(282, FLOAT, {0x43960000, 0x3F800000}, 100), 1,
       {0, 0, 0x96, 0x43}, {0, 0, 0x96, 0x43, 0, 0, 0x80, 0x3F}},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The header points at the directory at 8, and the next-directory offset of 0 ends the chain
    // after it.
    OpenFile file(TiffBuilder(c.order).Header(8).Ifd(8, {c.entry}, 0).Build());
    const uint16_t order = c.order == Order::kLittle ? INTELTIFF : MOTOROLATIFF;
    TiffEntry entry;
    // GtTiffEntry decodes the entry first; FillTField then gets that entry and its offset, which
    // ends up in Tentryoffset.
    ASSERT_EQ(GtTiffEntry(file.dl(), order, 10, &entry), 0);
    OutputCapture capture;
    TField field{};
    ASSERT_EQ(FillTField(file.dl(), order, &entry, 10, &field), 0);
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(field.Texists, 1);
    EXPECT_EQ(field.Ttag, c.entry.tag);
    EXPECT_EQ(field.Ttype, c.entry.type);
    EXPECT_EQ(field.Tlength, c.entry.count);
    EXPECT_EQ(field.Tentryoffset, 10u);
    EXPECT_EQ(field.Talloc, c.talloc);
    EXPECT_EQ(Bytes(field.Tval, 4), c.tval);
    if (c.talloc == 1) {
      ASSERT_NE(field.Thandle, nullptr);
      EXPECT_EQ(Bytes(MMLock(field.Thandle), c.block.size()), c.block);
    }
    // ReleaseFieldBlock clears Talloc and Thandle for inline fields too, so it can be called on
    // any filled field.
    ReleaseFieldBlock(&field);
    EXPECT_EQ(field.Talloc, 0);
    EXPECT_EQ(field.Thandle, nullptr);
  }
}

TEST(FillTField, LargestBlockAndShortReadZeroFill) {
  // 65535 strip offsets need more than 64 KiB; 65536 LONGs fill the largest block.
  TiffBuilder builder(Order::kLittle);
  // 65536 LONGs are 262,144 bytes, exactly the largest block, so this must still succeed.
  builder.Header(8).Ifd(8, {Raw(273, LONG, 65536, 100)}, 0);
  for (uint32_t i = 0; i < 65536; ++i) builder.U32(100 + 4 * i, i + 7);
  OpenFile file(builder.Build());
  TiffEntry entry;
  ASSERT_EQ(GtTiffEntry(file.dl(), INTELTIFF, 10, &entry), 0);
  TField field{};
  ASSERT_EQ(FillTField(file.dl(), INTELTIFF, &entry, 10, &field), 0);
  ASSERT_EQ(field.Talloc, 1);
  uint32_t last;
  // The last LONG sits at 4 * 65535 bytes into the block and was written as 65535 + 7.
  std::memcpy(&last, MMLock(field.Thandle) + 4 * 65535, 4);
  EXPECT_EQ(last, 65535u + 7);
  ReleaseFieldBlock(&field);

  // The file ends 6 bytes into four LONGs: the rest of the block is zero.
  std::vector<uint8_t> bytes = TiffBuilder(Order::kLittle)
                                   .Header(8)
                                   .Ifd(8, {E(273, LONG, {0x11111111, 0x22222222, 3, 4}, 100)}, 0)
                                   .Build();
  // Values start at 100, so cutting the file at 106 leaves 6 of their 16 bytes. FillTField still
  // returns 0, and the missing 10 bytes read as zero.
  bytes.resize(106);
  OpenFile cut(bytes);
  ASSERT_EQ(GtTiffEntry(cut.dl(), INTELTIFF, 10, &entry), 0);
  ASSERT_EQ(FillTField(cut.dl(), INTELTIFF, &entry, 10, &field), 0);
  ASSERT_EQ(field.Talloc, 1);
  EXPECT_EQ(Bytes(MMLock(field.Thandle), 16),
            (std::vector<uint8_t>{0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  ReleaseFieldBlock(&field);
}

struct FillFailure {
  const char* what;
  Entry entry;
  int16_t status;
  const char* lines;
};

TEST(FillTField, FailuresLeaveNoBlock) {
  // Type 7 fails with 1 as an unknown size. Byte counts over the block limit fail with 2,
  // including those that wrap in 32 bits (4 * 0x40000001 and 8 * 0xFFFFFFFF). Values at 5000 in a
  // 200-byte file fail with -1, after each reader in the chain prints its message.
  const FillFailure cases[] = {
      {"type 7", Raw(300, 7, 1, 0), 1, "GtTiffSizeof: n=7\nFillTField: unknown type\n"},
      {"one LONG past the largest block", Raw(273, LONG, 65537, 100), 2, "FillTField: h\n"},
      // 4 * 0x40000001 is 4 in 32 bits: the count must not pass for an inline one.
      {"a byte count beyond 32 bits", Raw(273, LONG, 0x40000001, 100), 2, "FillTField: h\n"},
      {"the largest RATIONAL count", Raw(282, RATIONAL, 0xFFFFFFFF, 100), 2, "FillTField: h\n"},
      {"values past the end", Raw(273, SHORT, 3, 5000), -1,
       "VRead: fread error\n err=0 pos=5000 BytesToRead=6\n"
       "GtData: VRead\n err=65535 pos=5000 BytesToRead=6\n"
       "GtHugeData: GtData\nFillTField: GtHugeData\n"},
  };
  for (const FillFailure& c : cases) {
    SCOPED_TRACE(c.what);
    OpenFile file(TiffBuilder(Order::kLittle).Header(8).Ifd(8, {c.entry}, 0).PadTo(200).Build());
    TiffEntry entry;
    ASSERT_EQ(GtTiffEntry(file.dl(), INTELTIFF, 10, &entry), 0);
    TField field{};
    // Tval starts as 9s to show that a failure leaves it unwritten, even though Texists, Ttag,
    // Ttype, Tlength and Tentryoffset are already set.
    std::memset(field.Tval, 9, 4);
    OutputCapture capture;
    EXPECT_EQ(FillTField(file.dl(), INTELTIFF, &entry, 10, &field), c.status);
    EXPECT_EQ(capture.Text(), c.lines);
    EXPECT_EQ(field.Texists, 1);
    EXPECT_EQ(field.Ttag, c.entry.tag);
    EXPECT_EQ(field.Ttype, c.entry.type);
    EXPECT_EQ(field.Tlength, c.entry.count);
    EXPECT_EQ(field.Tentryoffset, 10u);
    EXPECT_EQ(field.Talloc, 0);
    EXPECT_EQ(field.Thandle, nullptr);
    EXPECT_EQ(Bytes(field.Tval, 4), (std::vector<uint8_t>{9, 9, 9, 9}));
  }
}

TEST(FreeTiffInfo, ReleasesBlocksOnlyAndOnlyOnce) {
  TiffInfo info;
  InitTiffInfo(&info);
  info.ByteOrder = MOTOROLATIFF;
  info.Version = 42;
  info.ImageWidth.Texists = 1;
  SetShortValue(&info.ImageWidth, 1728);
  info.StripOffsets.Texists = 1;
  info.StripOffsets.Tlength = 3;
  unsigned char* address;
  // A 12-byte block given by hand. Talloc 1 marks it as one that FreeTiffInfo must release.
  ASSERT_EQ(GetItLockIt(12, &info.StripOffsets.Thandle, &address), 0);
  info.StripOffsets.Talloc = 1;

  // Only the field with a block is reset, back to absent with no handle. Inline values, the
  // RowsPerStrip default, ByteOrder and Version are kept.
  FreeTiffInfo(&info);
  EXPECT_EQ(info.StripOffsets.Talloc, 0);
  EXPECT_EQ(info.StripOffsets.Thandle, nullptr);
  EXPECT_EQ(info.StripOffsets.Texists, 0);
  EXPECT_EQ(info.ImageWidth.Texists, 1);
  EXPECT_EQ(ShortValue(info.ImageWidth), 1728);
  EXPECT_EQ(ShortValue(info.RowsPerStrip), 65535);
  EXPECT_EQ(info.ByteOrder, MOTOROLATIFF);
  EXPECT_EQ(info.Version, 42);
  FreeTiffInfo(&info);  // nothing left to release: a double free would show here
  EXPECT_EQ(info.ImageWidth.Texists, 1);
}

}  // namespace
