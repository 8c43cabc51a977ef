#include "common/located_reads.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/byte_swap.h"
#include "common/entry_layout.h"
#include "common/field_types.h"
#include "common/limits.h"
#include "common/problems.h"
#include "common/status_text.h"
#include "common/type_size.h"

namespace {

// The detail of a failed read: its status as an unsigned 16-bit number,
// the position and the bytes asked for.
void RaiseReadDetail(int16_t err, uint64_t pos, uint16_t bytesToRead) {
  Raise(ProblemKind::kReadDetail, static_cast<uint16_t>(err), pos, bytesToRead);
}

constexpr uint32_t kChunkBytes = limits::kReadChunkBytes;

// True when a read by GtData at pos is sure to succeed without being made:
// VRead succeeds when the seek accepts the position and at least one byte
// lies there, and GtData then fails only for a byte order it does not know.
// A file whose size is not known (0) is never answered this way, nor one
// whose reads the system has failed: a read cut short then fails too.
// Bytes never read cannot report a failure of their own; nobody looks at
// them.
bool KnownReadable(const DataLoc* dl, uint16_t order, uint64_t pos) {
  const uint64_t size = dl->dlFile->Size();
  bool seekable;
  uint64_t absolute;
  if (dl->dlBigTiff) {
    seekable = pos < size;  // then the sum cannot wrap
    absolute = TiffStart + pos;
  } else {
    const uint32_t classic = TiffStart + static_cast<uint32_t>(pos);  // wraps as in VRead
    seekable = static_cast<int32_t>(classic) >= 0 && !(dl->dlFull && TiffStart + uint64_t{pos} > UINT32_MAX);
    absolute = classic;
  }
  return dl->dlWhere == INFILE && (order == INTELTIFF || order == MOTOROLATIFF) && seekable && absolute < size &&
         !dl->dlFile->ReadFailed();
}

// The position `advance` bytes after pos: in 32 bits in a classic file, as
// its positions are formed, in 64 in a BigTIFF one.
uint64_t Advance(const DataLoc* dl, uint64_t pos, uint64_t advance) {
  return dl->dlBigTiff ? pos + advance : static_cast<uint32_t>(pos + advance);
}

}  // namespace

const EntryLayout& LayoutOf(const DataLoc* dl) { return dl->dlBigTiff ? kBigTiffLayout : kClassicLayout; }

int16_t VRead(DataLoc* dl, uint64_t pos, uint16_t BytesToRead, void* dst) {
  if (dl->dlWhere != INFILE) {
    Raise(ProblemKind::kVReadBadWhere);
    return kStatusFailed;
  }
  // In a classic file the absolute position is a 32-bit sum handed to the
  // seek as a signed offset: from 2^31 on it is negative and the seek
  // refuses it. A BigTIFF file's is a 64-bit sum, refused where it would
  // not fit a signed 64-bit offset.
  uint64_t absolute;
  bool refused;
  if (dl->dlBigTiff) {
    absolute = TiffStart + pos;
    refused = pos > static_cast<uint64_t>(INT64_MAX) - TiffStart;
  } else {
    const uint32_t classic = TiffStart + static_cast<uint32_t>(pos);  // wraps modulo 2^32 on purpose
    absolute = classic;
    // --full never reads at a sum that wrapped round to before its position.
    refused = static_cast<int32_t>(classic) < 0 || (dl->dlFull && TiffStart + uint64_t{pos} > UINT32_MAX);
  }
  if (refused) {
    const int16_t seekResult = kStatusFailed;  // what a refused seek returns
    Raise(ProblemKind::kVReadSeek);
    RaiseReadDetail(seekResult, pos, BytesToRead);
    return seekResult;
  }
  const size_t got = dl->dlFile->ReadAt(absolute, dst, BytesToRead);
  // Nothing delivered (also the path of a request for 0 bytes), or less than
  // asked because the system failed the read rather than the file ending.
  if (got == 0 || (got < BytesToRead && dl->dlFile->ReadFailed())) {
    Raise(ProblemKind::kVReadRead);
    RaiseReadDetail(kStatusOk, pos, BytesToRead);  // the seek's result
    return kStatusFailed;
  }
  // Never leave stale memory behind a read the end of the file cut short.
  if (got < BytesToRead) std::memset(static_cast<unsigned char*>(dst) + got, 0, BytesToRead - got);
  return 0;
}

int16_t SizeAndUnit(const DataLoc* dl, uint16_t dtype, uint16_t* size, uint16_t* unit) {
  // The default modes' five types, and with --full every type, as the
  // table sizes them.
  FieldType type;
  if ((dl->dlFull || (dtype >= BYTE && dtype <= RATIONAL)) && LookUpFieldType(dtype, dl->dlBigTiff, &type)) {
    *size = type.size;
    *unit = type.unitBytes;
    return 0;
  }
  if (int16_t status = GtTiffSizeof(dtype, size); status != 0) return status;
  // Type 6 is read like SHORT; FLOAT is taken as read.
  *unit = dtype == 6 ? 2 : 1;
  return 0;
}

int16_t GtData(DataLoc* dl, uint16_t order, uint64_t pos, uint16_t n, uint16_t dtype, void* dst) {
  if (n == 0) return 0;
  uint16_t size, unit;
  if (int16_t status = SizeAndUnit(dl, dtype, &size, &unit); status != 0) {
    Raise(ProblemKind::kGtDataBadType);
    return status;
  }
  const auto byteCount = static_cast<uint16_t>(n * size);  // modulo 65536
  if (int16_t status = VRead(dl, pos, byteCount, dst); status != 0) {
    Raise(ProblemKind::kGtDataVRead);
    RaiseReadDetail(status, pos, byteCount);
    return status;
  }
  if (order == INTELTIFF) return 0;
  if (order != MOTOROLATIFF) {
    Raise(ProblemKind::kGtDataBadOrder, order);
    return kStatusImpossible;
  }
  // A RATIONAL's numerator and denominator are each reversed in place.
  ReverseUnits(dst, byteCount, unit);
  return 0;
}

int16_t GtHugeData(DataLoc* dl, uint16_t order, uint64_t pos, uint32_t n, uint16_t dtype,
                   void* dst) {
  uint16_t size, unit;
  if (int16_t status = SizeAndUnit(dl, dtype, &size, &unit); status != 0) {
    Raise(ProblemKind::kGtHugeDataBadType);
    return status;
  }
  const uint32_t perChunk = kChunkBytes / size;
  auto* out = static_cast<unsigned char*>(dst);
  uint32_t remaining = n;
  while (remaining != 0) {
    const uint32_t k = remaining < perChunk ? remaining : perChunk;
    if (int16_t status = GtData(dl, order, pos, static_cast<uint16_t>(k), dtype, out); status != 0) {
      Raise(ProblemKind::kGtHugeDataGtData);
      return status;
    }
    out += static_cast<size_t>(k) * size;
    pos = Advance(dl, pos, uint64_t{k} * size);
    remaining -= k;
  }
  return 0;
}

int16_t CheckHugeData(DataLoc* dl, uint16_t order, uint64_t pos, uint32_t n, uint16_t dtype) {
  uint16_t size, unit;
  if (int16_t status = SizeAndUnit(dl, dtype, &size, &unit); status != 0) {
    Raise(ProblemKind::kGtHugeDataBadType);
    return status;
  }
  const uint32_t perChunk = kChunkBytes / size;
  std::unique_ptr<unsigned char[]> scratch;  // for the chunks that are read
  uint32_t remaining = n;
  while (remaining != 0) {
    const uint32_t k = remaining < perChunk ? remaining : perChunk;
    if (!KnownReadable(dl, order, pos)) {
      if (!scratch) scratch = std::make_unique_for_overwrite<unsigned char[]>(kChunkBytes);
      if (int16_t status = GtData(dl, order, pos, static_cast<uint16_t>(k), dtype, scratch.get());
          status != 0) {
        Raise(ProblemKind::kGtHugeDataGtData);
        return status;
      }
    }
    pos = Advance(dl, pos, uint64_t{k} * size);  // as in GtHugeData
    remaining -= k;
  }
  return 0;
}

int16_t GtTiffHdr(DataLoc* dl, TiffHdr* hdr) {
  // Either mark reads the same in both orders, so it is read as INTELTIFF.
  if (int16_t status = GtData(dl, INTELTIFF, 0, 1, SHORT, &hdr->ByteOrder); status != 0) {
    Raise(ProblemKind::kGtTiffHdrMark);
    return status;
  }
  if (int16_t status = GtData(dl, hdr->ByteOrder, 2, 1, SHORT, &hdr->Version); status != 0) {
    Raise(ProblemKind::kGtTiffHdrVersion);
    return status;
  }
  if (int16_t status = GtData(dl, hdr->ByteOrder, 4, 1, LONG, &hdr->IfdOffset); status != 0) {
    Raise(ProblemKind::kGtTiffHdrFirst);
    return status;
  }
  return 0;
}

namespace {

// The first four bytes of an entry of either layout: its tag and its type.
template <class Entry>
int16_t GtTagAndType(DataLoc* dl, uint16_t order, uint64_t pos, Entry* entry) {
  uint16_t tagAndType[2];
  if (int16_t status = GtData(dl, order, pos, 2, SHORT, tagAndType); status != 0) {
    Raise(ProblemKind::kGtTiffEntryTagType);
    return status;
  }
  entry->tag = tagAndType[0];
  entry->type = tagAndType[1];
  return 0;
}

// The head of an entry of either layout: its tag and type at pos, its
// count of values and its value field as two numbers of `type` (LONG in a
// classic entry, LONG8 in a BigTIFF one) at lengthPos.
template <class Entry, class Number>
int16_t GtEntryHead(DataLoc* dl, uint16_t order, uint64_t pos, uint64_t lengthPos, uint16_t type, Entry* entry,
                    Number* field) {
  if (int16_t status = GtTagAndType(dl, order, pos, entry); status != 0) return status;
  Number numbers[2];
  if (int16_t status = GtData(dl, order, lengthPos, 2, type, numbers); status != 0) {
    Raise(ProblemKind::kGtTiffEntryField);
    return status;
  }
  entry->length = numbers[0];
  *field = numbers[1];
  return 0;
}

}  // namespace

int16_t GtTiffEntry(DataLoc* dl, uint16_t order, uint32_t pos, TiffEntry* entry) {
  // The value field is read as one LONG, so in a big-endian file its four
  // bytes are reversed as a whole; smaller values are put right below.
  if (int16_t status = GtEntryHead(dl, order, pos, kClassicLayout.LengthPos(pos), LONG, entry, &entry->val);
      status != 0) {
    return status;
  }

  // In a little-endian file the field's bytes are already in host order.
  if (order != MOTOROLATIFF) return 0;

  uint16_t size;
  uint64_t total;
  if (FieldType type; dl->dlFull) {
    // A type not known at all leaves the field as read; the dump says that
    // it cannot show the values.
    if (!LookUpFieldType(entry->type, false, &type)) return 0;
    size = type.size;
    total = uint64_t{size} * entry->length;  // no wrap: a huge count is no small one
  } else {
    if (GtTiffSizeof(entry->type, &size) != 0) {
      Raise(ProblemKind::kGtTiffEntrySize);
      Warning(kStatusBadTiffType);
      return kStatusImpossible;
    }
    total = static_cast<uint32_t>(size * entry->length);  // modulo 2^32
  }
  if (!kClassicLayout.ValuesInField(total)) return 0;  // val is a position, now in host order
  if (size == 2) {
    // Each half then holds one SHORT in host order, the first value first.
    entry->val = (entry->val >> 16) | (entry->val << 16);
  } else if (size == 1) {
    SwapLongs(&entry->val, &entry->val, 4);  // back to the file's byte order
  }
  return 0;
}

int16_t GtBigTiffHdr(DataLoc* dl, uint16_t order, BigTiffHdr* hdr) {
  uint16_t words[2];
  if (int16_t status = GtData(dl, order, 4, 2, SHORT, words); status != 0) {
    Raise(ProblemKind::kGtBigTiffHdrWords);
    return status;
  }
  hdr->offsetSize = words[0];
  hdr->reserved = words[1];
  hdr->ifdOffset = 0;
  if (!IsBigTiff(*hdr)) return 0;
  // Read as one LONG8, which only a BigTIFF reading knows.
  DataLoc wide = *dl;
  wide.dlFull = wide.dlBigTiff = true;
  if (int16_t status = GtData(&wide, order, 8, 1, LONG8, &hdr->ifdOffset); status != 0) {
    Raise(ProblemKind::kGtBigTiffHdrFirst);
    return status;
  }
  return 0;
}

LaidEntry WidenEntry(const TiffEntry& entry) {
  LaidEntry laid{entry.tag, entry.type, entry.length, {}, entry.val};
  std::memcpy(laid.field, &entry.val, sizeof entry.val);
  return laid;
}

int16_t GtLaidEntry(DataLoc* dl, uint16_t order, uint64_t pos, LaidEntry* entry) {
  if (!dl->dlBigTiff) {
    TiffEntry classic;
    // A classic position is a 32-bit number.
    if (int16_t status = GtTiffEntry(dl, order, static_cast<uint32_t>(pos), &classic); status != 0) return status;
    *entry = WidenEntry(classic);
    return 0;
  }
  const EntryLayout& layout = kBigTiffLayout;
  if (int16_t status = GtEntryHead(dl, order, pos, layout.LengthPos64(pos), LONG8, entry, &entry->offset);
      status != 0) {
    return status;
  }
  // The field's bytes as they lie; values that fit are read again from it
  // in their own units, so that each comes out in host order.
  if (int16_t status = VRead(dl, layout.FieldPos64(pos), layout.fieldBytes, entry->field); status != 0) {
    Raise(ProblemKind::kGtTiffEntryField);
    return status;
  }
  FieldType type;
  if (!LookUpFieldType(entry->type, true, &type) || entry->length > layout.fieldBytes / type.size) return 0;
  std::memset(entry->field, 0, sizeof entry->field);
  if (int16_t status = GtData(dl, order, layout.FieldPos64(pos), static_cast<uint16_t>(entry->length), entry->type,
                              entry->field);
      status != 0) {
    Raise(ProblemKind::kGtTiffEntryField);
    return status;
  }
  return 0;
}
