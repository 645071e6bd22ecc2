// A firmware built to call the driver library in the chip's ROM: it reads
// the ROM's API table, as the library's ROM_ calls do, then calls into the
// ROM. The board has no ROM library: each is reported, saying what to do,
// and the call faults.
#include "common/image.h"

namespace {

const volatile uint32_t *const ROM_APITABLE = reinterpret_cast<const volatile uint32_t *>(0x01000010);
constexpr uint32_t ROM_CODE = 0x01000A01;  // a Thumb function in the ROM

}  // namespace

volatile uint32_t gpioTable;

int main(void) {
  gpioTable = ROM_APITABLE[0];
  reinterpret_cast<void (*)(void)>(ROM_CODE)();
  for (;;) {
  }
}
