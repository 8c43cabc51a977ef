#pragma once
// Heap blocks for field values that do not fit in a record's 4 inline bytes.
// A handle is the block's address; the null handle means no block.

#include <cstdint>

#include "common/limits.h"

using MMHandle = void*;

// True when MMAlloc refuses a request for its size alone (above
// limits::kMaxBlockBytes), whatever the heap could give: a reader that only
// checks values can tell this without asking.
inline bool MMRefuses(uint64_t bytes) { return bytes > limits::kMaxBlockBytes; }

// A zero-filled block of exactly `bytes` bytes, or the null handle when
// MMRefuses the request or the heap refuses it.
MMHandle MMAlloc(uint64_t bytes);

// The address of the block's first byte.
unsigned char* MMLock(MMHandle handle);

// Releases a block; the null handle is ignored.
void MMFree(MMHandle handle);

// MMAlloc and MMLock in one step. Stores the handle (null on failure) and,
// on success only, the address. Returns 0, or 2 after printing its line.
int16_t GetItLockIt(uint32_t bytes, MMHandle* handle, unsigned char** address);
