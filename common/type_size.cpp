#include "common/type_size.h"

#include "common/field_types.h"
#include "common/problems.h"
#include "common/status_text.h"
#include "common/tiff_types.h"

int16_t GtTiffSizeof(uint16_t n, uint16_t* size) {
  // The five types of the default modes are sized as the whole table sizes
  // them; two codes are the default modes' own: 6, an unnamed 16-bit type
  // read like SHORT, and the internal FLOAT.
  if (FieldType type; n >= BYTE && n <= RATIONAL && LookUpFieldType(n, false, &type)) {
    *size = type.size;
    return 0;
  }
  if (n == 6 || n == FLOAT) {
    *size = n == 6 ? 2 : 4;
    return 0;
  }
  // The code prints as a signed 16-bit number: 0xFFFF shows as -1.
  Raise(ProblemKind::kSizeRefused, n);
  *size = 1;
  return kStatusImpossible;
}
