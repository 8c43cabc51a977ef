#include "common/command_line.h"

#include <cstring>

std::vector<const char*> SplitCommandLine(int argc, const char* const argv[],
                                          std::initializer_list<KnownOption> options) {
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    bool isOption = false;
    for (const KnownOption& option : options) {
      if (std::strcmp(argv[i], option.spelling) == 0) {
        *option.flag = true;
        isOption = true;
      }
    }
    if (!isOption) files.push_back(argv[i]);
  }
  return files;
}

const char* ProgramVersion() { return IFD_VERSION; }
