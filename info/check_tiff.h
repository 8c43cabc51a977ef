#pragma once
#include <cstdint>

#include "info/field_records.h"

// Checks the first directory against the supported subset of TIFF: prints a
// numbered warning for each recommendation not followed and returns 0, or
// stops at the first unmet requirement with its line and status. Lowers a
// RowsPerStrip value above the image length to that length, in the record.
int16_t CheckTiff(TiffInfo* info);
