// A board's registers, counts and reports as one string, for comparing two
// runs of the same image (block by block and with fast-forward).
#pragma once

#include <sstream>
#include <string>

#include "board/board.h"

namespace tm4c::testing {

inline std::string boardState(const Board& board) {
  std::ostringstream s;
  for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; ++r) s << board.cpu.reg(r) << ' ';
  for (int r : {UC_ARM_REG_SP, UC_ARM_REG_LR, UC_ARM_REG_PC, UC_ARM_REG_XPSR, UC_ARM_REG_PRIMASK, UC_ARM_REG_BASEPRI,
                UC_ARM_REG_CONTROL})
    s << board.cpu.reg(r) << ' ';
  s << "now " << board.now() << " cycles " << board.clock.cycles() << " instructions " << board.cpu.instructions()
    << " exceptions " << board.cpu.exceptionsTaken() << " guest errors " << board.guestErrorCount() << " halted "
    << board.haltReport();
  return s.str();
}

}  // namespace tm4c::testing
