#include "dump/probe_reader.h"

#include <algorithm>
#include <cstring>

#include "common/field_types.h"
#include "common/limits.h"
#include "common/problems.h"
#include "common/type_size.h"

namespace {

// True when all `count` values of `size` bytes at pos lie in the file, and
// their end is a position the file's layout can give (below 2^32 in a
// classic file, 2^64 in a BigTIFF one). A file of unknown size is taken to
// hold them; its reads say otherwise.
bool ValuesInFile(const DataLoc* dl, uint64_t pos, uint64_t count, uint16_t size) {
  const uint64_t positionEnd = dl->dlBigTiff ? UINT64_MAX : uint64_t{UINT32_MAX} + 1;
  if (count > positionEnd / size || pos > positionEnd - count * size) return false;
  if (!dl->dlFile->SizeKnown()) return true;
  const uint64_t fileSize = dl->dlFile->Size();
  return fileSize >= TiffStart && pos + count * size <= fileSize - TiffStart;
}

}  // namespace

bool ProbeReader::ReadNumber(uint64_t at, uint32_t bytes, uint64_t* value) {
  if (bytes == 8) return GtData(dl_, order_, at, 1, LONG8, value) == 0;
  if (bytes == 4) {
    uint32_t narrow;
    if (GtData(dl_, order_, at, 1, LONG, &narrow) != 0) return false;
    *value = narrow;
    return true;
  }
  uint16_t narrow;
  if (GtData(dl_, order_, at, 1, SHORT, &narrow) != 0) return false;
  *value = narrow;
  return true;
}

bool ProbeReader::ReadField(uint64_t pos, const LaidEntry& entry, EntryRecord* record) {
  const EntryLayout& layout = Layout();
  record->pos = pos;
  record->tag = entry.tag;
  record->type = entry.type;
  record->count = entry.length;
  record->fieldBytes = static_cast<uint8_t>(layout.fieldBytes);
  record->full = dl_->dlFull;
  record->valueSize = 0;
  record->valuesInField = false;
  record->valuesAt = entry.offset;
  record->shown = ShownValues::kUnread;
  record->shownCount = 0;
  std::memset(record->field, 0, sizeof record->field);
  if (VRead(dl_, layout.FieldPos64(pos), static_cast<uint16_t>(layout.fieldBytes), record->field) != 0) {
    Raise(ProblemKind::kDumpVRead);
    return false;
  }
  return true;
}

bool ProbeReader::ReadValues(EntryRecord* record) {
  const EntryLayout& layout = Layout();
  uint16_t size;
  if (FieldType type; dl_->dlFull) {
    // An unknown type is no fault of the file's structure: the walk goes on.
    if (!LookUpFieldType(record->type, dl_->dlBigTiff, &type)) {
      record->shown = ShownValues::kUnknownType;
      return true;
    }
    size = type.size;
    record->valuesInField = record->count <= layout.fieldBytes / size;  // no product that could wrap
  } else {
    if (GtTiffSizeof(record->type, &size) != 0) {
      Raise(ProblemKind::kDumpSize);
      return false;
    }
    // Same rule as GtTiffEntry: the byte count taken modulo 2^32.
    record->valuesInField = layout.ValuesInField(static_cast<uint32_t>(record->count * size));
  }
  record->valueSize = size;
  if (record->valuesInField) record->valuesAt = layout.FieldPos64(record->pos);
  // Values that do not all lie in the file are not read at all under
  // --full, nor values whose position plus length passes what a position
  // can say: the entry is shown with a note, and the walk goes on.
  if (dl_->dlFull && !record->valuesInField && !ValuesInFile(dl_, record->valuesAt, record->count, size)) {
    record->shown = ShownValues::kOutside;
    return true;
  }
  // Never more values than fit in the buffer, whatever count the entry claims.
  const auto cap = static_cast<uint16_t>(limits::kValueBytesShown / size);
  const auto count = static_cast<uint16_t>(std::min<uint64_t>(record->count, cap));
  if (GtData(dl_, order_, record->valuesAt, count, record->type, record->values) != 0) {
    Raise(ProblemKind::kDumpGtData);
    return false;
  }
  record->shownCount = count;
  // Type 6 and FLOAT have a size but no printed form without --full.
  const bool printable = dl_->dlFull || record->type <= RATIONAL;
  record->shown = printable ? ShownValues::kValues : ShownValues::kNoForm;
  return true;
}

bool ProbeReader::ReadPositions(uint64_t at, uint16_t width, uint32_t k, uint64_t* positions) {
  if (width == 8) return GtData(dl_, order_, at, static_cast<uint16_t>(k), LONG8, positions) == 0;
  uint32_t narrow[limits::kPositionsPerRead];
  if (GtData(dl_, order_, at, static_cast<uint16_t>(k), LONG, narrow) != 0) return false;
  std::copy(narrow, narrow + k, positions);
  return true;
}

bool ProbeReader::ReadArray(uint64_t at, uint16_t type, uint64_t* value) {
  if (type == LONG8) return GtData(dl_, order_, at, 1, LONG8, value) == 0;
  return ReadNumber(at, type == SHORT ? 2 : 4, value);
}
