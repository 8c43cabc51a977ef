#pragma once
// Type codes, byte-order marks and read sources shared by both programs.

#include <cstdint>

// TIFF field types this system knows. FLOAT is internal: it is the type given
// to values converted to single precision; no file is expected to use it.
inline constexpr uint16_t BYTE = 1;
inline constexpr uint16_t ASCII = 2;
inline constexpr uint16_t SHORT = 3;
inline constexpr uint16_t LONG = 4;
inline constexpr uint16_t RATIONAL = 5;
inline constexpr uint16_t FLOAT = 0x8000;

// Byte-order marks. Each is two equal bytes, so it reads the same in either
// byte order, which is how the mark can be read before the order is known.
inline constexpr uint16_t INTELTIFF = 0x4949;     // little-endian file
inline constexpr uint16_t MOTOROLATIFF = 0x4D4D;  // big-endian file

// Where a DataLoc's data lies. Only INFILE is ever served.
inline constexpr uint16_t INFILE = 1;
inline constexpr uint16_t INTABLE = 2;
