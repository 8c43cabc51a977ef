#pragma once
#include <cstdint>

// Stores in *name the name of a tag for the dump, or "(no string avail)".
void TagName(uint16_t tag, const char** name);
