/*
 * Defines the shared header offset, zero until a header search sets it.
 */
#include "common/tiff_records.h"

uint32_t TiffStart = 0;
