#include "dump/dump_entry.h"

#include <charconv>
#include <cstring>

#include "common/entry_layout.h"
#include "common/field_types.h"
#include "common/limits.h"
#include "common/output.h"
#include "common/type_size.h"
#include "common/walk_lines.h"
#include "dump/tag_names.h"

namespace {

constexpr uint16_t kValueBufferBytes = limits::kValueBytesShown;

template <typename T>
T Load(const unsigned char* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
uint32_t LoadLong(const unsigned char* at) { return Load<uint32_t>(at); }

// Floating-point values in the shortest decimal form that reads back to the
// same bits; NaN and the infinities spelled out.
template <typename T>
void PutReal(Output& out, T value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.Text(std::string_view(text, static_cast<size_t>(result.ptr - text)));
}

// The value lines of the types only the --full dump shows, each value
// followed by a blank like the default types' numbers. False for a type
// that has none.
bool PutTiff6Values(Output& out, uint16_t type, const unsigned char* values, uint16_t count) {
  if (type == UNDEFINED) {  // like BYTE: no blanks
    out.FileBytesHex(values, count);
    return true;
  }
  for (uint16_t i = 0; i < count; ++i) {
    switch (type) {
      case SBYTE: out.Signed(static_cast<int8_t>(values[i])); break;
      case SSHORT: out.Signed(Load<int16_t>(values + 2 * i)); break;
      case SLONG: out.Signed(Load<int32_t>(values + 4 * i)); break;
      case SRATIONAL:
        out.Signed(Load<int32_t>(values + 8 * i));
        out.Char(' ');
        out.Signed(Load<int32_t>(values + 8 * i + 4));
        break;
      case TIFF_FLOAT: PutReal(out, Load<float>(values + 4 * i)); break;
      case DOUBLE: PutReal(out, Load<double>(values + 8 * i)); break;
      case IFD: out.Unsigned(LoadLong(values + 4 * i)); break;
      case LONG8: case IFD8: out.Unsigned(Load<uint64_t>(values + 8 * i)); break;
      case SLONG8: out.Signed(Load<int64_t>(values + 8 * i)); break;
      default: return false;
    }
    out.Char(' ');
  }
  return true;
}

// "%-20.20s": left-justified in 20 columns, cut after 20 characters.
void PutNameColumn(Output& out, const char* name) {
  const size_t length = strnlen(name, 20);
  out.Text(std::string_view(name, length));
  for (size_t i = length; i < 20; ++i) out.Char(' ');
}

void PutAsciiValue(Output& out, const unsigned char* values, uint16_t count) {
  // Like "%.*s": stops early at a zero byte.
  const size_t length = strnlen(reinterpret_cast<const char*>(values), count);
  out.FileText(std::string_view(reinterpret_cast<const char*>(values), length));
}

// True when all `count` values of `size` bytes at pos lie in the file, and
// their end is a position the file's layout can give (below 2^32 in a
// classic file, 2^64 in a BigTIFF one). A file of unknown size is taken to
// hold them; its reads say otherwise.
bool ValuesInFile(const DataLoc* dl, uint64_t pos, uint64_t count, uint16_t size) {
  const uint64_t positionEnd = dl->dlBigTiff ? UINT64_MAX : uint64_t{UINT32_MAX} + 1;
  if (count > positionEnd / size || pos > positionEnd - count * size) return false;
  if (!dl->dlFile->SizeKnown()) return true;
  const uint64_t fileSize = dl->dlFile->Size();
  return fileSize >= TiffStart && pos + count * size <= fileSize - TiffStart;
}

}  // namespace

void PrintValueLine(uint16_t type, const unsigned char* values, uint16_t count, bool allTypes) {
  Output& out = Out();
  if (allTypes && type >= SBYTE && PutTiff6Values(out, type, values, count)) {
    out.Char('\n');
    return;
  }
  switch (type) {
    case BYTE:
      out.FileBytesHex(values, count);
      break;
    case ASCII:
      if (count == 0) return;  // not even a line end
      PutAsciiValue(out, values, count);
      break;
    case SHORT:
      for (uint16_t i = 0; i < count; ++i) {
        uint16_t v;
        std::memcpy(&v, values + 2 * i, 2);
        out.Unsigned(v);
        out.Char(' ');
      }
      break;
    case LONG:
      for (uint16_t i = 0; i < count; ++i) {
        out.Unsigned(LoadLong(values + 4 * i));
        out.Char(' ');
      }
      break;
    case RATIONAL:
      for (uint16_t i = 0; i < count; ++i) {
        out.Unsigned(LoadLong(values + 8 * i));
        out.Char(' ');
        out.Unsigned(LoadLong(values + 8 * i + 4));
        out.Char(' ');
      }
      break;
    default:  // type 6 and FLOAT have sizes but no printed form
      out.Text(walk_lines::kCannotShow);
      return;
  }
  out.Char('\n');
}

int16_t dumpentry(DataLoc* dl, uint16_t order, uint64_t pos, const LaidEntry* entry, TagSpace space) {
  Output& out = Out();
  const EntryLayout& layout = LayoutOf(dl);
  unsigned char rawField[8];
  if (int16_t status = VRead(dl, layout.FieldPos64(pos), static_cast<uint16_t>(layout.fieldBytes), rawField);
      status != 0) {
    out.Text("dumpentry: VRead error\n");
    return status;
  }
  const bool allTypes = dl->dlAllTypes;
  const char* name;
  if (!allTypes) {
    TagName(entry->tag, &name);
  } else if (name = FullTagName(entry->tag, space); name == nullptr) {
    name = "(no string avail)";
  }

  out.UnsignedPadded(pos, 6);
  out.Text("  tag=");
  out.UnsignedPadded(entry->tag, 5);
  out.Text(" [");
  PutNameColumn(out, name);
  out.Text("] type=");
  out.Unsigned(entry->type);
  out.Text(" length=");
  out.Unsigned(entry->length);
  out.Text(" val=0x");
  // The raw field's bytes as a little-endian number, whatever the file's
  // order: 8 digits for a classic field, 16 for a BigTIFF one.
  uint64_t rawNumber = 0;
  for (uint32_t i = 0; i < layout.fieldBytes; ++i) rawNumber |= uint64_t{rawField[i]} << (8 * i);
  out.Hex(rawNumber, static_cast<int>(2 * layout.fieldBytes));
  out.Char('\n');

  uint16_t size;
  bool inField;
  if (FieldType type; allTypes) {
    // An unknown type is no fault of the file's structure: the dump goes on.
    if (!LookUpFieldType(entry->type, dl->dlBigTiff, &type)) {
      out.Printf("values of type %u cannot be shown\n", static_cast<unsigned>(entry->type));
      return 0;
    }
    size = type.size;
    inField = entry->length <= layout.fieldBytes / size;  // no product that could wrap
    // Values that do not all lie in the file are not read at all, nor
    // values whose position plus length passes what a position can say:
    // the entry is shown with a note, and the dump goes on.
    if (!inField && !ValuesInFile(dl, entry->offset, entry->length, size)) {
      out.Printf("values at %llu lie outside the file\n", static_cast<unsigned long long>(entry->offset));
      return 0;
    }
  } else {
    if (int16_t status = GtTiffSizeof(entry->type, &size); status != 0) {
      out.Text("dumpentry: GtTiffSizeof error\n");
      return status;
    }
    // Same rule as GtTiffEntry: the byte count taken modulo 2^32.
    inField = layout.ValuesInField(static_cast<uint32_t>(entry->length * size));
  }
  // Never more values than fit in the buffer, whatever count the entry claims.
  const uint16_t cap = static_cast<uint16_t>(kValueBufferBytes / size);
  const uint16_t count = entry->length < cap ? static_cast<uint16_t>(entry->length) : cap;
  const uint64_t valuePos = inField ? layout.FieldPos64(pos) : entry->offset;

  unsigned char values[kValueBufferBytes];
  if (int16_t status = GtData(dl, order, valuePos, count, entry->type, values); status != 0) {
    out.Text("dumpentry: GtData error\n");
    return status;
  }
  PrintValueLine(entry->type, values, count, allTypes);
  return 0;
}
