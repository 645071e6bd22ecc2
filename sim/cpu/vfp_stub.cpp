// Until the floating-point unit is modelled every coprocessor 10/11
// instruction is undefined: the engine raises a usage fault (UNDEFINSTR).
#include "cpu/vfp.h"

namespace tm4c::vfp {

Result execute(uint32_t, uint32_t, FpRegs&, Host&, unsigned& cycles) {
  cycles = 1;
  return Result::Undefined;
}

}  // namespace tm4c::vfp
