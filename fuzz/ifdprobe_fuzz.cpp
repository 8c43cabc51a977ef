// Runs the whole of ifdprobe on arbitrary bytes, in its default mode and
// with --full, each walk told to three views at once: the text, the JSON
// report and an oracle of the model (fuzz/model_oracle.h). Each run must
// keep the oracle's rules: every region lies in the file exactly when it
// says so and where its record puts it, and the text and the report show
// every count and position the records gave, in order. The text must keep
// the rules the manual page sets (fuzz/probe_output_rules.h); where the
// default walk sees nothing that --full shows differently, the two texts
// agree. A second run of the default mode gives the same bytes, text and
// report alike; the report is one line of printable ASCII. The --full walk
// is --map's own (the map and the validator told it too), so the same walk
// draws the page: a whole page, with no control byte but line ends, no more
// rows than a page draws, and the validator's verdict. The same walk draws
// what --validate and --validate --json print, as ifdprobe draws them from
// its own walk (the validator's findings, and a report told the walk but
// not the check): the text is findings and a verdict whose exit status it
// tells, the report one line of ASCII with the same status, and a walk
// that --full ends abnormally is never found well-formed. Built with
// IFD_FUZZ_CROSSCHECK (a test replays the seeds and corpora so), the target
// also runs ifdprobe in each of those modes and holds what it prints to
// what the views drew.
//
// A check that reads thousands of entries past the end of the file (the
// header's mark taken for a count, a BigTIFF count of billions) raises the
// same few problems for each, megabytes of lines: the text and the report
// are shown the first kShownCheckProblems of them, the oracle all, and the
// rules of the text are held to runs shown whole. Formatting the rest would
// take nearly all of the target's time and show nothing new.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/limits.h"
#include "common/output.h"
#include "common/structure_model.h"
#include "dump/ifdprobe_driver.h"
#include "dump/json_view.h"
#include "dump/text_view.h"
#include "dump/validate_view.h"
#include "fuzz/fuzz_input_file.h"
#include "fuzz/model_oracle.h"
#include "fuzz/probe_output_rules.h"

namespace {

// The text and report of a run go to strings kept from input to input: a
// file whose first directory is at 0 prints megabytes, and growing fresh
// strings for each run would cost more than the run.
struct Outputs {
  std::string text, json;
  int status = 0;
};

void Ignore(std::string*, void*) {}

#ifdef IFD_FUZZ_CROSSCHECK
constexpr int kShownCheckProblems = INT_MAX;
#else
constexpr int kShownCheckProblems = 256;
#endif

// Hands every record of a walk to a view, but of the check's problems only
// the first `checkShown`. With kWalkOnly, nothing of the check (its start,
// problems and end) nor the run's end: --validate walks without the check,
// and its report is ended with the validator's status.
class Relay final : public StructureView {
 public:
  static constexpr int kWalkOnly = -1;
  Relay(StructureView& to, int checkShown) : to_(to), checkShown_(checkShown) {}
  bool WantsImageData() const override { return to_.WantsImageData(); }
  void OnFile(std::string_view name) override { to_.OnFile(name); }
  void OnSearch(const HeaderRecord& h) override { to_.OnSearch(h); }
  void OnHeader(const HeaderRecord& h) override { to_.OnHeader(h); }
  void OnFirstIfd(const HeaderRecord& h) override { to_.OnFirstIfd(h); }
  void OnChain(const ChainRecord& c) override { to_.OnChain(c); }
  void OnDirectory(const DirectoryRecord& d) override { to_.OnDirectory(d); }
  void OnEntry(const EntryRecord& e) override { to_.OnEntry(e); }
  void OnNext(const NextRecord& n) override { to_.OnNext(n); }
  void OnChainEnd(const EndRecord& e) override { to_.OnChainEnd(e); }
  void OnWalkEnd(const EndRecord& e) override { to_.OnWalkEnd(e); }
  void OnRegion(const Region& r) override { to_.OnRegion(r); }
  void OnProblem(const Problem& p) override {
    if (checking_ && ++checkProblems_ > checkShown_) return;
    to_.OnProblem(p);
  }
  void OnCheckStart() override {
    checking_ = true;
    if (checkShown_ != kWalkOnly) to_.OnCheckStart();
  }
  void OnCheckEnd(int16_t status) override {
    if (checkShown_ != kWalkOnly) to_.OnCheckEnd(status);
  }
  void OnFinish(int status) override {
    if (checkShown_ != kWalkOnly) to_.OnFinish(status);
  }
  // The check's problems were all handed on.
  bool Whole() const { return checkProblems_ <= checkShown_; }

 private:
  StructureView& to_;
  int checkShown_;
  bool checking_ = false;
  int checkProblems_ = 0;
};

// Told last that a walk is over: what is printed after it (the map's page)
// is captured into *page.
class PageStart final : public StructureView {
 public:
  explicit PageStart(std::string* page) : page_(page) {}
  void OnFinish(int) override {
    page_->clear();
    Out().CaptureTo(page_);
  }

 private:
  std::string* page_;
};

// What --validate and --validate --json print of a file, and their status.
struct Validated {
  std::string text, json;
  int status = 0;
};

// Returns true when the text and report were shown the whole run. With
// *validated, the walk is --map's, with --full, the page is captured into
// *page, and --validate's text and report are drawn from the same walk:
// its validator's findings, and a report told the walk but not the check.
bool Walk(const char* path, bool full, StructureView* oracle, Outputs* run, std::string* page = nullptr,
          Validated* validated = nullptr) {
  run->text.clear();
  run->json.clear();
  Out().CaptureTo(&run->text);
  TextView text;
  JsonView json(path, &run->json, SIZE_MAX, Ignore, nullptr);
  StructureViews shown;
  shown.Add(&text);
  shown.Add(&json);
  Relay cap(shown, kShownCheckProblems);
  PageStart pageStart(page);
  StructureViews views;
  views.Add(&cap);
  if (oracle != nullptr) views.Add(oracle);
  if (validated == nullptr) {
    run->status = ProbeFile(path, full, views);
    views.OnFinish(run->status);
    Out().CaptureTo(nullptr);
    return cap.Whole();
  }
  validated->json.clear();
  JsonView validateJson(path, &validated->json, SIZE_MAX, Ignore, nullptr);
  Relay walkOnly(validateJson, Relay::kWalkOnly);
  views.Add(&walkOnly);
  views.Add(&pageStart);
  Validation validation;
  run->status = MapFile(path, &views, &validation);
  validated->status = validation.verdict == Verdict::kValid ? 0 : 1;
  validated->text.clear();
  Out().CaptureTo(&validated->text);
  PrintValidation(path, validation);
  Out().CaptureTo(nullptr);
  validateJson.SetValidation(std::move(validation));
  validateJson.OnFinish(validated->status);
  return cap.Whole();
}

// True when every byte of bytes passes keep. Eight bytes are looked at
// together first: only a word for which mayFail holds (it may hold a byte
// that fails; never false for one that does) is looked at byte by byte.
template <class MayFail, class Keep>
bool EveryByte(std::string_view bytes, MayFail mayFail, Keep keep) {
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    if (!mayFail(word)) continue;
    for (size_t k = i; k < i + 8; ++k) {
      if (!keep(static_cast<unsigned char>(bytes[k]))) return false;
    }
  }
  for (; i < bytes.size(); ++i) {
    if (!keep(static_cast<unsigned char>(bytes[i]))) return false;
  }
  return true;
}

constexpr uint64_t kEachByte = 0x0101010101010101u;
// A byte below 0x20 sets its top bit in (word - 0x20 in each byte) & ~word.
constexpr uint64_t BelowSpace(uint64_t word) { return (word - 0x20 * kEachByte) & ~word & 0x80 * kEachByte; }
// A byte above 0x7E sets its top bit in (word + 1 in each byte) | word.
constexpr uint64_t AboveTilde(uint64_t word) { return ((word + kEachByte) | word) & 0x80 * kEachByte; }

bool IsWholePage(const std::string& page) {
  constexpr std::string_view kEnd = "</html>\n";
  if (page.rfind("<!DOCTYPE html>\n", 0) != 0 || page.size() < kEnd.size() ||
      page.compare(page.size() - kEnd.size(), kEnd.size(), kEnd) != 0) {
    return false;
  }
  // No control byte but line ends.
  return EveryByte(page, BelowSpace, [](unsigned char c) { return c == '\n' || c >= 0x20; });
}

bool IsOneLineOfAscii(const std::string& json) {
  if (json.size() < 2 || json.front() != '{' || json.substr(json.size() - 2) != "}\n") return false;
  return EveryByte(std::string_view(json).substr(0, json.size() - 1),
                   [](uint64_t word) { return (BelowSpace(word) | AboveTilde(word)) != 0; },
                   [](unsigned char c) { return c >= 0x20 && c <= 0x7E; });
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The rules of --validate's text and report, given --full's report of the
// same input.
void CheckValidation(const char* path, const Validated& validated, const std::string& fullJson) {
  const std::string name = std::string(path) + ": ";
  const std::string& json = validated.json;
  // The report lists the text's findings, each of the same severity and
  // rule, in the same order, and no more.
  constexpr std::string_view kFinding = "{\"severity\":\"";
  size_t inJson = json.find("\"findings\":[");
  if (inJson == std::string::npos) std::abort();
  std::string_view rest = validated.text, last;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    if (end == std::string_view::npos || !StartsWith(rest, name)) std::abort();
    last = rest.substr(name.size(), end - name.size());
    rest.remove_prefix(end + 1);
    if (rest.empty()) break;  // the verdict
    if (!StartsWith(last, "error ") && !StartsWith(last, "warning ") && !StartsWith(last, "info ")) std::abort();
    const size_t severity = last.find(' '), id = last.find(" at ");
    if (id == std::string_view::npos) std::abort();
    const std::string listed = std::string(kFinding) + std::string(last.substr(0, severity)) + "\",\"id\":\"" +
                               std::string(last.substr(severity + 1, id - severity - 1)) + "\",";
    inJson = json.find(listed, inJson);
    if (inJson == std::string::npos) std::abort();
    inJson += listed.size();
  }
  if (json.find(kFinding, inJson) != std::string::npos) std::abort();
  const bool valid = last == "valid";
  const bool notWellFormed = StartsWith(last, "not well-formed (");
  if (!valid && !notWellFormed && !StartsWith(last, "well-formed, not valid (")) std::abort();
  const int status = validated.status;
  if (status != (valid ? 0 : 1)) std::abort();
  if (fullJson.find(",\"normal\":false},\"failureLines\"") != std::string::npos && !notWellFormed) std::abort();
  if (!IsOneLineOfAscii(json)) std::abort();
  if (json.find("\"validation\":{\"verdict\":") == std::string::npos ||
      json.find(",\"status\":" + std::to_string(status) + "}\n") != json.size() - 13) {
    std::abort();
  }
}

#ifdef IFD_FUZZ_CROSSCHECK
// The views drawn from the target's two walks against what ifdprobe itself
// prints in each mode: the same bytes on standard output, the same status.
void CrossCheck(const char* path, const Outputs& plain, const Outputs& full, const std::string& page,
                const Validated& validated) {
  struct Mode {
    std::vector<const char*> options;
    const std::string& drawn;
    int status;
  };
  const Mode modes[] = {
      {{}, plain.text, plain.status},
      {{"--full"}, full.text, full.status},
      {{"--json"}, plain.json, plain.status},
      {{"--json", "--full"}, full.json, full.status},
      {{"--validate"}, validated.text, validated.status},
      {{"--validate", "--json"}, validated.json, validated.status},
      {{"--map"}, page, full.status},
  };
  static std::string printed;
  for (const Mode& mode : modes) {
    std::vector<const char*> argv{"ifdprobe", "--quiet"};
    argv.insert(argv.end(), mode.options.begin(), mode.options.end());
    argv.push_back(path);
    printed.clear();
    Out().CaptureTo(&printed);
    const int status = RunIfdprobe(static_cast<int>(argv.size()), argv.data());
    Out().CaptureTo(nullptr);
    if (printed != mode.drawn || status != mode.status) {
      std::string options;
      for (const char* option : mode.options) options += std::string(" ") + option;
      std::fprintf(stderr, "ifdprobe%s prints otherwise than the view drawn from the target's walk (status %d, drawn %d)\n",
                   options.c_str(), status, mode.status);
      std::abort();
    }
  }
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Outputs plain, full, again;
  static std::string page;
  static Validated validated;
  const std::span<const uint8_t> file(data, size);
  FuzzInputFile input(data, size);
  bool whole[2];
  size_t rows = 0;
  for (const bool withFull : {false, true}) {
    Outputs& run = withFull ? full : plain;
    ModelOracle oracle(file, withFull);
    whole[withFull] =
        Walk(input.Path(), withFull, &oracle, &run, withFull ? &page : nullptr, withFull ? &validated : nullptr);
    oracle.CheckViews(run.text, run.json);
    if (withFull) rows = oracle.CheckPage(page);
    if (!IsOneLineOfAscii(run.json)) std::abort();
  }
  // The page of --map: whole, a row for each item it draws and no more
  // than a page draws, the --full walk's status, and the validator's
  // verdict listed.
  if (!IsWholePage(page) || rows > limits::kMapItemsDrawn ||
      page.find("exit status for this file: " + std::to_string(full.status) + ".</p>") == std::string::npos ||
      page.find("<code>validate</code> ") == std::string::npos) {
    std::abort();
  }
  if (whole[false]) {
    const probe_rules::DefaultWalk walk = probe_rules::CheckRun({plain.text, plain.status, false}, file, input.Path());
    if (whole[true]) probe_rules::CheckFullMatchesDefault(walk, plain.text, full.text);
  }
  if (whole[true]) probe_rules::CheckRun({full.text, full.status, true}, file, input.Path());
  CheckValidation(input.Path(), validated, full.json);
#ifdef IFD_FUZZ_CROSSCHECK
  CrossCheck(input.Path(), plain, full, page, validated);
#endif
  Walk(input.Path(), false, nullptr, &again);
  if (again.text != plain.text || again.json != plain.json || again.status != plain.status) std::abort();
  return 0;
}
