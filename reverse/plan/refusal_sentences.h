#pragma once
// Why a plan refused a file, as a named reason recorded where the refusal
// happens, and what each reason means for the user, in one plain sentence
// for standard error. Standard output keeps its terse lines (routine names
// and codes, innermost first), which scripts read; the sentence comes from
// the reason, never from those lines.

#include <cstdint>
#include <string_view>

namespace flip {

// The refusals whose terse lines name only routines and codes. A refusal
// that says what it means already ("can't convert: ...") has no reason
// here, and neither has a converted file.
enum class RefusalReason : uint8_t {
  kNone,
  kRunTooLarge,        // the values of one entry are more than the default mode reverses at once
  kOutsideFile,        // a run of values to reverse lies past the end of the file
  kOverlap,            // a run of values lies over another run recorded before
  kTypeNotConverted,   // an entry's type is none of the default mode's five
  kNoMark,             // no byte-order mark was found
  kNoHeader,           // the file ends inside the header
  kCutDirectory,       // a directory's entries or next position lie past the end
  kTooManyEntries,     // the directories claim more entries than the file holds
};

// The first reason of a run is the one it refused for: the lines a refusal
// prints after its first come from the routines around it.
inline void KeepFirstReason(RefusalReason* kept, RefusalReason reason) {
  if (*kept == RefusalReason::kNone) *kept = reason;
}

// The sentence for a reason, without a line end; empty for kNone.
std::string_view PlainSentence(RefusalReason reason);

}  // namespace flip
