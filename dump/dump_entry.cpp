#include "dump/dump_entry.h"

#include <cstring>

#include "common/output.h"
#include "common/type_size.h"
#include "dump/tag_names.h"

namespace {

// At most this many bytes of an entry's values are read and printed.
constexpr uint16_t kValueBufferBytes = 100;

uint32_t LoadLong(const unsigned char* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return v;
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
  if (!out.EscapeControls()) {
    out.Text(std::string_view(reinterpret_cast<const char*>(values), length));
    return;
  }
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = values[i];
    out.Char(c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c));
  }
}

}  // namespace

void PrintValueLine(uint16_t type, const unsigned char* values, uint16_t count) {
  Output& out = Out();
  switch (type) {
    case BYTE:
      for (uint16_t i = 0; i < count; ++i) out.Hex(values[i]);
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
      out.Text("dumpentry: can't get here\n");
      return;
  }
  out.Char('\n');
}

int16_t dumpentry(DataLoc* dl, uint16_t order, uint32_t pos, TiffEntry* entry) {
  Output& out = Out();
  unsigned char rawField[4];
  if (int16_t status = VRead(dl, pos + 8, 4, rawField); status != 0) {
    out.Text("dumpentry: VRead error\n");
    return status;
  }
  const char* name;
  TagName(entry->tag, &name);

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
  // The raw field's bytes as a little-endian number, whatever the file's order.
  out.Hex(static_cast<uint32_t>(rawField[0]) | static_cast<uint32_t>(rawField[1]) << 8 |
              static_cast<uint32_t>(rawField[2]) << 16 | static_cast<uint32_t>(rawField[3]) << 24,
          8);
  out.Char('\n');

  uint16_t size;
  if (int16_t status = GtTiffSizeof(entry->type, &size); status != 0) {
    out.Text("dumpentry: GtTiffSizeof error\n");
    return status;
  }
  // Never more values than fit in the buffer, whatever count the entry claims.
  const uint16_t cap = static_cast<uint16_t>(kValueBufferBytes / size);
  const uint16_t count = entry->length < cap ? static_cast<uint16_t>(entry->length) : cap;
  // Same rule as GtTiffEntry: values of at most 4 bytes lie in the field.
  const uint32_t total = entry->length * size;  // modulo 2^32
  const uint32_t valuePos = total <= 4 ? pos + 8 : entry->val;

  unsigned char values[kValueBufferBytes];
  if (int16_t status = GtData(dl, order, valuePos, count, entry->type, values); status != 0) {
    out.Text("dumpentry: GtData error\n");
    return status;
  }
  PrintValueLine(entry->type, values, count);
  return 0;
}
