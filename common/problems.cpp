#include "common/problems.h"

#include <array>
#include <charconv>
#include <cstring>
#include <utility>

#include "common/status_text.h"

namespace {

ProblemListener* listener = nullptr;

// The line of each kind, in the order of ProblemKind. A conversion takes the
// problem's numbers in order: %u and %lu as unsigned numbers, %d as a signed
// 16-bit one, %s as the text of the status code before it.
constexpr const char* kFormats[] = {
    "VRead: bad dlWhere\n",
    "VRead: fseek error\n",
    "VRead: fread error\n",
    " err=%u pos=%lu BytesToRead=%u\n",
    "GtData: bad dtype\n",
    "GtData: VRead\n",
    "GtData: bad byte order: %u\n",
    "GtData: fread error\n",
    "GtHugeData: bad dtype\n",
    "GtHugeData: GtData\n",
    "GtTiffHdr: A\n",
    "GtTiffHdr: AA\n",
    "GtTiffHdr: B\n",
    "GtTiffEntry: A\n",
    "GtTiffEntry: B\n",
    "GtTiffEntry: GtTiffSizeof\n",
    "GtBigTiffHdr: A\n",
    "GtBigTiffHdr: B\n",
    "GtTiffSizeof: n=%d\n",
    "warning #%u: %s\n",
    "dumpentry: VRead error\n",
    "dumpentry: GtTiffSizeof error\n",
    "dumpentry: GtData error\n",
    "FillTField: h\n",
    "FillTField: GtHugeData\n",
    "FillTField: unknown type\n",
    "GetItLockIt: MMAlloc fail\n",
    "TypeConvert: bad dtype src\n",
    "TypeConvert: size error A\n",
    "TypeConvert: size error B\n",
    "TypeConvert: null handle\n",
    "TypeConvert: bad dtype dst\n",
    "TypeConvert: hDst\n",
    "TypeConvert: type problem. fromtype=%d totype=%d\n",
    "GtTiffInfo(): can't read header.\n",
    "GtTiffInfo: wrong version\n",
    "GtTiffInfo: can't read # of dir entries\n",
    "GtTiffInfo: can't read entry.\n",
    "GtTiffInfo: FillTField\n",
    "GtTiffInfo: NicefyTField\n",
    "GtTiffInfo: can't read next-IFD-offset\n",
    "GtTiffInfo: can't read next IFD\n",
    "CheckTiff: no width\n",
    "CheckTiff: no length\n",
    "CheckTiff: 0 width\n",
    "CheckTiff: 0 length\n",
    "CheckTiff: no offsets\n",
    "CheckTiff: bad bitspersample\n",
    "CheckTiff: bad spp\n",
    "CheckTiff: bad planar\n",
    "CheckTiff: unsupported photometricinterp = %u\n",
    "CheckTiff: horiz diff but bits=%u\n",
    "CheckTiff: unknown predictor\n",
    "CheckTiff: rps = 0\n",
    "CheckTiff: bad num offsets\n",
    "CheckTiff: bad num counts\n",
};
static_assert(sizeof kFormats / sizeof kFormats[0] == static_cast<size_t>(ProblemKind::kCheckCountCount) + 1,
              "one line for each kind of problem");

// A warning whose code has no text names its number only.
constexpr const char kBareWarning[] = "warning #%u\n";

}  // namespace

void Raise(ProblemKind kind, uint64_t a, uint64_t b, uint64_t c) {
  Problem problem{kind, {a, b, c}, {}};
  if (listener != nullptr) {
    listener->Take(problem);
  } else {
    PrintProblem(problem, Out());
  }
}

ProblemScope::ProblemScope(ProblemListener* next) : previous_(listener) { listener = next; }
ProblemScope::~ProblemScope() { listener = previous_; }

size_t FormatLine(const char* format, const uint64_t* numbers, char* line, std::string_view text) {
  char* at = line;
  char* const end = line + kProblemLineBytes;
  size_t next = 0;  // the next number to convert
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f != '%') {
      *at++ = *f;
      continue;
    }
    int width = 0;
    for (++f; *f >= '0' && *f <= '9'; ++f) width = 10 * width + (*f - '0');
    while (*f == 'l') ++f;
    if (*f == 's') {
      std::memcpy(at, text.data(), text.size());
      at += text.size();
      continue;
    }
    const uint64_t number = numbers[next++];
    char digits[24];
    const auto result = *f == 'd' ? std::to_chars(digits, digits + sizeof digits, static_cast<int16_t>(number))
                                  : std::to_chars(digits, digits + sizeof digits, number);
    const auto length = static_cast<int>(result.ptr - digits);
    for (int pad = length; pad < width && at < end; ++pad) *at++ = ' ';
    std::memcpy(at, digits, static_cast<size_t>(length));
    at += length;
  }
  return static_cast<size_t>(at - line);
}

namespace {

// The length of each line that has no conversion, so that such a line is
// copied whole: an offset-0 directory raises a hundred thousand of them.
constexpr size_t FixedLength(const char* format) {
  size_t n = 0;
  for (; format[n] != '\0'; ++n) {
    if (format[n] == '%') return 0;
  }
  return n;
}

template <size_t... I>
constexpr auto FixedLengths(std::index_sequence<I...>) {
  return std::array<size_t, sizeof...(I)>{FixedLength(kFormats[I])...};
}
constexpr auto kFixedLengths = FixedLengths(std::make_index_sequence<sizeof kFormats / sizeof kFormats[0]>());

// " err=%u pos=%lu BytesToRead=%u\n", the other line of every failed read.
size_t FormatReadDetail(const uint64_t* numbers, char* line) {
  char* at = line;
  const auto put = [&at](std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    at += text.size();
  };
  put(" err=");
  at = std::to_chars(at, line + kProblemLineBytes, numbers[0]).ptr;
  put(" pos=");
  at = std::to_chars(at, line + kProblemLineBytes, numbers[1]).ptr;
  put(" BytesToRead=");
  at = std::to_chars(at, line + kProblemLineBytes, numbers[2]).ptr;
  *at++ = '\n';
  return static_cast<size_t>(at - line);
}

}  // namespace

size_t FormatProblem(const Problem& problem, char* line) {
  const auto kind = static_cast<size_t>(problem.kind);
  if (const size_t fixed = kFixedLengths[kind]; fixed != 0) {
    std::memcpy(line, kFormats[kind], fixed);
    return fixed;
  }
  if (problem.kind == ProblemKind::kReadDetail) return FormatReadDetail(problem.numbers, line);
  const char* format = kFormats[kind];
  std::string_view text;
  if (problem.kind == ProblemKind::kWarning) {
    // A warning shows the text of its status code; a code without one, its
    // number alone.
    text = problem.numbers[0] <= INT16_MAX ? StatusTextOf(static_cast<int16_t>(problem.numbers[0])) : "";
    if (text.empty()) format = kBareWarning;
  }
  return FormatLine(format, problem.numbers, line, text);
}

void PrintProblem(const Problem& problem, Output& out) {
  char line[kProblemLineBytes];
  out.Text(std::string_view(line, FormatProblem(problem, line)));
}

bool IsUnmetRequirement(ProblemKind kind) { return kind >= ProblemKind::kCheckNoWidth; }
