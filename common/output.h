#pragma once
// Everything ifdprobe prints goes through one buffered output, so that the
// many short lines of a large file cost one write per 64 KiB, and so that
// tests and fuzz targets can collect the text instead.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/limits.h"

class Output {
 public:
  static constexpr size_t kBufferSize = limits::kOutputBufferBytes;

  void Text(std::string_view text);
  void Char(char c) {
    if (used_ == kBufferSize) Flush();
    buffer_[used_++] = c;
  }
  void Unsigned(uint64_t value) { UnsignedPadded(value, 0); }
  // Right-aligned in at least `width` columns, like "%6lu".
  void UnsignedPadded(uint64_t value, int width);
  void Signed(int64_t value);
  // Lower-case hexadecimal with at least `minDigits` digits, like "%.8lx".
  void Hex(uint64_t value, int minDigits = 0);
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Bytes taken from the file and shown as text (an ASCII value): as they
  // are, or with control bytes as '?' when a terminal shows them.
  void FileText(std::string_view bytes);
  // Bytes taken from the file, each shown in hexadecimal without leading
  // zeros and with nothing between them (BYTE and UNDEFINED values).
  void FileBytesHex(const unsigned char* bytes, size_t count);

  // Writes bytes to standard output or the capture string in one write,
  // after what is buffered: how a whole JSON line is written so that runs
  // in parallel appending to one file never mix their lines.
  void Pass(std::string_view bytes);

  // Writes what is buffered to standard output, or to the capture string.
  void Flush();
  // True once a write to standard output has failed since the last
  // ClearFailure; what could not be written is dropped.
  bool Failed() const { return failed_; }
  void ClearFailure() { failed_ = false; }
  // Sends all further output to *sink (after flushing); nullptr restores
  // standard output.
  void CaptureTo(std::string* sink);
  // Drops all further output (after flushing) until the next CaptureTo:
  // for a run whose lines are not wanted, however many it prints.
  void Discard();
  // Where output goes now: the capture string, or nullptr for standard
  // output (to put it back after a run whose lines are not wanted).
  std::string* Capturing() const { return capture_; }

  // Set when standard output is a terminal: control bytes taken from the file
  // are then shown as '?' so they cannot drive the terminal.
  void SetEscapeControls(bool on) { escapeControls_ = on; }
  bool EscapeControls() const { return escapeControls_; }

 private:
  void Deliver(const char* bytes, size_t size);

  char buffer_[kBufferSize];
  size_t used_ = 0;
  std::string* capture_ = nullptr;
  bool discarding_ = false;
  bool escapeControls_ = false;
  bool failed_ = false;
};

// The program's one output.
Output& Out();

// Collects output into a string for as long as it lives (tests, fuzzing).
class OutputCapture {
 public:
  OutputCapture() { Out().CaptureTo(&text_); }
  ~OutputCapture() { Out().CaptureTo(nullptr); }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  const std::string& Text() {
    Out().Flush();
    return text_;
  }

 private:
  std::string text_;
};

// Text for standard error (what is not the report: the reason a file
// cannot be read, a wrong command line, a note on what an option would
// read), written at once after what standard output holds, so that the two
// read in order on a terminal; collected instead while an ErrorCapture
// lives.
void ErrorText(std::string_view text);

// Writes to standard error at once, with nothing flushed or collected
// first: what ErrorText and the progress line end in.
void WriteStandardError(std::string_view text);

class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
  std::string* previous_;
};
