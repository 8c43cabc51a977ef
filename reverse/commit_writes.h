#pragma once
// Writes a finished conversion: the new byte-order mark and every recorded
// reversal, in file order and in few large writes. The original bytes of
// every recorded value are kept, so that when a write fails the bytes
// already written can be put back.

#include <cstdint>

#include "reverse/reversal.h"

namespace flip {

enum class CommitResult {
  kWritten,    // the file is converted
  kPutBack,    // a write failed; the file is as it was
  kNotPutBack  // a write failed and so did putting the original bytes back
};

// `markAt` is the absolute offset of the header, where `newMark` goes.
CommitResult CommitReversals(FlipFile* file, uint64_t markAt, uint16_t newMark);

}  // namespace flip
