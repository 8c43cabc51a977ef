#include "reverse/reversal.h"

#include "common/entry_layout.h"
#include "common/limits.h"
#include "common/tiff_types.h"
#include "common/output.h"
#include "reverse/read_layer.h"

namespace flip {

int16_t RevInFile(uint16_t kind, uint32_t pos, uint64_t count, FlipFile* file) {
  if (count == 0) return 0;
  const unsigned width = kind == kRunShorts ? 2 : 4;
  // count is at most twice a 32-bit number, so this cannot overflow.
  const uint64_t bytes = count * width;
  if (bytes > limits::kMaxRunBytes) {
    Out().Text("RevInFile: too large\n");
    return -1;
  }
  // The run must lie wholly within the file; its bytes themselves are read
  // only when the conversion is written.
  const uint64_t at = Absolute(pos);
  if (!file->reader.Holds(at, bytes)) {
    Out().Text("RevInFile: fread error\n");
    return -1;
  }
  if (!file->pending.Add(at, count, width)) {
    Out().Text("RevInFile: overlap\n");
    return -1;
  }
  return 0;
}

int16_t RevEntry(uint32_t pos, const TiffEntry* entry, FlipFile* file) {
  if (int16_t status = RevInFile(kRunShorts, pos, 2, file); status != 0) {
    Out().Text("RevEntry: tag,type\n");
    return status;
  }
  if (int16_t status = RevInFile(kRunLongs, kClassicLayout.LengthPos(pos), 1, file); status != 0) {
    Out().Text("RevEntry: length\n");
    return status;
  }
  uint16_t size;
  if (GtTiffSizeof(entry->type, &size) != 0) {
    Out().Text("RevEntry: GtTiffSizeof error\n");
    return -1;
  }
  uint32_t valuesAt = kClassicLayout.FieldPos(pos);
  // The field's meaning is decided by a 32-bit product, as the reads decide it.
  if (!kClassicLayout.ValuesInField(static_cast<uint32_t>(entry->length * size))) {
    if (int16_t status = RevInFile(kRunLongs, kClassicLayout.FieldPos(pos), 1, file); status != 0) {
      Out().Text("RevEntry: pointer\n");
      return status;
    }
    valuesAt = entry->val;
  }

  uint16_t kind;
  uint64_t count = entry->length;
  const char* failure;
  switch (entry->type) {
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
      return 0;
  }
  if (int16_t status = RevInFile(kind, valuesAt, count, file); status != 0) {
    Out().Text(failure);
    return status;
  }
  return 0;
}

}  // namespace flip
