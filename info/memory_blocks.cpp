#include "info/memory_blocks.h"

#include <new>

#include "common/problems.h"
#include "common/status_text.h"

MMHandle MMAlloc(uint64_t bytes) {
  // A count read from a file can ask for anything; refusing large requests
  // here keeps memory bounded whatever the file claims.
  if (MMRefuses(bytes)) return nullptr;
  return new (std::nothrow) unsigned char[static_cast<size_t>(bytes)]();
}

unsigned char* MMLock(MMHandle handle) { return static_cast<unsigned char*>(handle); }

void MMFree(MMHandle handle) { delete[] static_cast<unsigned char*>(handle); }

int16_t GetItLockIt(uint32_t bytes, MMHandle* handle, unsigned char** address) {
  *handle = MMAlloc(bytes);
  if (*handle == nullptr) {
    Raise(ProblemKind::kBlockRefused);
    return kStatusNoMemory;
  }
  *address = MMLock(*handle);
  return 0;
}
