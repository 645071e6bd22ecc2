#include "periph/rom.h"

#include <cstdio>

namespace tm4c {

const char* const Rom::kAdvice =
    "this chip's ROM holds the vendor's driver library, which the board does not have; link the library's "
    "non-ROM functions into the image (call GPIOPinWrite rather than ROM_GPIOPinWrite, build MAP_ calls "
    "without a TARGET_IS_ ROM revision)";

uint32_t Rom::read(uint32_t offset) {
  report(offset, "read of");
  return 0;
}

void Rom::write(uint32_t offset, uint32_t value) {
  (void)value;
  report(offset, "write to");
}

// One report per place in the firmware, whatever ROM address it reaches.
void Rom::report(uint32_t offset, const char* access) {
  static const char site = 0;
  const uint32_t address = kBase + offset;
  if (errors_.repeated(&site, address)) return;
  char where[16];
  std::snprintf(where, sizeof where, "0x%08X", address);
  errors_.guestErrorAt(&site, address, std::string("ROM: ") + access + " " + where + ": " + kAdvice);
}

}  // namespace tm4c
