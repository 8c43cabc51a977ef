#include "common/status_text.h"

#include "common/output.h"


void Warning(uint16_t code) {
  if (code < kStatusTextCount) {
    Out().Printf("warning #%u: %s\n", static_cast<unsigned>(code), StatusText[code]);
  } else {
    Out().Printf("warning #%u\n", static_cast<unsigned>(code));
  }
}
