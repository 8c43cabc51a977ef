/*
 * Reads the values of the TIFF structure through the DataLoc's page cache at positions relative to
 * the header. GtData and GtNumbers read runs of typed values, and GtTiffHdr builds the header from
 * two GtData calls. GtEntry reads one directory entry of either layout, splitting the read when a
 * classic entry's positions wrap round 32 bits. FlipReader's ReadField copies an entry that
 * GtEntry has read into a record, without reading its values. Each failed read raises a problem or
 * prints a line, then returns kStatusFailed.
 */
#include "reverse/plan/read_layer.h"

#include <cstring>

#include "common/byte_swap.h"
#include "common/entry_layout.h"
#include "common/field_types.h"
#include "common/output.h"
#include "common/problems.h"

namespace flip {

// A RATIONAL takes 8 bytes: two LONGs, the numerator and then the denominator.
Status GtTiffSizeof(uint16_t type, uint16_t* size) {
  switch (type) {
    case BYTE:
    case ASCII: *size = 1; return kStatusOk;
    case SHORT: *size = 2; return kStatusOk;
    case LONG: *size = 4; return kStatusOk;
    case RATIONAL: *size = 8; return kStatusOk;
    default: *size = 1; return kStatusFailed;
  }
}

Status GtData(const DataLoc* dl, uint32_t pos, uint16_t count, uint16_t dtype, void* dst) {
  // With zero values nothing is read and dst is left untouched; this happens before the type is
  // checked, so an unknown type with count 0 still succeeds.
  if (count == 0) return kStatusOk;
  uint16_t size;
  if (Status status = GtTiffSizeof(dtype, &size); status != kStatusOk) {
    Raise(ProblemKind::kGtDataBadType);
    return status;
  }
  // count is at most 65535 and size at most 8, so the product fits in 32 bits; for example, 3
  // RATIONALs come to 24 bytes.
  const uint32_t bytes = static_cast<uint32_t>(count) * size;
  if (dl->dlWhere == INTABLE) {
    Out().Text("GtData: INTABLE not implemented here.\n");
    return kStatusFailed;
  }
  if (dl->dlWhere != INFILE) {
    Out().Text("GtData: bad dlWhere\n");
    return kStatusFailed;
  }
  // Absolute turns the header-relative pos into a file offset, and a read that stops at the end of
  // the file comes back short.
  if (dl->dlFile->ReadAt(Absolute(pos), dst, bytes) != bytes) {
    Raise(ProblemKind::kGtDataShort);
    return kStatusFailed;
  }
  if (dl->dlOrder == MOTOROLATIFF) {
    // A RATIONAL's numerator and denominator are each reversed in place.
    ReverseUnits(dst, bytes, dtype == SHORT ? 2 : dtype == LONG || dtype == RATIONAL ? 4 : 1);
  }
  return kStatusOk;
}

Status GtTiffHdr(const DataLoc* dl, TiffHdr* hdr) {
  uint16_t words[2];
  // The byte-order mark and the version are the two SHORTs at positions 0 and 2, and the first
  // IFD's offset is the LONG at position 4.
  if (Status status = GtData(dl, 0, 2, SHORT, words); status != kStatusOk) return status;
  hdr->ByteOrder = words[0];
  hdr->Version = static_cast<int16_t>(words[1]);
  return GtData(dl, 4, 1, LONG, &hdr->IfdOffset);
}

Status GtNumbers(const DataLoc* dl, uint64_t pos, uint32_t n, unsigned width, uint64_t* dst) {
  unsigned char raw[kMaxNumbers * 8];
  const size_t bytes = size_t{n} * width;
  // n is checked before anything is read, so asking for more than kMaxNumbers fails as a short
  // read and never writes past raw.
  if (n > kMaxNumbers || dl->dlFile->ReadAt(Absolute(pos), raw, bytes) != bytes) {
    Raise(ProblemKind::kGtDataShort);
    return kStatusFailed;
  }
  // Each value is decoded at its own width from the file's byte order.
  for (uint32_t i = 0; i < n; ++i) dst[i] = ValueAt(raw + size_t{i} * width, width, dl->dlOrder);
  return kStatusOk;
}

Status GtEntry(const DataLoc* dl, const EntryLayout& layout, uint64_t pos, LaidEntry* entry) {
  // 20 bytes hold the longest entry, a BigTIFF one (tag 2, type 2, count 8, field 8).
  unsigned char raw[20];
  // A classic entry is read in one piece only when pos + entryBytes stays within 32 bits; for
  // example, a 12-byte entry at 0xFFFFFFF8 takes the split path.
  if (IsBigTiff(layout) || pos <= UINT32_MAX - layout.entryBytes) {
    // The whole entry in one read.
    if (dl->dlFile->ReadAt(Absolute(pos), raw, layout.entryBytes) != layout.entryBytes) {
      Raise(ProblemKind::kGtDataShort);
      return kStatusFailed;
    }
    entry->tag = static_cast<uint16_t>(ValueAt(raw, 2, dl->dlOrder));
    entry->type = static_cast<uint16_t>(ValueAt(raw + 2, 2, dl->dlOrder));
  } else {
    // A classic entry whose positions wrap round 32 bits within it: its
    // tag and type, then its count and value field, where they lie.
    uint64_t words[2];
    // Here raw's first lengthAt bytes stay unset; only the count and the field are decoded from
    // raw below.
    if (Status status = GtNumbers(dl, pos, 2, 2, words); status != kStatusOk) return status;
    entry->tag = static_cast<uint16_t>(words[0]);
    entry->type = static_cast<uint16_t>(words[1]);
    const size_t rest = layout.entryBytes - layout.lengthAt;
    // After wraps pos + lengthAt in 32 bits, so this read takes the count and field from just past
    // the header.
    if (dl->dlFile->ReadAt(Absolute(After(layout, pos, layout.lengthAt)), raw + layout.lengthAt, rest) != rest) {
      Raise(ProblemKind::kGtDataShort);
      return kStatusFailed;
    }
  }
  entry->length = ValueAt(raw + layout.lengthAt, layout.LengthBytes(), dl->dlOrder);
  // offset is the field read as a number in the file's order, kept even when the field holds the
  // values themselves.
  entry->offset = ValueAt(raw + layout.fieldAt, layout.fieldBytes, dl->dlOrder);
  // The field is zeroed first, so any bytes past fieldBytes are defined.
  std::memset(entry->field, 0, sizeof entry->field);
  std::memcpy(entry->field, raw + layout.fieldAt, layout.fieldBytes);
  // Values of a known type that fit in the field are turned into host
  // order, each in its units (a RATIONAL's two halves apart).
  if (FieldType type; LookUpFieldType(entry->type, IsBigTiff(layout), &type) &&
                      entry->length <= layout.fieldBytes / type.size) {
    // Worked example: in a classic 4-byte field, counts 0 to 2 of SHORT fit; with one SHORT, bytes
    // is 2 and the last 2 bytes are zeroed. A count of 0 zeroes the whole field.
    const size_t bytes = static_cast<size_t>(entry->length) * type.size;
    std::memset(entry->field + bytes, 0, sizeof entry->field - bytes);
    // Reversal happens only when the file's order differs from the host's.
    if ((dl->dlOrder == MOTOROLATIFF) != (std::endian::native == std::endian::big)) {
      ReverseUnits(entry->field, bytes, type.unitBytes);
    }
  }
  return kStatusOk;
}

// This always succeeds. valuesAt is the field read as a number, even when the values lie in the
// field.
bool FlipReader::ReadField(uint64_t pos, const LaidEntry& entry, EntryRecord* record) const {
  record->pos = pos;
  record->tag = entry.tag;
  record->type = entry.type;
  record->count = entry.length;
  std::memset(record->field, 0, sizeof record->field);  // not kept: the plan takes `read`
  record->fieldBytes = static_cast<uint8_t>(layout_.fieldBytes);
  record->full = full_;
  record->valueSize = 0;  // not looked up: the plan's reversal does that
  record->valuesInField = false;
  record->valuesAt = entry.offset;
  record->shown = ShownValues::kUnread;  // nothing is shown
  record->shownCount = 0;
  return true;
}

}  // namespace flip
