#pragma once
#include <cstdint>

// Stores in *name the name of a tag for the dump, or "(no string avail)".
void TagName(uint16_t tag, const char** name);

// The name an entry shows: in the default mode from the 43 names, with
// --full (full) from the table, in the numbering of its directory's kind.
#include "common/sub_directories.h"
#include "dump/tag_table.h"
const char* EntryName(uint16_t tag, DirectoryKind kind, bool full);

// The numbering of a kind of directory's tags.
TagSpace SpaceOf(DirectoryKind kind);
