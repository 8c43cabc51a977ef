#pragma once
#include <cstdint>

#include "info/field_records.h"

// Rewrites the field's values as values of toType (SHORT, LONG or FLOAT),
// moving them between Tval and a block as their new size requires. Returns
// 0; 1 for an inconsistent record, an unknown type or a pair of types with
// no rule; 2 when no block can hold the result. A failure leaves the record
// exactly as it was.
int16_t TypeConvert(TField* field, uint16_t toType);

// TypeConvert for `head`, a field that holds the first values of a field of
// `count` values (FillTFieldHead). It prints the lines and returns the
// status that converting the whole field would, and converts the values at
// hand: the first 4 bytes of the result, Tval, are the whole field's. A
// block for the whole result that MMAlloc would refuse fails as it would.
// With `count` equal to the head's Tlength this is TypeConvert.
int16_t TypeConvertFirst(TField* head, uint32_t count, uint16_t toType);
