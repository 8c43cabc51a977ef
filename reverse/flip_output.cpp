/*
 * Collects everything printed in one process-wide buffer, sent to standard output once it reaches
 * 64 KiB or when FlushOutput is called; while a FlipCapture lives, each flush appends to its
 * string instead. Every Put routine appends first, then checks that threshold.
 */
#include "reverse/flip_output.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>

namespace flip {
namespace {

constexpr size_t kFlushAt = 64 * 1024;

std::string& Buffer() {
  static std::string buffer;
  return buffer;
}

// Where flushes go, or null for standard output; captures nest, each one restoring on destruction
// the destination it replaced.
std::string* capture = nullptr;

void FlushIfFull() {
  if (Buffer().size() >= kFlushAt) FlushOutput();
}

}  // namespace

void FlushOutput() {
  std::string& buffer = Buffer();
  if (capture != nullptr) {
    capture->append(buffer);
  } else if (!buffer.empty()) {
    std::fwrite(buffer.data(), 1, buffer.size(), stdout);
    std::fflush(stdout);
  }
  buffer.clear();
}

void PutText(std::string_view text) {
  Buffer().append(text);
  FlushIfFull();
}

void PutUnsigned(uint64_t value) { PutPadded(value, 0); }

void PutPadded(uint64_t value, int width) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  const int length = static_cast<int>(result.ptr - digits);
  // The padding goes straight into the buffer, and the digits go through PutText, which checks the
  // threshold. For example, 42 in width 6 becomes four spaces followed by 42.
  if (length < width) Buffer().append(static_cast<size_t>(width - length), ' ');
  PutText(std::string_view(digits, static_cast<size_t>(length)));
}

void PutSigned(int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  PutText(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
}

void PutFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  // This first call only measures the length and uses up args. The copy then formats into the
  // space made, which is one byte longer for the terminator vsnprintf always writes.
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    std::string& buffer = Buffer();
    const size_t at = buffer.size();
    buffer.resize(at + static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data() + at, static_cast<size_t>(length) + 1, format, again);
    buffer.resize(at + static_cast<size_t>(length));  // drop the terminating zero
  }
  va_end(again);
  FlushIfFull();
}

FlipCapture::FlipCapture() : previous_(capture) {
  // Whatever was buffered before this point belongs to the previous destination.
  FlushOutput();
  capture = &text_;
}

FlipCapture::~FlipCapture() {
  FlushOutput();
  capture = previous_;
}

const std::string& FlipCapture::Text() {
  FlushOutput();
  return text_;
}

}  // namespace flip
