#pragma once
// Writes JSON text into a string as a report is built, member by member, so
// that nothing but the containers still open needs remembering: the commas
// between members and elements follow from a small stack of them.
//
// Strings from outside the program (a file name, an ASCII value) are bytes
// of no known encoding. Each byte becomes the one character with its number
// (U+0000 to U+00FF, Latin-1): printable ASCII as itself, every other byte
// as a \u escape (\n, \t and the like by their short escapes), so the text
// written is plain ASCII, any JSON reader takes it, and every byte can be
// told back.

#include <cstdint>
#include <string>
#include <string_view>

class JsonWriter {
 public:
  explicit JsonWriter(std::string* out) : out_(out) {}

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The name of the next member of the open object: a name of this
  // program's own, written as it is.
  JsonWriter& Key(std::string_view name);

  JsonWriter& Unsigned(uint64_t value);
  JsonWriter& Signed(int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // A string of arbitrary bytes, each as the character of its number.
  JsonWriter& Bytes(std::string_view bytes);
  // A number as printed in decimal; text that is not a JSON number (nan,
  // inf) is written as a string instead.
  JsonWriter& Decimal(std::string_view text);

  // True while no container is open: the value written is complete.
  bool Closed() const { return depth_ == 0; }

 private:
  // Containers nest no deeper than a report does; see json_view.cpp.
  static constexpr int kMaxDepth = 12;
  // The longest member name of a report ("failedRequirement") fits.
  static constexpr size_t kMaxKeyBytes = 32;

  void BeforeValue();
  // Writes a whole number in decimal.
  template <class Integer>
  JsonWriter& Integral(Integer value);
  JsonWriter& Open(char bracket);
  JsonWriter& Close(char bracket);

  std::string* out_;
  int depth_ = 0;
  bool hasElements_[kMaxDepth] = {};  // whether the container at each depth holds something yet
  bool afterKey_ = false;             // a key was written and waits for its value
};

// True when text is a number in JSON's grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJsonNumber(std::string_view text);
