#include "reverse/plan/reversal.h"

#include "common/entry_layout.h"
#include "common/field_types.h"
#include "common/tiff_tags.h"
#include "common/limits.h"
#include "common/tiff_types.h"
#include "common/output.h"
#include "reverse/plan/read_layer.h"

namespace flip {
namespace {

// The values of an entry of any TIFF 6.0 type, in units of the type's order.
Status RevValues(uint64_t valuesAt, const LaidEntry& entry, FieldType type, FlipFile* file) {
  if (type.unitBytes == 1 || IsByteStream(entry.tag)) return kStatusOk;
  const uint16_t kind = RunOfWidth(type.unitBytes);
  // A count too large to multiply is no run the file can hold: RevInFile
  // refuses it as it refuses any run past the end.
  const uint64_t units = type.size / type.unitBytes;
  const uint64_t count = entry.length > UINT64_MAX / units ? UINT64_MAX : entry.length * units;
  if (Status status = RevInFile(kind, valuesAt, count, file); status != kStatusOk) {
    // The default types keep the lines they have without --full.
    switch (entry.type) {
      case SHORT: Out().Text("error reversing SHORT values\n"); break;
      case LONG: Out().Text("error reversing LONG values\n"); break;
      case RATIONAL: Out().Text("error reversing RATIONAL values\n"); break;
      default: Out().Printf("error reversing values of type %u\n", static_cast<unsigned>(entry.type)); break;
    }
    return status;
  }
  return kStatusOk;
}

}  // namespace

bool IsByteStream(uint16_t tag) { return tag == tags::kIptc; }

Status RevInFile(uint16_t kind, uint64_t pos, uint64_t count, FlipFile* file) {
  if (count == 0) return kStatusOk;
  const unsigned width = kind == kRunShorts ? 2 : kind == kRunLongs ? 4 : 8;
  // A classic count is at most twice a 32-bit number; a BigTIFF one may
  // not be multiplied at all, and then no file holds the run.
  const bool tooMany = count > UINT64_MAX / width;
  const uint64_t bytes = tooMany ? UINT64_MAX : count * width;
  if (!file->full && bytes > limits::kMaxRunBytes) {
    Out().Text("RevInFile: too large\n");
    file->Refuse(RefusalReason::kRunTooLarge);
    return kStatusFailed;
  }
  // The run must lie wholly within the file; its bytes themselves are read
  // only when the conversion is written.
  const uint64_t at = Absolute(pos);
  if (tooMany || !file->reader.Holds(at, bytes)) {
    Out().Text("RevInFile: fread error\n");
    file->Refuse(RefusalReason::kOutsideFile);
    return kStatusFailed;
  }
  if (!file->pending.Add(at, count, width)) {
    Out().Text("RevInFile: overlap\n");
    file->Refuse(RefusalReason::kOverlap);
    return kStatusFailed;
  }
  return kStatusOk;
}

Status RevEntry(const EntryLayout& layout, uint64_t pos, const LaidEntry& entry, FlipFile* file) {
  if (Status status = RevInFile(kRunShorts, pos, 2, file); status != kStatusOk) {
    Out().Text("RevEntry: tag,type\n");
    return status;
  }
  if (Status status = RevInFile(RunOfWidth(layout.LengthBytes()), After(layout, pos, layout.lengthAt), 1, file);
      status != kStatusOk) {
    Out().Text("RevEntry: length\n");
    return status;
  }
  uint16_t size;
  uint64_t total;
  FieldType fieldType{};
  if (file->full) {
    // A writer's padding, all zeros: no values, nothing more to convert.
    if (entry.tag == 0 && entry.type == 0 && entry.length == 0) return kStatusOk;
    if (!LookUpFieldType(entry.type, IsBigTiff(layout), &fieldType)) return kStatusOrderUnknown;
    size = fieldType.size;
    total = entry.length > UINT64_MAX / size ? UINT64_MAX : uint64_t{size} * entry.length;
  } else {
    if (GtTiffSizeof(entry.type, &size) != kStatusOk) {
      Out().Text("RevEntry: GtTiffSizeof error\n");
      file->Refuse(RefusalReason::kTypeNotConverted);
      return kStatusFailed;
    }
    // The field's meaning is decided by a 32-bit product, as the reads decide it.
    total = static_cast<uint32_t>(entry.length * size);
  }
  uint64_t valuesAt = After(layout, pos, layout.fieldAt);
  if (!layout.ValuesInField(total)) {
    if (Status status = RevInFile(RunOfWidth(layout.fieldBytes), valuesAt, 1, file); status != kStatusOk) {
      Out().Text("RevEntry: pointer\n");
      return status;
    }
    valuesAt = entry.offset;
  }

  if (file->full) return RevValues(valuesAt, entry, fieldType, file);

  uint16_t kind;
  uint64_t count = entry.length;
  const char* failure;
  switch (entry.type) {
    case SHORT:
      kind = kRunShorts;
      failure = "error reversing SHORT values\n";
      break;
    case LONG:
      kind = kRunLongs;
      failure = "error reversing LONG values\n";
      break;
    case RATIONAL:
      kind = kRunLongs;
      count *= 2;  // numerator and denominator, each reversed on its own
      failure = "error reversing RATIONAL values\n";
      break;
    default:  // BYTE and ASCII have no byte order
      return kStatusOk;
  }
  if (IsByteStream(entry.tag)) return kStatusOk;
  if (Status status = RevInFile(kind, valuesAt, count, file); status != kStatusOk) {
    Out().Text(failure);
    return status;
  }
  return kStatusOk;
}

}  // namespace flip
