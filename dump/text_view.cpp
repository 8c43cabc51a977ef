/*
 * Prints each record the walk hands over as text lines through Out(). An entry gives a line with
 * its position, tag, a 20-column name, type, count and the raw field in hex. It is followed either
 * by a value line from PrintValueLine or by the replacement line FormatInstead builds. End and
 * problem lines are formatted into a kProblemLineBytes buffer or handed to shared printers.
 * OnWalkEnd skips an end flagged chainEnd, so such an end is printed only through OnChainEnd.
 */
#include "dump/text_view.h"

#include <cstring>

#include "common/output.h"
#include "common/tiff_types.h"
#include "common/byte_swap.h"
#include "common/field_types.h"
#include "common/walk_lines.h"
#include "dump/shown_values.h"
#include "dump/tag_names.h"

namespace {

// "%-20.20s": left-justified in 20 columns, cut after 20 characters.
void PutNameColumn(Output& out, const char* name) {
  // strnlen stops at 20, so a longer name is cut there and a shorter one is padded with blanks:
  // "PhotometricInterp" has 17 characters and gets 3.
  const size_t length = strnlen(name, 20);
  out.Text(std::string_view(name, length));
  for (size_t i = length; i < 20; ++i) out.Char(' ');
}

void PutAsciiValue(Output& out, const unsigned char* values, uint16_t count) {
  // Like "%.*s": stops early at a zero byte.
  const size_t length = strnlen(reinterpret_cast<const char*>(values), count);
  out.FileText(std::string_view(reinterpret_cast<const char*>(values), length));
}

}  // namespace

void PrintValueLine(uint16_t type, const unsigned char* values, uint16_t count, bool full, uint64_t leftOut) {
  Output& out = Out();
  // BYTE is always shown as bytes; UNDEFINED is only in --full mode, and otherwise goes to
  // ForEachShownValue like the numeric types.
  if (type == BYTE || (full && type == UNDEFINED)) {
    if (full) {
      // Each byte on its own, marked as hexadecimal: 0x01 0x2a 0xff.
      for (uint16_t i = 0; i < count; ++i) {
        out.Text("0x");
        out.Hex(values[i], 2);
        out.Char(' ');
      }
    } else {
      out.FileBytesHex(values, count);
    }
  } else if (type == ASCII) {
    if (count == 0) return;  // not even a line end
    PutAsciiValue(out, values, count);
    // Separates the text from the "(n values left out)" note written below.
    if (full && leftOut > 0) out.Char(' ');
  } else if (!ForEachShownValue(type, full, values, count, [&out](const ShownValue& value) {
               // Each number followed by a blank, a rational's two as well.
               switch (value.form) {
                 case ShownValue::Form::kUnsigned: out.Unsigned(value.unsignedValue); break;
                 case ShownValue::Form::kSigned: out.Signed(value.signedValue); break;
                 case ShownValue::Form::kReal: out.Text(value.real); break;
               }
               out.Char(' ');
             })) {
    // Returns without the '\n' below, because kCannotShow already carries its line end, as
    // FormatInstead copies it as a whole line.
    out.Text(walk_lines::kCannotShow);  // type 6 and FLOAT have sizes but no printed form
    return;
  }
  // --full says where a list was cut short; the default mode never has.
  if (full && leftOut > 0) {
    out.Char('(');
    out.Unsigned(leftOut);
    out.Text(leftOut == 1 ? " value left out)" : " values left out)");
  }
  out.Char('\n');
}

size_t FormatInstead(const EntryRecord& entry, char* line) {
  // FormatLine takes the numbers in the order of the format's conversions, so numbers + 1 hands
  // the %llu line valuesAt alone.
  const uint64_t numbers[] = {entry.type, entry.valuesAt};
  switch (entry.shown) {
    case ShownValues::kNoForm:
      std::memcpy(line, walk_lines::kCannotShow.data(), walk_lines::kCannotShow.size());
      return walk_lines::kCannotShow.size();
    case ShownValues::kUnknownType: return FormatLine("values of type %u cannot be shown\n", numbers, line);
    case ShownValues::kOutside: return FormatLine("values at %llu lie outside the file\n", numbers + 1, line);
    // kValues and any other case give 0, and OnEntry then prints nothing more for the entry.
    default: return 0;
  }
}

void TextView::OnFile(std::string_view name) {
  Output& out = Out();
  out.Text("FILE: ");
  out.Text(name);
  out.Char('\n');
}

void TextView::OnOpenFailure(std::string_view line) { Out().Text(line); }

void TextView::OnSearch(const HeaderRecord& header) {
  Output& out = Out();
  out.Printf("TiffStart=%lu\n", static_cast<unsigned long>(header.tiffStart));
  out.Printf("ByteOrder=%x\n", static_cast<unsigned>(header.searchWord));
}

void TextView::OnHeader(const HeaderRecord& header) {
  Output& out = Out();
  out.Printf("%6lu  ByteOrder = %s\n", 0ul, header.byteOrder == INTELTIFF ? "INTELTIFF" : "MOTOROLATIFF");
  out.Printf("%6lu  Version = %d\n", 2ul, static_cast<int>(header.version));
}

void TextView::OnFirstIfd(const HeaderRecord& header) {
  Output& out = Out();
  if (header.bigTiff) {
    // BigTIFF's header holds the offset size at 4 and a 64-bit first IFD offset at 8; the classic
    // header holds a 32-bit offset at 4.
    out.Printf("%6lu  OffsetSize = %u\n", 4ul, static_cast<unsigned>(header.offsetSize));
    out.Printf("%6lu  IfdOffset = %llu\n", 8ul, static_cast<unsigned long long>(header.firstIfd));
  } else {
    out.Printf("%6lu  IfdOffset = %lu\n", 4ul, static_cast<unsigned long>(header.firstIfd));
  }
}

void TextView::OnChain(const ChainRecord& chain) { PrintChainStart(chain, Out()); }

void TextView::OnDirectory(const DirectoryRecord& directory) { PrintDirectoryStart(directory, Out()); }

void TextView::OnEntry(const EntryRecord& entry) {
  Output& out = Out();
  out.UnsignedPadded(entry.pos, 6);
  out.Text("  tag=");
  out.UnsignedPadded(entry.tag, 5);
  out.Text(" [");
  PutNameColumn(out, EntryName(entry.tag, entry.kind, entry.full));
  out.Text("] type=");
  out.Unsigned(entry.type);
  out.Text(" length=");
  out.Unsigned(entry.count);
  out.Text(" val=0x");
  // The raw field's bytes as a little-endian number, whatever the file's
  // order: 8 digits for a classic field, 16 for a BigTIFF one.
  const uint64_t rawNumber = LittleEndianNumber(entry.field, entry.fieldBytes);
  // Two digits a byte: a 4-byte classic field shows 8 digits, an 8-byte BigTIFF field 16.
  out.Hex(rawNumber, 2 * entry.fieldBytes);
  out.Char('\n');
  if (entry.shown == ShownValues::kValues) {
    // leftOut is what the walk did not hand over: a count of 300 with 100 shown gives 200.
    PrintValueLine(entry.type, entry.values, entry.shownCount, entry.full, entry.count - entry.shownCount);
  } else if (char line[kProblemLineBytes]; const size_t length = FormatInstead(entry, line)) {
    out.Text(std::string_view(line, length));
  }
}

void TextView::OnNext(const NextRecord& next) {
  Output& out = Out();
  out.UnsignedPadded(next.pos, 6);
  out.Text("  next ifd at ");
  out.Unsigned(next.offset);
  out.Char('\n');
}

namespace {

void PrintEnd(const EndRecord& end) {
  char line[kProblemLineBytes];
  Out().Text(std::string_view(line, FormatEnd(end, line)));
}

}  // namespace

void TextView::OnChainEnd(const EndRecord& end) { PrintEnd(end); }

void TextView::OnWalkEnd(const EndRecord& end) {
  // An end flagged chainEnd is left to OnChainEnd.
  if (!end.chainEnd) PrintEnd(end);
}

void TextView::OnProblem(const Problem& problem) { PrintProblem(problem, Out()); }

void TextView::OnCheckStart() { Out().Text("\n\n"); }
