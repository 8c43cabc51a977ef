#pragma once
#include <cstdint>

#include "common/located_reads.h"

// Prints one directory entry (its line and, below it, at most 100 bytes'
// worth of its values). entry is the record GtTiffEntry read at pos.
int16_t dumpentry(DataLoc* dl, uint16_t order, uint32_t pos, TiffEntry* entry);

// Prints the value line of `count` values of `type` held in host order in
// values (at most 100 bytes).
void PrintValueLine(uint16_t type, const unsigned char* values, uint16_t count);
