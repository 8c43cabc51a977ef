#pragma once
// Every field type of TIFF 6.0, and the 64-bit ones BigTIFF adds, as the
// --full modes know them: how many bytes one value takes, and in what units
// its bytes are reversed between the two byte orders.
//
// The default modes know fewer types and treat two codes their own way
// (6 as a 16-bit value, 0x8000 as an internal FLOAT): see type_size.h.

#include <cstdint>

struct FieldType {
  uint16_t size;       // bytes of one value
  uint16_t unitBytes;  // bytes reversed together: 1 (nothing), 2, 4 or 8
};

inline constexpr uint16_t SBYTE = 6;
inline constexpr uint16_t UNDEFINED = 7;
inline constexpr uint16_t SSHORT = 8;
inline constexpr uint16_t SLONG = 9;
inline constexpr uint16_t SRATIONAL = 10;
inline constexpr uint16_t TIFF_FLOAT = 11;  // TIFF 6.0 calls it FLOAT, a name taken here by 0x8000
inline constexpr uint16_t DOUBLE = 12;
inline constexpr uint16_t IFD = 13;
inline constexpr uint16_t LONG8 = 16;
inline constexpr uint16_t SLONG8 = 17;
inline constexpr uint16_t IFD8 = 18;

// The type's size and unit; false for a code it does not know. The 64-bit
// types belong to BigTIFF files only.
constexpr bool LookUpFieldType(uint16_t type, bool bigTiff, FieldType* info) {
  switch (type) {
    case 1: case 2: case SBYTE: case UNDEFINED:  // BYTE, ASCII: bytes have no order
      *info = {1, 1};
      return true;
    case 3: case SSHORT:  // SHORT
      *info = {2, 2};
      return true;
    case 4: case SLONG: case TIFF_FLOAT: case IFD:  // LONG
      *info = {4, 4};
      return true;
    case 5: case SRATIONAL:  // RATIONAL: numerator and denominator each on their own
      *info = {8, 4};
      return true;
    case DOUBLE:
      *info = {8, 8};
      return true;
    case LONG8: case SLONG8: case IFD8:
      *info = {8, 8};
      return bigTiff;
    default:
      return false;
  }
}

// The name TIFF 6.0 (and BigTIFF, for 16 to 18) gives a type code, for
// what shows a type by name; nullptr for a code it does not name.
constexpr const char* FieldTypeName(uint16_t type) {
  constexpr const char* kNames[] = {nullptr, "BYTE",   "ASCII",     "SHORT", "LONG",   "RATIONAL",
                                    "SBYTE", "UNDEFINED", "SSHORT", "SLONG", "SRATIONAL", "FLOAT",
                                    "DOUBLE", "IFD",     nullptr,   nullptr, "LONG8",  "SLONG8", "IFD8"};
  return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : nullptr;
}
