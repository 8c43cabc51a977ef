#include <unistd.h>

#include "common/output.h"
#include "dump/ifdprobe_driver.h"

int main(int argc, char** argv) {
  // Bytes from the file are made harmless only when a terminal shows them.
  Out().SetEscapeControls(isatty(STDOUT_FILENO) == 1);
  return RunIfdprobe(argc, argv);
}
