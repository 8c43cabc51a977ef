#pragma once
#include <cstdint>

// Element size of a type code: 1 for BYTE and ASCII, 2 for SHORT and type 6,
// 4 for LONG and FLOAT, 8 for RATIONAL. Any other code prints a line,
// stores 1 and returns 1.
int16_t GtTiffSizeof(uint16_t n, uint16_t* size);
