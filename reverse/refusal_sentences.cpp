#include "reverse/refusal_sentences.h"

namespace flip {
namespace {

struct Sentence {
  std::string_view line;  // the end of a line (a position may come before it)
  std::string_view plain;
};

// Each terse line that leaves a file unchanged, beside what it means.
constexpr Sentence kSentences[] = {
    {"RevInFile: too large", "the values of one entry take more bytes than a conversion reverses at once"},
    {"RevInFile: fread error",
     "part of the file's structure (a directory, an entry, or values an entry points to) lies outside the file"},
    {"RevInFile: overlap",
     "two parts of the file's structure lie over the same bytes, so reversing one would undo the other"},
    {"RevEntry: GtTiffSizeof error", "an entry has a type other than BYTE, ASCII, SHORT, LONG and RATIONAL, which alone this mode converts"},
    {"can't find ByteOrder", "no TIFF header was found: the file does not look like a TIFF file"},
    {"can't read header", "the file ends inside its TIFF header"},
    {"can't read entry", "a directory runs past the end of the file"},
    {"can't read location of the next ifd", "a directory runs past the end of the file"},
    {"more entries than the file can hold. quit.", "its directories claim more entries than the file can hold"},
};

// The starts of the other lines a trail of failure holds, which the line
// explained may come after or before. A failed read says nothing of its
// own: the line after it says what was being read.
constexpr std::string_view kTrailLines[] = {"GtTiffSizeof: n=", "GtData: ", "RevEntry: ", "RevInFile: ",
                                            "error reversing ", "can't reverse "};

const Sentence* Known(std::string_view line) {
  for (const Sentence& sentence : kSentences) {
    const size_t at = line.size() - sentence.line.size();
    if (line.ends_with(sentence.line) && (at == 0 || line[at - 1] == ' ')) return &sentence;
  }
  return nullptr;
}

}  // namespace

std::string_view PlainSentence(std::string_view fileLines) {
  // A trail is printed innermost first: its first known line tells most.
  // Any other line (a directory shown, a chain that ended normally, a line
  // that is plain already) ends the trail before it.
  const Sentence* found = nullptr;
  while (!fileLines.empty()) {
    const size_t end = fileLines.find('\n');
    const std::string_view line = fileLines.substr(0, end);
    const Sentence* known = Known(line);
    bool inTrail = known != nullptr;
    for (const std::string_view start : kTrailLines) inTrail = inTrail || line.starts_with(start);
    if (!inTrail) {
      found = nullptr;
    } else if (found == nullptr) {
      found = known;
    }
    if (end == std::string_view::npos) break;
    fileLines.remove_prefix(end + 1);
  }
  return found == nullptr ? std::string_view() : found->plain;
}

}  // namespace flip
