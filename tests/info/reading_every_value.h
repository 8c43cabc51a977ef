#pragma once
// The first-directory reader in its plainest form: every entry's values are
// read and converted in full at the entry (FillTField, then NicefyTField),
// however often the directory names the same bytes. GtTiffInfo reads only
// what it looks at and the values of the fields filed last; it must print,
// return and file exactly what this does.

#include <cstdint>

#include "common/located_reads.h"
#include "common/output.h"
#include "common/tiff_types.h"
#include "info/check_tiff.h"
#include "info/field_records.h"
#include "info/tiff_info_reader.h"

namespace testing_tiff {

inline int16_t GtTiffInfoReadingEveryValue(DataLoc* dl, TiffInfo* info) {
  Output& out = Out();
  InitTiffInfo(info);
  TiffHdr hdr;
  if (int16_t status = GtTiffHdr(dl, &hdr); status != 0) {
    out.Text("GtTiffInfo(): can't read header.\n");
    return status;
  }
  info->ByteOrder = hdr.ByteOrder;
  if (hdr.Version != 42) {
    out.Text("GtTiffInfo: wrong version\n");
    return 1;
  }
  info->Version = hdr.Version;
  const uint16_t order = info->ByteOrder;
  uint16_t entryCount;
  if (int16_t status = GtData(dl, order, hdr.IfdOffset, 1, SHORT, &entryCount); status != 0) {
    out.Text("GtTiffInfo: can't read # of dir entries\n");
    return status;
  }
  uint32_t pos = hdr.IfdOffset + 2;
  TField scratch{};
  for (uint16_t index = 0; index < entryCount; ++index, pos += 12) {
    TiffEntry entry;
    if (int16_t status = GtTiffEntry(dl, order, pos, &entry); status != 0) {
      out.Text("GtTiffInfo: can't read entry.\n");
      if (dl->dlFile->ReadFailed()) return status;
      continue;
    }
    if (dl->dlFull && (entry.type < BYTE || entry.type > RATIONAL)) continue;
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
    return 25;
  }
  uint16_t nextCount;
  if (GtData(dl, order, nextIfd, 1, SHORT, &nextCount) != 0) {
    out.Text("GtTiffInfo: can't read next IFD\n");
    return 25;
  }
  return CheckTiff(info);
}

}  // namespace testing_tiff
