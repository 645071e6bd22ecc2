#include "idle_skipper.h"

#include <algorithm>
#include <iterator>

namespace tm4c {

namespace {

constexpr uint32_t kXpsrN = 1u << 31, kXpsrC = 1u << 29, kXpsrV = 1u << 28;

}  // namespace

// Why skipping is exact: a pass that stores nothing and reads only pure
// peripheral registers sees the same memory and the same registers each
// time round while no event runs, and no event runs inside a slice; with
// every core register (flags, IT state and masks included) and the
// fall-through address the same at the head, the next pass takes the same
// blocks, costs the same cycles and finds the same interrupts pending. Only
// whole passes that end before the slice's stop are skipped.

bool IdleSkipper::CoreRegisters::operator==(const CoreRegisters& o) const {
  return std::equal(std::begin(value), std::end(value), std::begin(o.value));
}

IdleSkipper::Jump IdleSkipper::atBlock(const At& at, const BlockCost& cost) {
  Jump jump;
  if (cost.countdownStep && at.address != at.fallThrough && countdown(at, cost, jump)) {
    pass_.head = kNoHead;
    return jump;
  }
  if (pass_.head == at.address) {
    jump = skipPasses(at);
    At after = at;
    after.cycle += jump.cycles;
    after.instructions += jump.instructions;
    const bool armed = pass_.armed;
    watchFrom(after, cost);
    pass_.armed = armed;
    return jump;
  }
  if (pass_.head != kNoHead) {
    if (pass_.blocks == kMaxPassBlocks) {
      pass_.head = kNoHead;  // too long a pass to be an idle loop
    } else {
      pass_.clean = pass_.clean && cost.storeFree && cost.firstFp < 0;
      pass_.blockStart[pass_.blocks] = at.address;
      pass_.blockEnd[pass_.blocks++] = at.address + at.size;
      return jump;
    }
  }
  if (at.address < at.fallThrough) watchFrom(at, cost);  // a backward branch: a loop's head
  return jump;
}

void IdleSkipper::watchFrom(const At& at, const BlockCost& cost) {
  pass_.head = at.address;
  pass_.clean = cost.storeFree && cost.firstFp < 0;  // the FP registers are not compared
  pass_.armed = false;
  pass_.fallThrough = at.fallThrough;
  pass_.cycle = at.cycle;
  pass_.instructions = at.instructions;
  pass_.exceptions = at.exceptions;
  pass_.depth = at.depth;
  pass_.blocks = 1;
  pass_.blockStart[0] = at.address;
  pass_.blockEnd[0] = at.address + at.size;
}

// At the head again, after one whole pass. The registers are read only for
// a pass that may repeat (clean, from the same place, at the same depth):
// the first such pass takes them, the next compares, so a loop is skipped
// from its third time at the head on.
IdleSkipper::Jump IdleSkipper::skipPasses(const At& at) {
  Jump jump;
  if (!pass_.clean || pass_.fallThrough != at.fallThrough || pass_.exceptions != at.exceptions ||
      pass_.depth != at.depth) {
    pass_.armed = false;
    return jump;
  }
  const CoreRegisters now = core_.coreRegisters();
  const bool same = pass_.armed && now == pass_.registers;
  pass_.registers = now;
  pass_.armed = true;
  if (!same || breakpointInPass()) return jump;
  const uint64_t cycles = at.cycle - pass_.cycle;
  if (cycles == 0 || at.cycle >= at.stopCycle) return jump;
  const uint64_t passes = (at.stopCycle - at.cycle) / cycles;
  jump.cycles = passes * cycles;
  jump.instructions = passes * (at.instructions - pass_.instructions);
  passesSkipped_ += passes;
  return jump;
}

bool IdleSkipper::breakpointInPass() const {
  for (uint32_t i = 0; i < pass_.blocks; ++i)
    if (core_.breakpointIn(pass_.blockStart[i], pass_.blockEnd[i])) return true;
  return false;
}

// Entered by the branch back (so each pass costs the block plus a refill),
// with N passes left: m = min(N - 1, passes that end before the stop) are
// taken at once, leaving the register and the flags as the last of them
// leaves them. The final pass, which falls through, runs as usual.
bool IdleSkipper::countdown(const At& at, const BlockCost& cost, Jump& jump) {
  if (at.cycle >= at.stopCycle || core_.inItBlock()) return false;
  const uint32_t value = core_.coreRegister(cost.countdownRegister), step = cost.countdownStep;
  if (value % step != 0) return false;
  const bool powerOfTwo = (step & (step - 1)) == 0;
  const uint64_t left = value ? value / step : powerOfTwo ? (uint64_t(1) << 32) / step : 0;
  if (left < 2) return false;
  const uint64_t cycles = cost.cycles + CycleCost::kPipelineRefill;
  const uint64_t passes = std::min<uint64_t>(left - 1, (at.stopCycle - at.cycle) / cycles);
  if (passes == 0) return false;
  const uint32_t before = value - static_cast<uint32_t>(passes - 1) * step;  // at the last skipped subs
  const uint32_t after = before - step;
  const bool overflow = ((before ^ step) & (before ^ after)) >> 31;
  jump.countdown = true;
  jump.countdownRegister = cost.countdownRegister;
  jump.countdownValue = after;
  jump.nzcv = (after & kXpsrN) | (before >= step ? kXpsrC : 0) | (overflow ? kXpsrV : 0);
  jump.cycles = passes * cycles;
  jump.instructions = passes * cost.instructions;
  passesSkipped_ += passes;
  return true;
}

}  // namespace tm4c
