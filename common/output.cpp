/*
 * Collects all printed text in one fixed buffer that Text, Char and the number writers fill and
 * Flush empties through Deliver, which drops it while discarding, appends it to the capture
 * string, or writes it to standard output. Pass flushes before it delivers its own bytes, so
 * nothing printed earlier comes after them. ErrorText flushes standard output before writing to
 * standard error, so the two streams keep their order. ErrorCapture objects nest: each saves the
 * capture it replaced and puts it back when destroyed.
 */
#include "common/output.h"

#include "common/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <cstring>
#include <vector>

// Built on first use and shared by every caller.
Output& Out() {
  static Output output;
  return output;
}

void Output::Text(std::string_view text) {
  while (!text.empty()) {
    if (used_ == kBufferSize) Flush();
    // Copies at most the buffer's free room each pass and flushes only when it is full, so text of
    // any length fits.
    const size_t n = std::min(text.size(), kBufferSize - used_);
    std::memcpy(buffer_ + used_, text.data(), n);
    used_ += n;
    text.remove_prefix(n);
  }
}

void Output::UnsignedPadded(uint64_t value, int width) {
  // UINT64_MAX has 20 decimal digits, so 24 always suffice.
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int pad = width - n; pad > 0; --pad) Char(' ');
  while (n > 0) Char(digits[--n]);
}

void Output::Signed(int64_t value) {
  if (value < 0) {
    Char('-');
    // Negating in unsigned arithmetic gives INT64_MIN's magnitude, 9223372036854775808, which the
    // signed value cannot hold.
    Unsigned(0 - static_cast<uint64_t>(value));
  } else {
    Unsigned(static_cast<uint64_t>(value));
  }
}

void Output::Hex(uint64_t value, int minDigits) {
  static const char kDigits[] = "0123456789abcdef";
  char digits[16];
  int n = 0;
  do {
    digits[n++] = kDigits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  // For example, Hex(0x1f, 8) writes "0000001f".
  for (int pad = minDigits - n; pad > 0; --pad) Char('0');
  while (n > 0) Char(digits[--n]);
}

void Output::Printf(const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  const int needed = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (needed < 0) return;
  // vsnprintf returns the full length without the terminator, so 256 or more means the line was
  // cut.
  if (static_cast<size_t>(needed) < sizeof line) {
    Text(std::string_view(line, static_cast<size_t>(needed)));
    return;
  }
  // Only a long file name from the command line gets here. Printing never
  // throws: a line that finds no memory is printed as far as it fits.
  const std::unique_ptr<char[]> longLine(new (std::nothrow) char[static_cast<size_t>(needed) + 1]);
  if (!longLine) {
    // The cut line holds 255 characters before its terminator.
    Text(std::string_view(line, sizeof line - 1));
    return;
  }
  // The first vsnprintf used up args, so they are started again.
  va_start(args, format);
  std::vsnprintf(longLine.get(), static_cast<size_t>(needed) + 1, format, args);
  va_end(args);
  Text(std::string_view(longLine.get(), static_cast<size_t>(needed)));
}

void Output::FileText(std::string_view bytes) {
  if (!escapeControls_) {
    Text(bytes);
    return;
  }
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    Char(byte < 0x20 || byte == 0x7F ? '?' : c);
  }
}

void Output::FileBytesHex(const unsigned char* bytes, size_t count) {
  // With no minimum width, 0x05 prints as "5".
  for (size_t i = 0; i < count; ++i) Hex(bytes[i]);
}

void Output::Flush() {
  Deliver(buffer_, used_);
  used_ = 0;
}

void Output::Pass(std::string_view bytes) {
  Flush();
  Deliver(bytes.data(), bytes.size());
}

void Output::Deliver(const char* bytes, size_t size) {
  // Output dropped on purpose is neither written nor collected.
  if (discarding_) return;
  if (capture_ != nullptr) {
    capture_->append(bytes, size);
    return;
  }
  // The report starts where a progress line was, not after it.
  WipeProgressLine();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0, or fails with anything but EINTR, ends delivery and sets Failed().
    if (n <= 0) {  // nowhere left to write: the rest is dropped
      failed_ = true;
      break;
    }
    done += static_cast<size_t>(n);
  }
}

void Output::CaptureTo(std::string* sink) {
  Flush();
  capture_ = sink;
  discarding_ = false;
}

void Output::Discard() {
  Flush();
  capture_ = nullptr;
  discarding_ = true;
}

namespace {
std::string* errorCapture = nullptr;
}  // namespace

void ErrorText(std::string_view text) {
  if (errorCapture != nullptr) {
    errorCapture->append(text);
    return;
  }
  Out().Flush();
  WriteStandardError(text);
}

void WriteStandardError(std::string_view text) {
  if (errorCapture != nullptr) {
    errorCapture->append(text);
    return;
  }
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // nowhere to say it
    text.remove_prefix(static_cast<size_t>(written));
  }
}

ErrorCapture::ErrorCapture() : previous_(errorCapture) { errorCapture = &text_; }
// Restores the capture that was in force before, so nested captures must end in reverse order.
ErrorCapture::~ErrorCapture() { errorCapture = previous_; }
