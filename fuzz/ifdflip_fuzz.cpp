// Runs the whole of ifdflip on arbitrary bytes and checks that it can never
// damage a file: a run that leaves the file unchanged leaves every byte as
// it was, and a conversion is undone exactly by a second conversion, which
// must itself succeed.
//
// Built with IFD_FUZZ_FAULTS (the target ifdflip_faults_fuzz), the first
// run of each mode also meets a fault the input chooses: its last byte
// names which call that changes or syncs the disk fails (its low 6 bits,
// the call's number from 1) and how (its top 2 bits: EIO, ENOSPC, EFBIG,
// or nothing more reaching the disk from that call on, as after a kill).
// The oracle is the same: a run that says the file is unchanged left it so
// or left its journal, and the run after it, with no fault, ends with the
// file exactly converted; every conversion is undone by the next.

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/output.h"
#include "fuzz/fuzz_input_file.h"
#include "reverse/commit/file_access.h"
#include "reverse/ifdflip_driver.h"

namespace {

// The option of each mode checked, nullptr for the default mode. Each mode
// leaves the file as it came (that is checked), so the next one starts from
// the input; every run counts in fuzz_runs_per_input (fuzz/bounds.sh).
constexpr const char* kModes[] = {nullptr, "--full"};

bool JournalLeft(const char* path) { return access((std::string(path) + ".ifdflip-journal").c_str(), F_OK) == 0; }

// Runs ifdflip; a run that meets no fault never leaves its journal behind.
int RunOnce(const char* path, const char* option, bool faulty = false) {
  OutputCapture capture;
  const char* argv[3] = {"ifdflip"};
  int argc = 1;
  if (option != nullptr) argv[argc++] = option;
  argv[argc++] = path;
  const int status = RunIfdflip(argc, argv);
  if (!faulty && JournalLeft(path)) std::abort();
  return status;
}

// The fault the input chooses, for the first run of each mode.
struct Fault {
  uint64_t at = 0;  // 0: none
  int error = 0;    // 0: nothing more reaches the disk from `at` on
};
Fault fault;
uint64_t calls = 0;

int Hook(flip::DiskCall call, size_t*) {
  if (call == flip::DiskCall::kRead) return 0;
  ++calls;
  if (fault.at == 0 || calls < fault.at) return 0;
  if (fault.error == 0) return EIO;  // frozen: as if killed
  return calls == fault.at ? fault.error : 0;
}

Fault ChosenBy(const uint8_t* data, size_t size) {
#ifdef IFD_FUZZ_FAULTS
  if (size > 0) {
    constexpr int kErrors[] = {EIO, ENOSPC, EFBIG, 0};
    const uint8_t choice = data[size - 1];
    return {1u + (choice & 0x3Fu), kErrors[choice >> 6]};
  }
#else
  (void)data;
  (void)size;
#endif
  return {};
}

void CheckRoundTrip(const FuzzInputFile& input, const std::vector<uint8_t>& original, const char* option,
                    Fault chosen) {
  fault = chosen;
  calls = 0;
  flip::SetFaultHook(chosen.at != 0 ? &Hook : nullptr);
  const int status = RunOnce(input.Path(), option, chosen.at != 0);
  flip::SetFaultHook(nullptr);
  if (status != 0 && status != 1) std::abort();  // the file exists and opens, so 2 cannot happen
  int convertedBy = status == 0 ? 1 : 0;
  if (status == 1) {
    const bool journal = JournalLeft(input.Path());
    if (!journal && input.Contents() != original) std::abort();  // "unchanged" must mean unchanged
    if (!journal && chosen.at == 0) return;
    // A journal left, or a fault that may have stopped the run: the next
    // run, with no fault, puts the file back if need be and converts it.
    if (RunOnce(input.Path(), option) != 0) {
      // Unless the file is one the program refuses, as it was.
      if (journal || input.Contents() != original) std::abort();
      return;
    }
    convertedBy = 2;
  }
  // Converted: the next conversion gives back the original exactly.
  if (convertedBy != 0 && RunOnce(input.Path(), option) != 0) std::abort();
  if (input.Contents() != original) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> original(data, data + size);
  FuzzInputFile input(data, size);
  const Fault chosen = ChosenBy(data, size);
  for (const char* option : kModes) CheckRoundTrip(input, original, option, chosen);
  return 0;
}
