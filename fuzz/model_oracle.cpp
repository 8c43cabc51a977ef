#include "fuzz/model_oracle.h"

#include <cstdio>
#include <cstdarg>
#include <cstdlib>

namespace {

[[noreturn]] void Broken(const std::string& what) {
  std::fprintf(stderr, "ifdprobe's model or views broke a rule: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

using ull = unsigned long long;

std::string EndLine(const EndRecord& end) {
  char line[kProblemLineBytes];
  return std::string(line, FormatEnd(end, line));
}

}  // namespace

void ModelOracle::Expect(std::string text, std::string json) {
  text_.push_back(std::move(text));
  json_.push_back(std::move(json));
}

void ModelOracle::OnSearch(const HeaderRecord& header) {
  tiffStart_ = header.tiffStart;
  Expect(Format("TiffStart=%u\n", static_cast<unsigned>(tiffStart_)), Format("\"tiffStart\":%u", tiffStart_));
}

void ModelOracle::OnFirstIfd(const HeaderRecord& header) {
  bigTiff_ = header.bigTiff;
  Expect(Format("IfdOffset = %llu\n", static_cast<ull>(header.firstIfd)),
         Format("\"ifdOffset\":%llu}", static_cast<ull>(header.firstIfd)));
}

void ModelOracle::OnDirectory(const DirectoryRecord& directory) {
  directory_ = directory.offset;
  const std::string count = directory.bigTiff ? Format("%llu", static_cast<ull>(directory.entryCount))
                                              : Format("%d", static_cast<int16_t>(directory.entryCount));
  Expect(Format("\n%6llu  Entries = %s\n", static_cast<ull>(directory.offset), count.c_str()),
         Format("{\"offset\":%llu,\"entryCount\":%llu,", static_cast<ull>(directory.offset),
                static_cast<ull>(directory.entryCount)));
}

void ModelOracle::OnEntry(const EntryRecord& entry) {
  uint64_t field = 0;
  for (int i = 0; i < entry.fieldBytes; ++i) field |= uint64_t{entry.field[i]} << (8 * i);
  // The field as it lies in the file.
  const uint64_t absolute = tiffStart_ + entry.pos + (entry.fieldBytes == 8 ? 12 : 8);
  for (int i = 0; i < entry.fieldBytes && absolute + i < file_.size(); ++i) {
    if (entry.field[i] != file_[absolute + i]) Broken(Format("the field of the entry at %llu is not the file's", static_cast<ull>(entry.pos)));
  }
  Expect(Format("%6llu  tag=%5u [", static_cast<ull>(entry.pos), entry.tag),
         Format("{\"pos\":%llu,\"tag\":%u,\"name\":", static_cast<ull>(entry.pos), entry.tag));
  Expect(Format("] type=%u length=%llu val=0x%0*llx\n", entry.type, static_cast<ull>(entry.count), 2 * entry.fieldBytes,
                static_cast<ull>(field)),
         Format("\"type\":%u,\"count\":%llu,\"field\":\"0x%0*llx\"", entry.type, static_cast<ull>(entry.count),
                2 * entry.fieldBytes, static_cast<ull>(field)));
  if (entry.shownCount > limits::kValueBytesShown / (entry.valueSize == 0 ? 1 : entry.valueSize)) {
    Broken("more values decoded than are shown");
  }
  lastTag_ = entry.tag;
  lastValuesAt_ = entry.valuesAt;
  lastInField_ = entry.valuesInField;
}

void ModelOracle::OnNext(const NextRecord& next) {
  Expect(Format("%6llu  next ifd at %llu\n", static_cast<ull>(next.pos), static_cast<ull>(next.offset)),
         Format("\"next\":{\"pos\":%llu,\"offset\":%llu}", static_cast<ull>(next.pos), static_cast<ull>(next.offset)));
}

void ModelOracle::OnChainEnd(const EndRecord& end) {
  const std::string line = EndLine(end);
  Expect(line, "\"end\":{\"line\":\"" + line.substr(0, line.size() - 1) + "\"");
}

void ModelOracle::OnWalkEnd(const EndRecord& end) {
  const std::string line = EndLine(end);
  Expect(end.chainEnd ? std::string() : line, Format("\"walkEnd\":{\"line\":\"%s\",\"normal\":%s}",
                                                     line.substr(0, line.size() - 1).c_str(), end.normal ? "true" : "false"));
}

void ModelOracle::OnFinish(int exitStatus) { Expect("", Format("\"status\":%d}\n", exitStatus)); }

void ModelOracle::OnRegion(const Region& region) {
  const uint64_t size = file_.size();
  const bool inFile = region.start <= size && region.length <= size - region.start;
  if (inFile != region.inFile) {
    Broken(Format("the %s region at %llu of %llu bytes says it %s in the file of %llu bytes",
                  std::string(RegionKindName(region.kind)).c_str(), static_cast<ull>(region.start),
                  static_cast<ull>(region.length), region.inFile ? "lies" : "does not lie", static_cast<ull>(size)));
  }
  uint64_t expected = region.start;
  switch (region.kind) {
    case RegionKind::kPrefix: expected = 0; break;
    case RegionKind::kHeader: expected = tiffStart_; break;
    case RegionKind::kDirectory: expected = tiffStart_ + directory_; break;
    case RegionKind::kValues:
      if (lastInField_ || region.tag != lastTag_) Broken("a region of values not of the entry before it");
      expected = tiffStart_ + lastValuesAt_;
      break;
    case RegionKind::kImage: break;
  }
  if (region.start != expected) Broken(Format("a %s region at %llu, not %llu", std::string(RegionKindName(region.kind)).c_str(),
                                            static_cast<ull>(region.start), static_cast<ull>(expected)));
}

void ModelOracle::OnProblem(const Problem& problem) {
  // The detail line after "VRead: fread error": where the read was made,
  // relative to the header; classic positions are summed in 32 bits.
  if (problem.kind == ProblemKind::kReadDetail && lastProblem_ == ProblemKind::kVReadRead) {
    uint64_t absolute = tiffStart_ + problem.numbers[1];
    if (!bigTiff_) absolute = static_cast<uint32_t>(absolute);
    if (absolute < file_.size()) {
      Broken(Format("a read at %llu (byte %llu of a file of %zu bytes) delivered nothing",
                    static_cast<ull>(problem.numbers[1]), static_cast<ull>(absolute), file_.size()));
    }
  }
  lastProblem_ = problem.kind;
}

void ModelOracle::CheckViews(std::string_view text, std::string_view json) const {
  size_t inText = 0, inJson = 0;
  for (size_t i = 0; i < text_.size(); ++i) {
    if (!text_[i].empty()) {
      const size_t at = text.find(text_[i], inText);
      if (at == std::string_view::npos) Broken((full_ ? "with --full, " : "") + std::string("the text lacks ") + text_[i]);
      inText = at + text_[i].size();
    }
    const size_t at = json.find(json_[i], inJson);
    if (at == std::string_view::npos) Broken((full_ ? "with --full, " : "") + std::string("the JSON report lacks ") + json_[i]);
    inJson = at + json_[i].size();
  }
}
