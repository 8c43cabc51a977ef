#pragma once
// The values an entry shows, decoded once for every view: each number of a
// type that shows numbers, in order, with its form (unsigned, signed, or a
// real written in the shortest decimal that reads back to the same bits).
// BYTE, UNDEFINED and ASCII values are bytes, which each view shows its own
// way.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/field_types.h"
#include "common/tiff_types.h"

struct ShownValue {
  enum class Form : uint8_t { kUnsigned, kSigned, kReal };
  Form form;
  uint64_t unsignedValue;
  int64_t signedValue;
  std::string_view real;  // NaN and the infinities spelled out: nan, -nan, inf, -inf
  bool pairStart;         // the numerator of a (S)RATIONAL
  bool pairEnd;           // its denominator
};

namespace shown_values_detail {

template <typename T>
T Load(const unsigned char* at) {
  T v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

}  // namespace shown_values_detail

// Calls visit(value) for each of the `count` values of `type` held in host
// order in values; with every type known (full), the TIFF 6.0 and BigTIFF
// types too. False, before any call, for a type whose values are not
// numbers: bytes, text, or a type without a printed form.
template <class Visit>
bool ForEachShownValue(uint16_t type, bool full, const unsigned char* values, uint16_t count, Visit visit) {
  using shown_values_detail::Load;
  using Form = ShownValue::Form;
  const bool known = type == SHORT || type == LONG || type == RATIONAL ||
                     (full && type >= SBYTE && type != UNDEFINED && type <= IFD8 && type != 14 && type != 15);
  if (!known) return false;
  char text[32];
  const auto real = [&](auto value) {
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return ShownValue{Form::kReal, 0, 0, std::string_view(text, static_cast<size_t>(end - text)), false, false};
  };
  const auto whole = [](uint64_t value) { return ShownValue{Form::kUnsigned, value, 0, {}, false, false}; };
  const auto withSign = [](int64_t value) { return ShownValue{Form::kSigned, 0, value, {}, false, false}; };
  for (uint16_t i = 0; i < count; ++i) {
    switch (type) {
      case SHORT: visit(whole(Load<uint16_t>(values + 2 * i))); break;
      case LONG: case IFD: visit(whole(Load<uint32_t>(values + 4 * i))); break;
      case RATIONAL:
      case SRATIONAL: {
        ShownValue numerator = type == RATIONAL ? whole(Load<uint32_t>(values + 8 * i))
                                                : withSign(Load<int32_t>(values + 8 * i));
        ShownValue denominator = type == RATIONAL ? whole(Load<uint32_t>(values + 8 * i + 4))
                                                  : withSign(Load<int32_t>(values + 8 * i + 4));
        numerator.pairStart = true;
        denominator.pairEnd = true;
        visit(numerator);
        visit(denominator);
        break;
      }
      case SBYTE: visit(withSign(static_cast<int8_t>(values[i]))); break;
      case SSHORT: visit(withSign(Load<int16_t>(values + 2 * i))); break;
      case SLONG: visit(withSign(Load<int32_t>(values + 4 * i))); break;
      case TIFF_FLOAT: visit(real(Load<float>(values + 4 * i))); break;
      case DOUBLE: visit(real(Load<double>(values + 8 * i))); break;
      case LONG8: case IFD8: visit(whole(Load<uint64_t>(values + 8 * i))); break;
      case SLONG8: visit(withSign(Load<int64_t>(values + 8 * i))); break;
      default: break;
    }
  }
  return true;
}
