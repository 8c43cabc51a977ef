#include "info/tiff_info_reader.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/entry_layout.h"
#include "common/field_types.h"
#include "common/limits.h"
#include "common/problems.h"
#include "common/status_text.h"
#include "common/tiff_tags.h"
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

bool IsResolution(uint16_t tag) { return tag == tags::kXResolution || tag == tags::kYResolution; }

// What the reading itself looks at of a kept field's values: its slot's
// Tval after conversion, which holds at most two values (two SHORTs).
constexpr uint32_t kFirstValues = 2;

// The kept fields that were filed from their first values only, by slot in
// the order of kKeptTags, with the entry to read all of them from.
struct UnreadValues {
  std::array<bool, kKeptTagCount> pending{};
  std::array<LaidEntry, kKeptTagCount> entries{};
};

// NicefyTField for a field that holds the first values of a field of
// `count` values: the slot gets the whole field but its block.
int16_t FileField(TField* field, uint32_t count, TiffInfo* info) {
  const KeptTag* kept = FindKeptTag(field->Ttag);
  if (kept == nullptr) {
    ReleaseFieldBlock(field);  // nothing reads an unkept field again
    return 0;
  }
  if (int16_t status = TypeConvertFirst(field, count, kept->keptType); status != 0) {
    ReleaseFieldBlock(field);
    return status;
  }
  if (field->Tlength != count) {
    // Tval holds what the slot shows; the block comes when all are read.
    ReleaseFieldBlock(field);
    field->Tlength = count;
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

// Reads all the values of each field that stayed filed from its first
// values, converts them as those were, and gives the block to the slot.
// Tval stays as filed: it may hold the fallback resolution. Returns 0, or
// the status of a read the system failed, after which nothing more is read.
int16_t ReadFiledValues(DataLoc* dl, uint16_t order, TiffInfo* info, const UnreadValues& unread) {
  for (size_t i = 0; i < kKeptTagCount; ++i) {
    if (!unread.pending[i]) continue;
    const KeptTag& kept = kKeptTags[i];
    TField& slot = info->*kept.slot;
    TField whole{};
    // Filing checked that these values can be read and held, so only a
    // read the system fails, a heap that refuses a block or a file changed
    // since make this fail; the field then counts as missing.
    if (int16_t status = FillTField(dl, order, &unread.entries[i], slot.Tentryoffset, &whole); status != 0) {
      Raise(ProblemKind::kInfoFill);
      ResetSlot(info, kept);
      if (dl->dlFile->ReadFailed()) return status;  // the rest cannot be trusted
      continue;
    }
    if (TypeConvert(&whole, kept.keptType) != 0 || whole.Talloc != 1) {
      Raise(ProblemKind::kInfoFile);
      ReleaseFieldBlock(&whole);
      ResetSlot(info, kept);
      continue;
    }
    slot.Thandle = whole.Thandle;
    slot.Talloc = 1;
  }
  return 0;
}

// A count or position of `width` bytes (2, 4 or 8) at pos, as the layout
// lays them out.
int16_t ReadLaidNumber(DataLoc* dl, uint16_t order, uint64_t pos, uint32_t width, uint64_t* number) {
  if (width == 8) return GtData(dl, order, pos, 1, LONG8, number);
  if (width == 4) {
    uint32_t value;
    const int16_t status = GtData(dl, order, pos, 1, LONG, &value);
    *number = value;
    return status;
  }
  uint16_t value;
  const int16_t status = GtData(dl, order, pos, 1, SHORT, &value);
  *number = value;
  return status;
}

// Entries that the file can hold from its header on, and a directory's
// worth more (limits.h).
uint64_t EntriesWithin(const PageCache& file, const EntryLayout& layout) {
  const uint64_t afterHeader = file.Size() > TiffStart ? file.Size() - TiffStart : 0;
  return afterHeader / layout.entryBytes + limits::kEntriesBeyondTheFile;
}

}  // namespace

int16_t NicefyTField(TField* field, TiffInfo* info) { return FileField(field, field->Tlength, info); }

int16_t GtTiffInfo(DataLoc* dl, TiffInfo* info) {
  InitTiffInfo(info);

  TiffHdr hdr;
  if (int16_t status = GtTiffHdr(dl, &hdr); status != 0) {
    Raise(ProblemKind::kInfoHeader);
    return status;
  }
  info->ByteOrder = hdr.ByteOrder;
  if (hdr.Version != (dl->dlBigTiff ? kBigTiffVersion : kTiffVersion)) {
    Raise(ProblemKind::kInfoVersion);
    return kStatusImpossible;
  }
  info->Version = hdr.Version;
  const uint16_t order = info->ByteOrder;
  const EntryLayout& layout = LayoutOf(dl);
  uint64_t firstIfd = hdr.IfdOffset;
  if (dl->dlBigTiff) {
    BigTiffHdr big;
    if (int16_t status = GtBigTiffHdr(dl, order, &big); status != 0) {
      Raise(ProblemKind::kInfoHeader);
      return status;
    }
    firstIfd = big.ifdOffset;
  }

  // An offset of 0 is used as it is: the count is then the byte-order mark
  // (and, in a BigTIFF file, the rest of the header).
  uint64_t entryCount;
  if (int16_t status = ReadLaidNumber(dl, order, firstIfd, layout.countBytes, &entryCount); status != 0) {
    Raise(ProblemKind::kInfoCount);
    return status;
  }
  // A BigTIFF count can claim billions of entries; those past what the file
  // holds, and a directory's worth beyond it (as the walk allows), all fail
  // alike, so no more are tried. A classic count never reaches the bound.
  entryCount = std::min(entryCount, EntriesWithin(*dl->dlFile, layout));

  // Each entry becomes a field and each kept one is filed, but values that
  // lie outside their entries are only checked here, and of a kept field
  // only the first are read: a directory may name one large array in every
  // entry. All the values of the fields filed last are read after the
  // directory, once each.
  uint64_t pos = layout.FirstEntry64(firstIfd);
  UnreadValues unread;
  for (uint64_t index = 0; index < entryCount; ++index, pos += layout.entryBytes) {
    LaidEntry entry;
    if (int16_t status = GtLaidEntry(dl, order, pos, &entry); status != 0) {
      Raise(ProblemKind::kInfoEntry);
      if (dl->dlFile->ReadFailed()) return status;  // the rest cannot be trusted
      continue;
    }
    // With every type known to the dump (--full), an entry of a type the
    // fields are not kept in (an ICC profile, a DOUBLE) is simply not
    // looked at here; a BigTIFF file's LONG8 offsets and counts are.
    const bool keptType = (entry.type >= BYTE && entry.type <= RATIONAL) || (dl->dlBigTiff && entry.type == LONG8);
    if (dl->dlFull && !keptType) continue;
    const KeptTag* kept = FindKeptTag(entry.tag);
    TField field{};
    if (int16_t status = FillTFieldHead(dl, order, &entry, pos, kept == nullptr ? 0 : kFirstValues, &field);
        status != 0) {
      Raise(ProblemKind::kInfoFill);
      if (dl->dlFile->ReadFailed()) return status;
      continue;
    }
    const bool firstOnly = field.Tlength != entry.length;
    if (FileField(&field, static_cast<uint32_t>(entry.length), info) != 0) {
      Raise(ProblemKind::kInfoFile);
      continue;
    }
    if (kept != nullptr) {
      const auto slot = static_cast<size_t>(kept - kKeptTags);
      unread.pending[slot] = firstOnly;
      unread.entries[slot] = entry;
    }
  }
  if (int16_t status = ReadFiledValues(dl, order, info, unread); status != 0) return status;

  uint64_t nextIfd;
  if (ReadLaidNumber(dl, order, pos, layout.nextBytes, &nextIfd) != 0) {
    Raise(ProblemKind::kInfoNextOffset);
    return kStatusBadNextIfd;
  }
  // The next directory's count is not used: the read only shows that the
  // offset leads somewhere in the file. An offset of 0 reads the mark.
  uint64_t nextCount;
  if (ReadLaidNumber(dl, order, nextIfd, layout.countBytes, &nextCount) != 0) {
    Raise(ProblemKind::kInfoNext);
    return kStatusBadNextIfd;
  }
  return CheckTiff(info);
}
