/*
 * Turns the walk's ends, chain starts and directory starts into the lines both programs print, and
 * names the kinds of regions. FormatEnd copies a fixed line where an end carries no number and
 * builds the rest through FormatLine, which takes the record's two numbers in order.
 */
#include "common/structure_model.h"

#include <cstring>

#include "common/walk_lines.h"

size_t FormatEnd(const EndRecord& end, char* line) {
  std::string_view fixed;
  switch (end.kind) {
    case EndKind::kIfdAtZero: fixed = walk_lines::kIfdAtZero; break;
    // FormatLine skips the l's, so %llu is an unsigned conversion of numbers[0].
    case EndKind::kVisitedBefore: return FormatLine("ifd at %llu visited before. quit.\n", end.numbers, line);
    case EndKind::kCannotReadCount: fixed = walk_lines::kCannotReadCount; break;
    case EndKind::kNoEntries: fixed = walk_lines::kNoEntries; break;
    case EndKind::kTooManyEntries: fixed = walk_lines::kTooManyEntries; break;
    case EndKind::kCannotReadEntry: fixed = walk_lines::kCannotReadEntry; break;
    case EndKind::kDumpentryError: fixed = walk_lines::kDumpentryError; break;
    // The width 6 pads on the left: a next position read at 42 shows as "    42".
    case EndKind::kCannotReadNext: return FormatLine("%6llu  can't read location of the next ifd\n", end.numbers, line);
    case EndKind::kNoMark: fixed = walk_lines::kNoMark; break;
    case EndKind::kNoHeader: fixed = walk_lines::kNoHeader; break;
    case EndKind::kNotBigTiff:
      return FormatLine("not a BigTIFF header: offset size %u, reserved %u\n", end.numbers, line);
    case EndKind::kPositionsUnread:
      return FormatLine("can't read the positions given by tag %u in the ifd at %llu\n", end.numbers, line);
  }
  // Reached only by the kinds that set fixed; a kind with numbers has returned above.
  std::memcpy(line, fixed.data(), fixed.size());
  return fixed.size();
}

void PrintChainStart(const ChainRecord& chain, Output& out) {
  // The chain from the header has no start line of its own.
  if (chain.kind == DirectoryKind::kChain) return;
  out.Printf("\n%s at %llu, from tag %u in the ifd at %llu\n", KindName(chain.kind),
             static_cast<unsigned long long>(chain.at), static_cast<unsigned>(chain.tag),
             static_cast<unsigned long long>(chain.holder));
}

void PrintDirectoryStart(const DirectoryRecord& directory, Output& out) {
  out.Char('\n');
  out.UnsignedPadded(directory.offset, 6);
  out.Text("  Entries = ");
  if (directory.bigTiff) {
    out.Unsigned(directory.entryCount);
  } else {
    // A classic count is shown as a signed 16-bit number: a count of 40000 prints as -25536.
    out.Signed(static_cast<int16_t>(directory.entryCount));
  }
  out.Char('\n');
}

std::string_view RegionKindName(RegionKind kind) {
  switch (kind) {
    case RegionKind::kPrefix: return "prefix";
    case RegionKind::kHeader: return "header";
    case RegionKind::kDirectory: return "directory";
    case RegionKind::kValues: return "values";
    case RegionKind::kImage: return "image data";
  }
  // Reached only by a value outside the enum's kinds.
  return "";
}
