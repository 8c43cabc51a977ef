/*
 * Builds JSON text directly into the caller's string, one call per key or value, with no tree kept
 * in memory. Every key and value first calls BeforeValue, which uses a per-depth flag stack and
 * the afterKey_ flag to decide whether a comma goes before it. Open and Close push and pop that
 * stack. Bytes escapes arbitrary bytes, and Decimal writes a number bare only when IsJsonNumber
 * accepts its text.
 */
#include "dump/json_writer.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// A value that follows a key takes no comma, so the flag is only cleared. Otherwise, inside a
// container, every element but the first gets a comma: for [1,2] the first value sets the flag and
// the second writes ','. At depth 0 nothing is written.
void JsonWriter::BeforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (depth_ > 0) {
    if (hasElements_[depth_ - 1]) out_->push_back(',');
    hasElements_[depth_ - 1] = true;
  }
}

JsonWriter& JsonWriter::Open(char bracket) {
  // BeforeValue runs before depth_ rises, so the new container counts as an element of its parent
  // and gets the parent's comma.
  BeforeValue();
  // A report's nesting is fixed by its layout; going deeper is a fault of
  // this program, not of any file.
  if (depth_ == kMaxDepth) std::abort();
  // The new level starts empty, so its first element gets no comma.
  hasElements_[depth_++] = false;
  out_->push_back(bracket);
  return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
  // Closing with nothing open aborts instead of taking depth_ below zero.
  if (depth_ == 0) std::abort();
  --depth_;
  out_->push_back(bracket);
  return *this;
}

JsonWriter& JsonWriter::BeginObject() { return Open('{'); }
JsonWriter& JsonWriter::EndObject() { return Close('}'); }
JsonWriter& JsonWriter::BeginArray() { return Open('['); }
JsonWriter& JsonWriter::EndArray() { return Close(']'); }

JsonWriter& JsonWriter::Key(std::string_view name) {
  BeforeValue();
  // The buffer holds quote, name, quote and colon, so its length is the name's size plus 3. The
  // whole key goes out in one append.
  char quoted[kMaxKeyBytes + 3];
  if (name.size() > kMaxKeyBytes) std::abort();  // names are this program's own
  quoted[0] = '"';
  std::memcpy(quoted + 1, name.data(), name.size());
  quoted[name.size() + 1] = '"';
  quoted[name.size() + 2] = ':';
  out_->append(quoted, name.size() + 3);
  // This makes the next BeforeValue skip the comma that would otherwise split key and value.
  afterKey_ = true;
  return *this;
}

template <class Integer>
JsonWriter& JsonWriter::Integral(Integer value) {
  BeforeValue();
  // 24 chars hold any 64-bit value: 20 digits for the largest unsigned, or a sign and 19 digits
  // for the lowest signed.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out_->append(digits, result.ptr);
  return *this;
}

JsonWriter& JsonWriter::Unsigned(uint64_t value) { return Integral(value); }

JsonWriter& JsonWriter::Signed(int64_t value) { return Integral(value); }

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeValue();
  out_->append(value ? "true" : "false");
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeValue();
  out_->append("null");
  return *this;
}

JsonWriter& JsonWriter::Bytes(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  BeforeValue();
  out_->push_back('"');
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A run of bytes written as they are goes in at once.
    size_t plain = i;
    while (plain < bytes.size() && bytes[plain] >= 0x20 && bytes[plain] < 0x7F && bytes[plain] != '"' &&
           bytes[plain] != '\\') {
      ++plain;
    }
    out_->append(bytes.data() + i, plain - i);
    // When the run reaches the end, the string is done. Otherwise i is the byte that needs
    // escaping, and each continue moves past it through the loop's ++i.
    if (plain == bytes.size()) break;
    i = plain;
    const auto byte = static_cast<unsigned char>(bytes[i]);
    switch (byte) {
      case '"': out_->append("\\\""); continue;
      case '\\': out_->append("\\\\"); continue;
      case '\b': out_->append("\\b"); continue;
      case '\f': out_->append("\\f"); continue;
      case '\n': out_->append("\\n"); continue;
      case '\r': out_->append("\\r"); continue;
      case '\t': out_->append("\\t"); continue;
      default: break;
    }
    const char escape[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
    out_->append(escape, sizeof escape);
  }
  out_->push_back('"');
  return *this;
}

JsonWriter& JsonWriter::Decimal(std::string_view text) {
  // "nan" is written as "\"nan\""; "1.5" is written bare. A leading '+' or ".5" fails the grammar
  // too and becomes a string.
  if (!IsJsonNumber(text)) return Bytes(text);
  BeforeValue();
  out_->append(text);
  return *this;
}

bool IsJsonNumber(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  if (i < n && text[i] == '-') ++i;
  if (i == n || !IsDigit(text[i])) return false;
  // A leading zero stands alone: for "012" i stops at 1, and the final check then fails.
  if (text[i] == '0') {
    ++i;
  } else {
    while (i < n && IsDigit(text[i])) ++i;
  }
  if (i < n && text[i] == '.') {
    ++i;
    // A point needs a digit after it, so "1." fails.
    if (i == n || !IsDigit(text[i])) return false;
    while (i < n && IsDigit(text[i])) ++i;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == n || !IsDigit(text[i])) return false;
    while (i < n && IsDigit(text[i])) ++i;
  }
  // Trailing text such as "1.5x" fails here. Empty text has already failed at the first digit
  // check.
  return i == n;
}
