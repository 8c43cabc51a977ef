#include "common/type_size.h"

#include "common/problems.h"
#include "common/status_text.h"
#include "common/tiff_types.h"

int16_t GtTiffSizeof(uint16_t n, uint16_t* size) {
  switch (n) {
    case BYTE:
    case ASCII:
      *size = 1;
      return 0;
    case SHORT:
    case 6:  // an unnamed 16-bit type, read like SHORT
      *size = 2;
      return 0;
    case LONG:
    case FLOAT:
      *size = 4;
      return 0;
    case RATIONAL:
      *size = 8;
      return 0;
    default:
      // The code prints as a signed 16-bit number: 0xFFFF shows as -1.
      Raise(ProblemKind::kSizeRefused, n);
      *size = 1;
      return kStatusImpossible;
  }
}
