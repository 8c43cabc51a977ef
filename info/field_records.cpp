#include "info/field_records.h"

#include "common/entry_layout.h"
#include "common/field_types.h"
#include "common/problems.h"
#include "common/status_text.h"
#include "common/tiff_tags.h"
#include "common/tiff_types.h"
#include "common/type_size.h"

const KeptTag kKeptTags[kKeptTagCount] = {
    {tags::kNewSubfileType, LONG, 0, &TiffInfo::NewSubfileType},
    {tags::kImageWidth, SHORT, 0, &TiffInfo::ImageWidth},
    {tags::kImageLength, SHORT, 0, &TiffInfo::ImageLength},
    {tags::kBitsPerSample, SHORT, 1, &TiffInfo::BitsPerSample},
    {tags::kCompression, SHORT, 1, &TiffInfo::Compression},
    {tags::kPhotometricInterpretation, SHORT, 0, &TiffInfo::PhotometricInterpretation},
    {tags::kStripOffsets, LONG, 0, &TiffInfo::StripOffsets},
    {tags::kSamplesPerPixel, SHORT, 1, &TiffInfo::SamplesPerPixel},
    {tags::kRowsPerStrip, SHORT, 65535, &TiffInfo::RowsPerStrip},
    {tags::kStripByteCounts, LONG, 0, &TiffInfo::StripByteCounts},
    {tags::kXResolution, FLOAT, 0, &TiffInfo::XResolution},
    {tags::kYResolution, FLOAT, 0, &TiffInfo::YResolution},
    {tags::kPlanarConfiguration, SHORT, 0, &TiffInfo::PlanarConfiguration},
    {tags::kGrayResponseUnit, SHORT, 0, &TiffInfo::GrayResponseUnit},
    {tags::kGrayResponseCurve, SHORT, 0, &TiffInfo::GrayResponseCurve},
    {tags::kResolutionUnit, SHORT, 0, &TiffInfo::ResolutionUnit},
    {tags::kPredictor, SHORT, 1, &TiffInfo::Predictor},
};

void ReleaseFieldBlock(TField* field) {
  if (field->Talloc == 0) return;
  MMFree(field->Thandle);
  field->Talloc = 0;
  field->Thandle = nullptr;
}

void InitTiffInfo(TiffInfo* info) {
  *info = TiffInfo{};
  info->ByteOrder = INTELTIFF;
  for (const KeptTag& kept : kKeptTags) ResetSlot(info, kept);
}

void ResetSlot(TiffInfo* info, const KeptTag& kept) {
  TField& slot = info->*kept.slot;
  slot = TField{};
  // The defaults are 16-bit even where the kept type is wider: RowsPerStrip
  // defaults to the SHORT 65535, with the upper two bytes of Tval 0.
  SetShortValue(&slot, kept.defaultValue);
}

void FreeTiffInfo(TiffInfo* info) {
  for (const KeptTag& kept : kKeptTags) {
    TField& slot = info->*kept.slot;
    if (slot.Talloc == 0) continue;
    ReleaseFieldBlock(&slot);
    slot.Texists = 0;
  }
}

int16_t FillTField(DataLoc* dl, uint16_t order, const LaidEntry* entry, uint64_t entryOffset,
                   TField* field) {
  return FillTFieldHead(dl, order, entry, entryOffset, UINT32_MAX, field);
}

int16_t FillTField(DataLoc* dl, uint16_t order, const TiffEntry* entry, uint32_t entryOffset,
                   TField* field) {
  const LaidEntry laid = WidenEntry(*entry);
  return FillTField(dl, order, &laid, entryOffset, field);
}

int16_t FillTFieldHead(DataLoc* dl, uint16_t order, const TiffEntry* entry, uint32_t entryOffset,
                       uint32_t wanted, TField* field) {
  const LaidEntry laid = WidenEntry(*entry);
  return FillTFieldHead(dl, order, &laid, entryOffset, wanted, field);
}

namespace {

int16_t NoBlock() {
  Raise(ProblemKind::kFillNoBlock);
  return kStatusNoMemory;
}

// The size of a type the fields may hold: the five of the default types,
// and LONG8 in a BigTIFF file.
int16_t KeptTypeSize(const DataLoc* dl, uint16_t type, uint16_t* size) {
  if (dl->dlBigTiff && type == LONG8) {
    *size = 8;
    return 0;
  }
  return GtTiffSizeof(type, size);
}

int16_t ValuesUnread(int16_t status) {
  Raise(ProblemKind::kFillUnread);
  return status;
}

}  // namespace

int16_t FillTFieldHead(DataLoc* dl, uint16_t order, const LaidEntry* entry, uint64_t entryOffset,
                       uint32_t wanted, TField* field) {
  field->Texists = 1;
  field->Ttag = entry->tag;
  field->Ttype = entry->type;
  field->Tlength = static_cast<uint32_t>(entry->length);
  field->Tentryoffset = entryOffset;
  field->Talloc = 0;

  uint16_t size;
  if (int16_t status = KeptTypeSize(dl, field->Ttype, &size); status != 0) {
    Raise(ProblemKind::kFillUnknownType);
    return status;
  }
  // A BigTIFF count past 32 bits: more than any block may hold.
  if (entry->length > UINT32_MAX) return NoBlock();
  // Up to 8 * (2^32 - 1): computed without wrapping, so a huge count cannot
  // pass for a small one.
  uint64_t byteCount = static_cast<uint64_t>(size) * field->Tlength;

  if (byteCount <= sizeof field->Tval) {
    // The first 4 bytes of the value field, also for a count of 0.
    std::memcpy(field->Tval, entry->field, sizeof field->Tval);
    return 0;
  }
  if (LayoutOf(dl).ValuesInField(byteCount)) {
    // 5 to 8 bytes in a BigTIFF entry's own field: all of them are at hand,
    // and kept in a block as values read from elsewhere are.
    const MMHandle handle = MMAlloc(byteCount);
    if (handle == nullptr) return NoBlock();
    std::memcpy(MMLock(handle), entry->field, byteCount);
    std::memcpy(field->Tval, entry->field, sizeof field->Tval);
    field->Thandle = handle;
    field->Talloc = 1;
    return 0;
  }

  // The value field holds the position of the values.
  if (wanted < field->Tlength) {
    // The values after the first `wanted` are not kept, so no block is made
    // for them: the request is judged as MMAlloc would judge it, and their
    // reading as GtHugeData would end, without copying them.
    if (MMRefuses(byteCount)) return NoBlock();
    if (int16_t status = CheckHugeData(dl, order, entry->offset, field->Tlength, field->Ttype); status != 0) {
      return ValuesUnread(status);
    }
    field->Tlength = wanted;
    byteCount = static_cast<uint64_t>(size) * wanted;
    if (byteCount <= sizeof field->Tval) {
      // So few values are kept inline, as a field of that count would be.
      std::memset(field->Tval, 0, sizeof field->Tval);
      if (wanted == 0) return 0;
      if (int16_t status = GtHugeData(dl, order, entry->offset, wanted, field->Ttype, field->Tval); status != 0) {
        return ValuesUnread(status);
      }
      return 0;
    }
  }

  const MMHandle handle = MMAlloc(byteCount);
  if (handle == nullptr) return NoBlock();
  unsigned char* values = MMLock(handle);
  if (int16_t status = GtHugeData(dl, order, entry->offset, field->Tlength, field->Ttype, values);
      status != 0) {
    MMFree(handle);
    return ValuesUnread(status);
  }
  std::memcpy(field->Tval, values, sizeof field->Tval);
  field->Thandle = handle;
  field->Talloc = 1;
  return 0;
}
