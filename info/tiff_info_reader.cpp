#include "info/tiff_info_reader.h"

#include <cmath>

#include "common/output.h"
#include "common/status_text.h"
#include "common/tiff_types.h"
#include "info/check_tiff.h"
#include "info/type_convert.h"

namespace {

constexpr int16_t kTiffVersion = 42;
// Resolution assumed when a file gives none that can be used.
constexpr float kFallbackResolution = 300.0f;

const KeptTag* FindKeptTag(uint16_t tag) {
  for (const KeptTag& kept : kKeptTags) {
    if (kept.tag == tag) return &kept;
  }
  return nullptr;
}

bool IsResolution(uint16_t tag) { return tag == 282 || tag == 283; }

}  // namespace

int16_t NicefyTField(TField* field, TiffInfo* info) {
  const KeptTag* kept = FindKeptTag(field->Ttag);
  if (kept == nullptr) {
    ReleaseFieldBlock(field);  // nothing reads an unkept field again
    return 0;
  }
  if (int16_t status = TypeConvert(field, kept->keptType); status != 0) {
    ReleaseFieldBlock(field);
    return status;
  }
  TField& slot = info->*kept->slot;
  ReleaseFieldBlock(&slot);  // a later entry with the same tag wins
  field->Texists = 1;
  slot = *field;
  // The slot owns the block now.
  field->Talloc = 0;
  field->Thandle = nullptr;

  if (IsResolution(slot.Ttag)) {
    const float resolution = FloatValue(slot);
    if (resolution == 0.0f || std::isnan(resolution)) SetFloatValue(&slot, kFallbackResolution);
  }
  return 0;
}

int16_t GtTiffInfo(DataLoc* dl, TiffInfo* info) {
  Output& out = Out();
  InitTiffInfo(info);

  TiffHdr hdr;
  if (int16_t status = GtTiffHdr(dl, &hdr); status != 0) {
    out.Text("GtTiffInfo(): can't read header.\n");
    return status;
  }
  info->ByteOrder = hdr.ByteOrder;
  if (hdr.Version != kTiffVersion) {
    out.Text("GtTiffInfo: wrong version\n");
    return kStatusImpossible;
  }
  info->Version = hdr.Version;
  const uint16_t order = info->ByteOrder;

  // An offset of 0 is used as it is: the count is then the byte-order mark.
  uint16_t entryCount;
  if (int16_t status = GtData(dl, order, hdr.IfdOffset, 1, SHORT, &entryCount); status != 0) {
    out.Text("GtTiffInfo: can't read # of dir entries\n");
    return status;
  }

  uint32_t pos = hdr.IfdOffset + 2;
  TField scratch{};
  for (uint16_t index = 0; index < entryCount; ++index, pos += kTiffEntrySize) {
    TiffEntry entry;
    if (int16_t status = GtTiffEntry(dl, order, pos, &entry); status != 0) {
      out.Text("GtTiffInfo: can't read entry.\n");
      if (dl->dlFile->ReadFailed()) return status;  // the rest cannot be trusted
      continue;
    }
    // With every type known to the dump (--full), an entry of a type the
    // fields are not kept in (an ICC profile, a DOUBLE) is simply not
    // looked at here.
    if (dl->dlAllTypes && (entry.type < BYTE || entry.type > RATIONAL)) continue;
    if (int16_t status = FillTField(dl, order, &entry, pos, &scratch); status != 0) {
      out.Text("GtTiffInfo: FillTField\n");
      if (dl->dlFile->ReadFailed()) return status;
      continue;
    }
    if (NicefyTField(&scratch, info) != 0) out.Text("GtTiffInfo: NicefyTField\n");
  }

  uint32_t nextIfd;
  if (GtData(dl, order, pos, 1, LONG, &nextIfd) != 0) {
    out.Text("GtTiffInfo: can't read next-IFD-offset\n");
    return kStatusBadNextIfd;
  }
  // The next directory's count is not used: the read only shows that the
  // offset leads somewhere in the file. An offset of 0 reads the mark.
  uint16_t nextCount;
  if (GtData(dl, order, nextIfd, 1, SHORT, &nextCount) != 0) {
    out.Text("GtTiffInfo: can't read next IFD\n");
    return kStatusBadNextIfd;
  }
  return CheckTiff(info);
}
