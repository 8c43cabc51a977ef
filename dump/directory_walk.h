#pragma once
// The first phase's walk: the chain of directories from the header, each
// printed entry by entry, and with every type known (--full) also the
// directories that hang off it: Exif, GPS, Interoperability and SubIFDs,
// each with the chain that follows it.

#include <cstdint>

#include "common/located_reads.h"

// Walks and prints from firstIfd, through directories of dl's layout
// (classic or BigTIFF). Returns true for the walk's normal ends,
// after which the first directory is read again.
bool DumpDirectories(DataLoc* dl, uint16_t order, uint64_t firstIfd);
