#pragma once
// Normalised field records of the second phase: one TField per directory
// entry, and the TiffInfo that keeps the 17 fields the validation looks at.

#include <cstdint>
#include <cstring>

#include "common/located_reads.h"
#include "common/tiff_records.h"
#include "info/memory_blocks.h"

// One directory entry with its values in host order: in Tval when they take
// at most 4 bytes, else in the block Thandle, which the record then owns.
struct TField {
  uint16_t Texists;       // 1: read from the file; 0: a default
  uint16_t Talloc;        // 1: the values live in Thandle's block
  uint16_t Ttag;
  uint16_t Ttype;
  uint32_t Tlength;       // number of values
  MMHandle Thandle;       // meaningful only while Talloc is 1
  unsigned char Tval[4];  // the values, or a copy of the block's first 4 bytes
  uint64_t Tentryoffset;  // where the entry lies, relative to the header
};

// The first directory's header facts and one slot per kept tag. A slot the
// directory lacks holds its default as a SHORT in the first two bytes of Tval.
struct TiffInfo {
  uint16_t ByteOrder;
  int16_t Version;
  TField NewSubfileType;
  TField ImageWidth;
  TField ImageLength;
  TField BitsPerSample;
  TField Compression;
  TField PhotometricInterpretation;
  TField StripOffsets;
  TField SamplesPerPixel;
  TField RowsPerStrip;
  TField StripByteCounts;
  TField XResolution;
  TField YResolution;
  TField PlanarConfiguration;
  TField GrayResponseUnit;
  TField GrayResponseCurve;
  TField ResolutionUnit;
  TField Predictor;
};

// A kept tag: its slot, the type its values are converted to before filing,
// and the SHORT stored in the slot when the directory lacks the tag.
struct KeptTag {
  uint16_t tag;
  uint16_t keptType;
  uint16_t defaultValue;
  TField TiffInfo::*slot;
};
inline constexpr int kKeptTagCount = 17;
extern const KeptTag kKeptTags[kKeptTagCount];

// A value of type T in host order at an unaligned address.
template <typename T>
T LoadValue(const unsigned char* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
template <typename T>
void StoreValue(unsigned char* at, T value) {
  std::memcpy(at, &value, sizeof value);
}

// The first value of a field, seen as a SHORT or as a FLOAT.
inline uint16_t ShortValue(const TField& field) { return LoadValue<uint16_t>(field.Tval); }
inline float FloatValue(const TField& field) { return LoadValue<float>(field.Tval); }
inline void SetShortValue(TField* field, uint16_t value) { StoreValue(field->Tval, value); }
inline void SetFloatValue(TField* field, float value) { StoreValue(field->Tval, value); }

// Releases the field's block, if it owns one; the values are gone after.
void ReleaseFieldBlock(TField* field);

// All slots empty and at their defaults, ByteOrder INTELTIFF, Version 0.
void InitTiffInfo(TiffInfo* info);

// Puts one slot back to its default, as InitTiffInfo leaves it. The slot
// must own no block.
void ResetSlot(TiffInfo* info, const KeptTag& kept);

// Releases every slot's block. Slots with inline values keep them.
void FreeTiffInfo(TiffInfo* info);

// Builds a field from an entry read at entryOffset, reading out-of-line
// values through dl. Returns 0; 1 for an unknown type; 2 when no block can
// hold the values; or the status of the failed read. The field never owns a
// block after a failure.
int16_t FillTField(DataLoc* dl, uint16_t order, const LaidEntry* entry, uint64_t entryOffset,
                   TField* field);
int16_t FillTField(DataLoc* dl, uint16_t order, const TiffEntry* entry, uint32_t entryOffset,
                   TField* field);

// FillTField for a reader that looks at no more than the first `wanted`
// values: the same lines and status, but of values that lie outside the
// entry only the first `wanted` are read, and the field holds just those
// (its Tlength is then `wanted`, its storage as for that count). The others
// are only checked to be readable (CheckHugeData) and held to the block
// limit that reading them all would meet. With `wanted` at or above the
// entry's count this is FillTField.
//
// In a BigTIFF file (dl->dlBigTiff) the entry may be LONG8, and values of 5
// to 8 bytes lie in the entry itself: they are all kept, in a block. A count
// beyond 32 bits asks for a block that is refused.
int16_t FillTFieldHead(DataLoc* dl, uint16_t order, const LaidEntry* entry, uint64_t entryOffset,
                       uint32_t wanted, TField* field);
int16_t FillTFieldHead(DataLoc* dl, uint16_t order, const TiffEntry* entry, uint32_t entryOffset,
                       uint32_t wanted, TField* field);
