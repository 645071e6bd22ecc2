#include "cpu/executor.h"

#include "cpu/alu.h"
#include "cpu/cycle_table.h"
#include "cpu/dsp.h"

namespace tm4c {

namespace {

constexpr uint32_t kXpsrN = 1u << 31, kXpsrZ = 1u << 30, kXpsrC = 1u << 29, kXpsrV = 1u << 28, kXpsrQ = 1u << 27;
constexpr uint32_t kXpsrT = 1u << 24;
constexpr unsigned kXpsrGeShift = 16, kXpsrIpsrMask = 0x1FF;
constexpr uint8_t kLr = 14, kPc = 15;

}  // namespace

uint32_t CoreState::xpsr() const {
  return (n ? kXpsrN : 0) | (z ? kXpsrZ : 0) | (c ? kXpsrC : 0) | (v ? kXpsrV : 0) | (q ? kXpsrQ : 0) |
         (static_cast<uint32_t>(it & 3) << 25) | (static_cast<uint32_t>(it >> 2) << 10) | (thumb ? kXpsrT : 0) |
         (static_cast<uint32_t>(ge) << kXpsrGeShift) | ipsr;
}

void CoreState::setXpsr(uint32_t value) {
  n = value & kXpsrN;
  z = value & kXpsrZ;
  c = value & kXpsrC;
  v = value & kXpsrV;
  q = value & kXpsrQ;
  it = static_cast<uint8_t>(((value >> 25) & 3) | (((value >> 10) & 0x3F) << 2));
  thumb = value & kXpsrT;
  ge = static_cast<uint8_t>((value >> kXpsrGeShift) & 0xF);
  setIpsr(value & kXpsrIpsrMask);
}

void CoreState::setControl(uint32_t value) {
  const bool wasProcess = onProcessStack();
  control = value;
  if (wasProcess != onProcessStack()) std::swap(r[13], otherSp);
}

void CoreState::setIpsr(uint32_t exception) {
  const bool wasProcess = onProcessStack();
  ipsr = exception;
  if (wasProcess != onProcessStack()) std::swap(r[13], otherSp);
}

void Executor::advanceIt() {
  if ((state.it & 7) == 0) state.it = 0;
  else state.it = static_cast<uint8_t>((state.it & 0xE0) | ((state.it << 1) & 0x1F));
}

Executor::Trap Executor::interworkingBranchTo(uint32_t address) {
  if (state.ipsr != 0 && (address >> 28) == 0xF) {
    excReturn_ = address;
    branchTo(address);
    return Trap::ExceptionReturn;
  }
  state.thumb = address & 1;  // clear: the next instruction faults (INVSTATE)
  branchTo(address);
  return Trap::None;
}

Executor::Trap Executor::step() {
  if (!state.thumb) return Trap::InvalidState;
  const uint32_t pc = state.r[kPc];
  const Decoded* slot = cache_.slot(pc);
  const Decoded* d = slot && slot->op != Op::NotDecoded ? slot : decode(pc);
  if (!d) {
    cycles_ += 1;
    return Trap::FetchFault;
  }
  const bool inIt = state.inItBlock();
  if (inIt && !conditionPassed(state.it >> 4)) {
    advanceIt();
    state.r[kPc] = pc + d->length;
    cycles_ += 1;
    ++instructions_;
    loadedRegister_ = kNoLoad;
    return Trap::None;
  }
  // The neighbouring-load saving, decided before the instruction runs.
  const bool single = d->op == Op::Load || d->op == Op::Store || d->op == Op::Ldrex || d->op == Op::Strex;
  const bool pipelined = single && loadedRegister_ != kNoLoad && !(d->op == Op::Load && d->rd == kPc) &&
                         d->rn != loadedRegister_ &&
                         !((d->form & Decoded::kRegisterOffset) && d->rm == loadedRegister_);
  uint32_t cost = d->cycles;
  if (pipelined && cost > 1) --cost;
  accessOffset_ = cost;
  branched_ = false;
  const Trap trap = execute(*d, pc);
  if (isFault(trap)) {
    cycles_ += 1;
    loadedRegister_ = kNoLoad;
    return trap;
  }
  if (inIt && d->op != Op::It) advanceIt();
  if (branched_) cost += cycles::kPipelineRefill;
  state.r[kPc] = branched_ ? target_ : pc + d->length;
  cycles_ += cost;
  ++instructions_;
  loadedRegister_ = (d->op == Op::Load || d->op == Op::Ldrex) && !branched_ ? d->rd : kNoLoad;
  return trap;
}

Executor::Trap Executor::execute(const Decoded& d, uint32_t pc) {
  switch (d.op) {
    case Op::And: case Op::Eor: case Op::Orr: case Op::Orn: case Op::Bic: case Op::Mov: case Op::Mvn:
    case Op::Tst: case Op::Teq: case Op::Add: case Op::Adc: case Op::Sub: case Op::Sbc: case Op::Rsb:
    case Op::Cmp: case Op::Cmn:
      return dataProcessing(d, pc);
    case Op::Movw:
      state.r[d.rd] = d.imm;
      return Trap::None;
    case Op::Movt:
      state.r[d.rd] = (state.r[d.rd] & 0xFFFF) | (d.imm << 16);
      return Trap::None;
    case Op::Mul: case Op::Mla: case Op::Mls: case Op::Smull: case Op::Umull: case Op::Smlal: case Op::Umlal:
    case Op::Umaal: case Op::Sdiv: case Op::Udiv:
      return multiply(d);
    case Op::Clz: case Op::Rbit: case Op::Rev: case Op::Rev16: case Op::Revsh: case Op::Extend: case Op::Bfi:
    case Op::Sbfx: case Op::Ubfx: case Op::Ssat: case Op::Usat: case Op::Ssat16: case Op::Usat16:
      return bitOperation(d);
    case Op::Parallel: case Op::Qadd: case Op::Qsub: case Op::Qdadd: case Op::Qdsub: case Op::Sel: case Op::Usad8:
    case Op::Pkh: case Op::Smulxy: case Op::Smulwy: case Op::Smuad: case Op::Smusd: case Op::Smmul: case Op::Smmls:
    case Op::Smlalxy: case Op::Smlald: case Op::Smlsld:
      return dspOperation(d);
    case Op::Load: case Op::Store: case Op::Ldrd: case Op::Strd:
      return memoryAccess(d, pc);
    case Op::Ldm: case Op::Stm:
      return multipleAccess(d);
    case Op::Ldrex: case Op::Strex: case Op::Clrex:
      return exclusiveAccess(d);
    case Op::TableBranch: {
      const uint32_t base = read(d.rn, pc), index = state.r[d.rm];
      uint32_t entry = 0;
      const Trap t = d.aux == 1 ? load(base + index, 1, entry) : load(base + 2 * index, 2, entry);
      if (t == Trap::None) branchTo(pc + 4 + 2 * entry);
      return t;
    }
    case Op::B:
      if (conditionPassed(d.aux)) branchTo(pc + 4 + d.imm);
      return Trap::None;
    case Op::Bl:
      state.r[kLr] = (pc + 4) | 1;
      branchTo(pc + 4 + d.imm);
      return Trap::None;
    case Op::Bx:
      return interworkingBranchTo(read(d.rm, pc));
    case Op::Blx: {
      const uint32_t target = read(d.rm, pc);
      state.r[kLr] = (pc + 2) | 1;
      return interworkingBranchTo(target);
    }
    case Op::Cbz:
      if ((state.r[d.rn] != 0) == (d.aux != 0)) branchTo(pc + 4 + d.imm);
      return Trap::None;
    case Op::Coprocessor:
      return coprocessor(d, pc);
    case Op::NotDecoded: case Op::Undefined:
      return Trap::Undefined;
    default:
      return system(d, pc);
  }
}

Executor::Trap Executor::dataProcessing(const Decoded& d, uint32_t pc) {
  bool carry = state.c;
  uint32_t operand;
  switch (static_cast<Operand>(d.form)) {
    case Operand::Immediate:
      operand = d.imm;
      if (d.flags & Decoded::kImmCarry) carry = operand >> 31;
      break;
    case Operand::ShiftedByImmediate: {
      const alu::Result r = alu::shiftC(read(d.rm, pc), static_cast<alu::Shift>(d.shiftType), d.shiftAmount, carry);
      operand = r.value;
      carry = r.carry;
      break;
    }
    default: {
      const alu::Result r =
          alu::shiftC(state.r[d.rm], static_cast<alu::Shift>(d.shiftType), state.r[d.ra] & 0xFF, carry);
      operand = r.value;
      carry = r.carry;
      break;
    }
  }
  const uint32_t n = (d.flags & Decoded::kAlignPc) && d.rn == kPc ? (pc + 4) & ~3u : read(d.rn, pc);
  const bool setFlags =
      (d.flags & Decoded::kSetFlags) || ((d.flags & Decoded::kSetFlagsOutsideIt) && !state.inItBlock());
  uint32_t result = 0;
  bool arithmetic = false, writes = true;
  alu::Sum sum{};
  switch (d.op) {
    case Op::And: result = n & operand; break;
    case Op::Tst: result = n & operand; writes = false; break;
    case Op::Eor: result = n ^ operand; break;
    case Op::Teq: result = n ^ operand; writes = false; break;
    case Op::Orr: result = n | operand; break;
    case Op::Orn: result = n | ~operand; break;
    case Op::Bic: result = n & ~operand; break;
    case Op::Mov: result = operand; break;
    case Op::Mvn: result = ~operand; break;
    case Op::Add: sum = alu::addWithCarry(n, operand, false); arithmetic = true; break;
    case Op::Cmn: sum = alu::addWithCarry(n, operand, false); arithmetic = true; writes = false; break;
    case Op::Adc: sum = alu::addWithCarry(n, operand, state.c); arithmetic = true; break;
    case Op::Sub: sum = alu::addWithCarry(n, ~operand, true); arithmetic = true; break;
    case Op::Cmp: sum = alu::addWithCarry(n, ~operand, true); arithmetic = true; writes = false; break;
    case Op::Sbc: sum = alu::addWithCarry(n, ~operand, state.c); arithmetic = true; break;
    default: sum = alu::addWithCarry(~n, operand, true); arithmetic = true; break;  // RSB
  }
  if (arithmetic) result = sum.value;
  if (writes) writeRegister(d.rd, result);
  if (setFlags) {
    setNz(result);
    if (arithmetic) {
      state.c = sum.carry;
      state.v = sum.overflow;
    } else {
      state.c = carry;
    }
  }
  return Trap::None;
}

Executor::Trap Executor::multiply(const Decoded& d) {
  const uint32_t n = state.r[d.rn], m = state.r[d.rm];
  uint32_t& lo = state.r[d.ra];
  uint32_t& hi = state.r[d.rd];
  const uint64_t accumulator = (static_cast<uint64_t>(hi) << 32) | lo;
  uint64_t wide = 0;
  switch (d.op) {
    case Op::Mul:
      state.r[d.rd] = n * m;
      if ((d.flags & Decoded::kSetFlagsOutsideIt) && !state.inItBlock()) setNz(state.r[d.rd]);
      return Trap::None;
    case Op::Mla: state.r[d.rd] = n * m + state.r[d.ra]; return Trap::None;
    case Op::Mls: state.r[d.rd] = state.r[d.ra] - n * m; return Trap::None;
    case Op::Sdiv: case Op::Udiv:
      if (m == 0) {
        if (controls.divideByZeroTrap) return Trap::DivideByZero;
        state.r[d.rd] = 0;
      } else if (d.op == Op::Udiv) {
        state.r[d.rd] = n / m;
      } else {
        const int32_t sn = static_cast<int32_t>(n), sm = static_cast<int32_t>(m);
        state.r[d.rd] = sn == INT32_MIN && sm == -1 ? n : static_cast<uint32_t>(sn / sm);
      }
      return Trap::None;
    case Op::Smull: wide = static_cast<uint64_t>(int64_t{static_cast<int32_t>(n)} * static_cast<int32_t>(m)); break;
    case Op::Umull: wide = uint64_t{n} * m; break;
    case Op::Smlal:
      wide = accumulator + static_cast<uint64_t>(int64_t{static_cast<int32_t>(n)} * static_cast<int32_t>(m));
      break;
    case Op::Umlal: wide = accumulator + uint64_t{n} * m; break;
    default: wide = uint64_t{n} * m + lo + hi; break;  // UMAAL
  }
  lo = static_cast<uint32_t>(wide);
  hi = static_cast<uint32_t>(wide >> 32);
  return Trap::None;
}

Executor::Trap Executor::bitOperation(const Decoded& d) {
  const uint32_t m = state.r[d.rm];
  uint32_t& rd = state.r[d.rd];
  switch (d.op) {
    case Op::Clz: rd = m ? static_cast<uint32_t>(__builtin_clz(m)) : 32; break;
    case Op::Rbit: {
      uint32_t r = 0;
      for (unsigned i = 0; i < 32; ++i) r |= ((m >> i) & 1) << (31 - i);
      rd = r;
      break;
    }
    case Op::Rev: rd = __builtin_bswap32(m); break;
    case Op::Rev16: rd = ((m & 0x00FF00FFu) << 8) | ((m >> 8) & 0x00FF00FFu); break;
    case Op::Revsh: rd = static_cast<uint32_t>(static_cast<int16_t>(((m & 0xFF) << 8) | ((m >> 8) & 0xFF))); break;
    case Op::Extend: {
      const uint32_t x = alu::ror(m, d.shiftAmount);
      const uint32_t a = d.rn == kPc ? 0 : state.r[d.rn];
      switch (d.aux) {
        case 0: rd = a + static_cast<uint32_t>(static_cast<int8_t>(x)); break;
        case 1: rd = a + (x & 0xFF); break;
        case 2: rd = a + static_cast<uint32_t>(static_cast<int16_t>(x)); break;
        case 3: rd = a + (x & 0xFFFF); break;
        default: {  // SXTB16, UXTB16: bytes 0 and 2 to halfwords, added halfword by halfword
          const bool sx = d.aux == 4;
          const uint32_t lowByte = sx ? static_cast<uint32_t>(static_cast<int8_t>(x)) : x & 0xFF;
          const uint32_t highByte = sx ? static_cast<uint32_t>(static_cast<int8_t>(x >> 16)) : (x >> 16) & 0xFF;
          rd = ((a + lowByte) & 0xFFFF) | (((a >> 16) + highByte) << 16);
          break;
        }
      }
      break;
    }
    case Op::Bfi: {
      const uint32_t lsb = d.shiftAmount, msb = d.imm;
      const uint32_t mask = (msb - lsb == 31 ? 0xFFFFFFFFu : ((1u << (msb - lsb + 1)) - 1)) << lsb;
      const uint32_t source = d.rn == kPc ? 0 : state.r[d.rn];
      rd = (rd & ~mask) | ((source << lsb) & mask);
      break;
    }
    case Op::Sbfx: case Op::Ubfx: {
      const uint32_t field = state.r[d.rn] >> d.shiftAmount;
      rd = d.op == Op::Sbfx ? static_cast<uint32_t>(alu::signExtend(field, d.imm))
                            : (d.imm == 32 ? field : field & ((1u << d.imm) - 1));
      break;
    }
    case Op::Ssat: case Op::Usat: {
      const int32_t operand = static_cast<int32_t>(
          alu::shiftC(state.r[d.rn], static_cast<alu::Shift>(d.shiftType), d.shiftAmount, state.c).value);
      const alu::Saturated s = d.op == Op::Ssat ? alu::signedSat(operand, d.imm) : alu::unsignedSat(operand, d.imm);
      rd = s.value;
      state.q |= s.saturated;
      break;
    }
    default: {  // SSAT16, USAT16
      const uint32_t n = state.r[d.rn];
      uint32_t halves[2];
      for (unsigned i = 0; i < 2; ++i) {
        const int32_t h = static_cast<int16_t>(n >> (16 * i));
        const alu::Saturated s = d.op == Op::Ssat16 ? alu::signedSat(h, d.imm) : alu::unsignedSat(h, d.imm);
        halves[i] = s.value & 0xFFFF;
        state.q |= s.saturated;
      }
      rd = halves[0] | (halves[1] << 16);
      break;
    }
  }
  return Trap::None;
}

Executor::Trap Executor::dspOperation(const Decoded& d) {
  const uint32_t n = state.r[d.rn], m = state.r[d.rm], a = state.r[d.ra];
  const bool accumulate = d.ra != kPc;
  dsp::Flags flags{state.ge, state.q};
  uint32_t& rd = state.r[d.rd];
  const uint64_t wide = (static_cast<uint64_t>(state.r[d.rd]) << 32) | state.r[d.ra];  // RdHi:RdLo
  uint64_t wideResult = 0;
  switch (d.op) {
    case Op::Parallel: rd = dsp::parallel(d.aux, n, m, flags); break;
    case Op::Qadd: rd = dsp::qadd(n, m, flags); break;
    case Op::Qsub: rd = dsp::qsub(n, m, flags); break;
    case Op::Qdadd: rd = dsp::qdadd(n, m, flags); break;
    case Op::Qdsub: rd = dsp::qdsub(n, m, flags); break;
    case Op::Sel: rd = dsp::sel(n, m, state.ge); break;
    case Op::Usad8: rd = dsp::usad8(n, m) + (accumulate ? a : 0); break;
    case Op::Pkh: {
      const uint32_t shifted = alu::shiftC(m, static_cast<alu::Shift>(d.shiftType), d.shiftAmount, state.c).value;
      rd = dsp::pkh(d.aux, n, shifted);
      break;
    }
    case Op::Smulxy: rd = dsp::smulxy(n, m, d.aux & 2, d.aux & 1, accumulate, a, flags); break;
    case Op::Smulwy: rd = dsp::smulwy(n, m, d.aux & 1, accumulate, a, flags); break;
    case Op::Smuad: case Op::Smusd:
      rd = dsp::dualMultiply(d.op == Op::Smusd, n, m, d.aux & 1, accumulate, a, flags);
      break;
    case Op::Smmul: rd = dsp::mostSignificantMultiply(false, n, m, accumulate, a, d.aux & 1); break;
    case Op::Smmls: rd = dsp::mostSignificantMultiply(true, n, m, true, a, d.aux & 1); break;
    case Op::Smlalxy: {
      const int32_t x = static_cast<int16_t>(d.aux & 2 ? n >> 16 : n), y = static_cast<int16_t>(d.aux & 1 ? m >> 16 : m);
      wideResult = wide + static_cast<uint64_t>(int64_t{x} * y);
      break;
    }
    default:  // SMLALD, SMLSLD
      wideResult = dsp::dualMultiplyLong(d.op == Op::Smlsld, n, m, d.aux & 1, wide);
      break;
  }
  if (d.op == Op::Smlalxy || d.op == Op::Smlald || d.op == Op::Smlsld) {
    state.r[d.ra] = static_cast<uint32_t>(wideResult);
    state.r[d.rd] = static_cast<uint32_t>(wideResult >> 32);
  }
  state.ge = flags.ge;
  state.q = flags.q;
  return Trap::None;
}

Executor::Trap Executor::coprocessor(const Decoded& d, uint32_t pc) {
  constexpr uint8_t kFpSingle = 10, kFpDouble = 11;
  if ((d.aux & 0xE) != kFpSingle || !controls.fpEnabled) return Trap::NoCoprocessor;
  static_assert(kFpDouble == (kFpSingle | 1));
  class Host final : public vfp::Host {
   public:
    Host(Executor& e, uint32_t pc) : e_(e), pc_(pc) {}
    uint32_t reg(unsigned n) override { return n == 15 ? (pc_ + 4) & ~3u : e_.state.r[n]; }
    void setReg(unsigned n, uint32_t v) override { e_.state.r[n] = v; }
    void setNzcv(uint32_t f) override {
      e_.state.n = f & kXpsrN;
      e_.state.z = f & kXpsrZ;
      e_.state.c = f & kXpsrC;
      e_.state.v = f & kXpsrV;
    }
    bool read32(uint32_t address, uint32_t& value) override { return record(e_.load(address, 4, value, true)); }
    bool write32(uint32_t address, uint32_t value) override { return record(e_.store(address, 4, value, true)); }
    Trap trap = Trap::None;

   private:
    bool record(Trap t) {
      if (t != Trap::None && trap == Trap::None) trap = t;
      return t == Trap::None;
    }
    Executor& e_;
    uint32_t pc_;
  } host(*this, pc);
  unsigned cost = 1;
  const vfp::Result result = vfp::execute(d.imm, pc, fp, host, cost);
  accessOffset_ = cost;
  if (result == vfp::Result::Undefined) return Trap::Undefined;
  if (result == vfp::Result::Fault) return host.trap == Trap::None ? Trap::BusFault : host.trap;
  state.control |= CoreState::kControlFpca;
  cycles_ += cost - 1;  // the table's 1 is charged with every instruction
  return Trap::None;
}

Executor::Trap Executor::system(const Decoded& d, uint32_t pc) {
  (void)pc;
  switch (d.op) {
    case Op::It:
      state.it = static_cast<uint8_t>(d.imm);
      return Trap::None;
    case Op::Nop: case Op::Isb:
      return Trap::None;
    case Op::Wfi:
      return Trap::WaitForInterrupt;
    case Op::Wfe:
      if (eventLatched_) {
        eventLatched_ = false;
        return Trap::None;
      }
      return Trap::WaitForEvent;
    case Op::Sev:
      eventLatched_ = true;
      return Trap::None;
    case Op::Svc:
      return Trap::Svc;
    case Op::Bkpt:
      return Trap::Breakpoint;
    case Op::Mrs: {
      const uint32_t sysm = d.aux;
      uint32_t value = 0;
      if (sysm < 8) {
        if (sysm & 1) value |= state.ipsr;
        if (!(sysm & 4)) value |= (state.xpsr() & 0xF8000000u) | (static_cast<uint32_t>(state.ge) << kXpsrGeShift);
      } else if (state.privileged()) {
        switch (sysm) {
          case 8: value = state.msp(); break;
          case 9: value = state.psp(); break;
          case 16: value = state.primask; break;
          case 17: case 18: value = state.basepri; break;
          case 19: value = state.faultmask; break;
          case 20: value = state.control; break;
          default: break;
        }
      } else if (sysm == 20) {
        value = state.control;
      }
      state.r[d.rd] = value;
      return Trap::None;
    }
    case Op::Msr: {
      const uint32_t sysm = d.aux, value = state.r[d.rn];
      if (sysm < 8) {
        if (!(sysm & 4)) {
          if (d.imm & 2) {
            state.n = value & kXpsrN;
            state.z = value & kXpsrZ;
            state.c = value & kXpsrC;
            state.v = value & kXpsrV;
            state.q = value & kXpsrQ;
          }
          if (d.imm & 1) state.ge = static_cast<uint8_t>((value >> kXpsrGeShift) & 0xF);
        }
        return Trap::None;
      }
      if (!state.privileged()) return Trap::None;
      // NMI and HardFault run at priorities FAULTMASK cannot raise to.
      const bool faultmaskWritable = state.ipsr != 2 && state.ipsr != 3;
      switch (sysm) {
        case 8: state.setMsp(value & ~3u); break;
        case 9: state.setPsp(value & ~3u); break;
        case 16: state.primask = value & 1; break;
        case 17: state.basepri = value & 0xFF; break;
        case 18:
          if ((value & 0xFF) && ((value & 0xFF) < state.basepri || state.basepri == 0)) state.basepri = value & 0xFF;
          break;
        case 19: if (faultmaskWritable) state.faultmask = value & 1; break;
        case 20: {
          uint32_t control = (state.control & ~(CoreState::kControlNpriv | CoreState::kControlFpca)) |
                             (value & (CoreState::kControlNpriv | CoreState::kControlFpca));
          if (state.ipsr == 0) control = (control & ~CoreState::kControlSpsel) | (value & CoreState::kControlSpsel);
          state.setControl(control);
          break;
        }
        default: break;
      }
      return Trap::None;
    }
    case Op::Cps: {
      if (!state.privileged()) return Trap::None;
      const bool disable = d.aux & 0x10;
      if (d.aux & 2) state.primask = disable;
      if ((d.aux & 1) && (!disable || (state.ipsr != 2 && state.ipsr != 3))) state.faultmask = disable;
      return Trap::None;
    }
    default:
      return Trap::Undefined;
  }
}

}  // namespace tm4c
