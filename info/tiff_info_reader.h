#pragma once
// The second reading of the first directory: every entry becomes a field,
// the kept ones are converted and filed, and the result is validated.

#include <cstdint>

#include "common/located_reads.h"
#include "info/field_records.h"

// Sets info up, fills it from the header and the first directory, and
// returns the status of the step that ended the reading early (the header,
// a version other than 42, the entry count, or 25 for a next-directory
// offset that cannot be followed), else that of CheckTiff. Whatever it
// returns, info is set up and may hold blocks: release them with FreeTiffInfo.
int16_t GtTiffInfo(DataLoc* dl, TiffInfo* info);

// Converts a field of a kept tag to the slot's type and files it there,
// replacing the slot's earlier contents. Returns 0 when filed or when the
// tag is not kept, else the status of the conversion (the slot unchanged).
// Afterwards the field owns no block: it moved to the slot or was released.
int16_t NicefyTField(TField* field, TiffInfo* info);
