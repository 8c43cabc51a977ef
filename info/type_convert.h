#pragma once
#include <cstdint>

#include "info/field_records.h"

// Rewrites the field's values as values of toType (SHORT, LONG or FLOAT),
// moving them between Tval and a block as their new size requires. Returns
// 0; 1 for an inconsistent record, an unknown type or a pair of types with
// no rule; 2 when no block can hold the result. A failure leaves the record
// exactly as it was.
int16_t TypeConvert(TField* field, uint16_t toType);
