#pragma once
// ifdprobe's reader for the walk (common/structure_walk.h): every read goes
// through the located reads of common/located_reads.h, so a read that
// fails raises the problems it always printed, and the values of an entry
// are read as the dump has always read them (at most 100 bytes' worth).

#include <cstdint>

#include "common/entry_layout.h"
#include "common/located_reads.h"
#include "common/structure_model.h"

class ProbeReader {
 public:
  ProbeReader(DataLoc* dl, uint16_t order) : dl_(dl), order_(order) {}

  const EntryLayout& Layout() const { return LayoutOf(dl_); }
  bool Full() const { return dl_->dlFull; }
  bool BigTiff() const { return dl_->dlBigTiff; }
  uint64_t FileSize() const { return dl_->dlFile->Size(); }
  bool ReadFailed() const { return dl_->dlFile->ReadFailed(); }

  bool ReadNumber(uint64_t at, uint32_t bytes, uint64_t* value);
  bool ReadEntry(uint64_t pos, LaidEntry* entry) { return GtLaidEntry(dl_, order_, pos, entry) == 0; }
  bool ReadField(uint64_t pos, const LaidEntry& entry, EntryRecord* record);
  bool ReadValues(EntryRecord* record);
  bool ReadPositions(uint64_t at, uint16_t width, uint32_t k, uint64_t* positions);
  bool ReadArray(uint64_t at, uint16_t type, uint64_t* value);
  bool ReadValuesAt(uint64_t at, uint16_t type, uint32_t n, unsigned char* values) {
    return GtData(dl_, order_, at, static_cast<uint16_t>(n), type, values) == 0;
  }

 private:
  DataLoc* dl_;
  uint16_t order_;
};
