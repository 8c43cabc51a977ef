#pragma once
// What a refusal means for the user, in one plain sentence for standard
// error. Standard output keeps its terse lines (routine names and codes,
// innermost first), which scripts read; the sentence is chosen from them by
// one table, so that the walk that prints them needs to know nothing of it.

#include <string>
#include <string_view>

namespace flip {

// The sentence for the first line of `fileLines` (what one file's run
// printed on standard output) that the table knows, without a line end;
// empty when none is known: a line that is plain already, or a file that
// was converted.
std::string_view PlainSentence(std::string_view fileLines);

}  // namespace flip
