#pragma once
#include <cstdint>

// Texts of the status codes 0 to 32, printed only by Warning.
inline constexpr uint16_t kStatusTextCount = 33;
extern const char* const StatusText[kStatusTextCount];

// Status codes returned by name in this program.
inline constexpr int16_t kStatusImpossible = 1;   // bad type, order, version, conversion
inline constexpr int16_t kStatusNoMemory = 2;
inline constexpr int16_t kStatusBadTiffType = 20;
inline constexpr int16_t kStatusBadNextIfd = 25;

// Prints "warning #N: text" for a code below 33, else "warning #N".
void Warning(uint16_t code);
