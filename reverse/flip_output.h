#pragma once
// Everything ifdflip prints goes through here: lines collect in one buffer
// that goes to standard output in large writes, or into a string while a
// FlipCapture lives (tests and fuzz targets run the program in-process).

#include <cstdint>
#include <string>
#include <string_view>

namespace flip {

void PutText(std::string_view text);
void PutUnsigned(uint64_t value);
// Right-aligned in at least `width` columns, like "%6lu".
void PutPadded(uint64_t value, int width);
void PutSigned(int64_t value);
void PutFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Sends what is buffered to standard output (or to the capture).
void FlushOutput();

class FlipCapture {
 public:
  FlipCapture();
  ~FlipCapture();
  FlipCapture(const FlipCapture&) = delete;
  FlipCapture& operator=(const FlipCapture&) = delete;
  const std::string& Text();

 private:
  std::string text_;
  std::string* previous_;
};

}  // namespace flip
