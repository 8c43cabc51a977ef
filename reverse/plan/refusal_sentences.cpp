/*
 * Gives the plain sentence that explains each refusal reason. The reasons where ifdprobe's walk
 * ends reuse that walk's own sentences from walk_lines, so both programs explain them in the same
 * words.
 */
#include "reverse/plan/refusal_sentences.h"

#include "common/walk_lines.h"

namespace flip {

std::string_view PlainSentence(RefusalReason reason) {
  switch (reason) {
    // kNone has no sentence of its own and falls through to the empty view.
    case RefusalReason::kNone: break;
    case RefusalReason::kRunTooLarge: return "the values of one entry take more bytes than a conversion reverses at once";
    case RefusalReason::kOutsideFile:
      return "part of the file's structure (a directory, an entry, or values an entry points to) lies outside the file";
    case RefusalReason::kOverlap:
      return "two parts of the file's structure lie over the same bytes, so reversing one would undo the other";
    case RefusalReason::kTypeNotConverted:
      return "an entry has a type other than BYTE, ASCII, SHORT, LONG and RATIONAL, which alone this mode converts";
    // The ends ifdprobe's walk explains in the same words.
    case RefusalReason::kNoMark: return walk_lines::kNoMarkMeans;
    case RefusalReason::kNoHeader: return walk_lines::kNoHeaderMeans;
    case RefusalReason::kCutDirectory: return walk_lines::kCutDirectoryMeans;
    case RefusalReason::kTooManyEntries: return walk_lines::kTooManyEntriesMeans;
  }
  // This is also reached by a value that matches no case.
  return {};
}

}  // namespace flip
