#pragma once
#include <cstdint>

#include "common/located_reads.h"
#include "dump/tag_table.h"

// Prints one directory entry (its line and, below it, at most 100 bytes'
// worth of its values). entry is the record GtLaidEntry read at pos; the
// value field is shown as wide as dl's layout makes it. With
// every type known (dl->dlAllTypes), the name comes from the directory's
// tag space, every TIFF 6.0 type is shown, and a type still unknown gets a
// line saying so instead of ending the dump.
int16_t dumpentry(DataLoc* dl, uint16_t order, uint64_t pos, const LaidEntry* entry,
                  TagSpace space = TagSpace::kImage);

// Prints the value line of `count` values of `type` held in host order in
// values (at most 100 bytes); allTypes as for dumpentry.
void PrintValueLine(uint16_t type, const unsigned char* values, uint16_t count, bool allTypes = false);
