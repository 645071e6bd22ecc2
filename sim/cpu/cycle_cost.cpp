#include "cycle_cost.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace tm4c {

namespace {

using namespace cycles;

constexpr uint16_t kBranchToSelf = 0xE7FE;    // b.n .

// Coprocessor instructions (first halfword 111x11xx) addressed to CP10 or
// CP11 (bits 11:9 of the second halfword 101): the floating-point unit.
bool isFloatingPoint(const cs_insn& insn) {
  if (insn.size != 4) return false;
  const uint16_t first = static_cast<uint16_t>(insn.bytes[0] | (insn.bytes[1] << 8));
  const uint16_t second = static_cast<uint16_t>(insn.bytes[2] | (insn.bytes[3] << 8));
  return (first & 0xEC00) == 0xEC00 && ((second >> 9) & 7) == 5;
}

uint32_t registerCount(const cs_insn& insn) {
  uint32_t n = 0;
  for (uint8_t i = 0; i < insn.detail->arm.op_count; ++i)
    if (insn.detail->arm.operands[i].type == ARM_OP_REG) ++n;
  return n;
}

const arm_op_mem* memoryOperand(const cs_insn& insn) {
  for (uint8_t i = 0; i < insn.detail->arm.op_count; ++i)
    if (insn.detail->arm.operands[i].type == ARM_OP_MEM) return &insn.detail->arm.operands[i].mem;
  return nullptr;
}

bool isSingleLoad(unsigned id) {
  switch (id) {
    case ARM_INS_LDR: case ARM_INS_LDRB: case ARM_INS_LDRH: case ARM_INS_LDRSB: case ARM_INS_LDRSH:
    case ARM_INS_LDRT: case ARM_INS_LDRBT: case ARM_INS_LDRHT: case ARM_INS_LDRSBT: case ARM_INS_LDRSHT:
    case ARM_INS_LDREX: case ARM_INS_LDREXB: case ARM_INS_LDREXH:
      return true;
    default:
      return false;
  }
}

bool isSingleStore(unsigned id) {
  switch (id) {
    case ARM_INS_STR: case ARM_INS_STRB: case ARM_INS_STRH: case ARM_INS_STRT: case ARM_INS_STRBT:
    case ARM_INS_STRHT: case ARM_INS_STREX: case ARM_INS_STREXB: case ARM_INS_STREXH:
      return true;
    default:
      return false;
  }
}

bool writesPc(const cs_insn& insn) {
  return insn.detail->arm.op_count > 0 && insn.detail->arm.operands[0].type == ARM_OP_REG &&
         insn.detail->arm.operands[0].reg == ARM_REG_PC;
}

// A load whose successor may overlap it: its destination register, else
// ARM_REG_INVALID.
arm_reg pipelinedLoadDestination(const cs_insn& insn) {
  if (!isSingleLoad(insn.id) || writesPc(insn)) return ARM_REG_INVALID;
  return static_cast<arm_reg>(insn.detail->arm.operands[0].reg);
}

// The neighbouring load rule: a single load or store after a single load
// loses a cycle unless its address needs the loaded register.
bool pipelinesAfter(const cs_insn& insn, arm_reg loaded) {
  if (loaded == ARM_REG_INVALID || writesPc(insn)) return false;
  if (!isSingleLoad(insn.id) && !isSingleStore(insn.id)) return false;
  const arm_op_mem* mem = memoryOperand(insn);
  return mem && mem->base != loaded && mem->index != loaded;
}

bool listsPc(const cs_insn& insn) {
  for (uint8_t i = 0; i < insn.detail->arm.op_count; ++i)
    if (insn.detail->arm.operands[i].type == ARM_OP_REG && insn.detail->arm.operands[i].reg == ARM_REG_PC) return true;
  return false;
}

bool alwaysBranches(const cs_insn& insn) {
  if (insn.detail->arm.cc != ARM_CC_AL && insn.detail->arm.cc != ARM_CC_INVALID) return false;
  switch (insn.id) {
    case ARM_INS_B: case ARM_INS_BL: case ARM_INS_BLX: case ARM_INS_BX: case ARM_INS_TBB: case ARM_INS_TBH:
      return true;
    case ARM_INS_POP: case ARM_INS_LDM: case ARM_INS_LDMDB:
      return listsPc(insn);
    default:
      return writesPc(insn) && !isSingleStore(insn.id);
  }
}

// Whether the instruction writes memory, raises an exception, or touches
// state outside the core registers (coprocessors, the floating-point unit,
// the special registers PRIMASK, BASEPRI, FAULTMASK and CONTROL).
bool leavesCoreRegisters(const cs_insn& insn) {
  switch (insn.id) {
    case ARM_INS_STR: case ARM_INS_STRB: case ARM_INS_STRH: case ARM_INS_STRT: case ARM_INS_STRBT:
    case ARM_INS_STRHT: case ARM_INS_STREX: case ARM_INS_STREXB: case ARM_INS_STREXH: case ARM_INS_STREXD:
    case ARM_INS_STRD: case ARM_INS_STM: case ARM_INS_STMDB: case ARM_INS_STMIB: case ARM_INS_STMDA:
    case ARM_INS_PUSH: case ARM_INS_SVC: case ARM_INS_BKPT: case ARM_INS_UDF:
    case ARM_INS_MCR: case ARM_INS_MCR2: case ARM_INS_MCRR: case ARM_INS_MCRR2: case ARM_INS_MRC:
    case ARM_INS_MRC2: case ARM_INS_MRRC: case ARM_INS_MRRC2: case ARM_INS_CDP: case ARM_INS_CDP2:
    case ARM_INS_LDC: case ARM_INS_LDC2: case ARM_INS_STC: case ARM_INS_STC2: case ARM_INS_LDCL: case ARM_INS_STCL:
    case ARM_INS_MSR: case ARM_INS_CPS:
      return true;
    default:
      return insn.mnemonic[0] == 'v';  // VFP and its loads and stores
  }
}

// `subs rN, #step` (or `subs rN, rN, #step`) then `bne` to the block's start.
void findCountdown(const cs_insn* insns, size_t count, uint32_t address, BlockCost& result) {
  if (count != 2) return;
  const cs_arm& sub = insns[0].detail->arm;
  const cs_arm& branch = insns[1].detail->arm;
  if (insns[0].id != ARM_INS_SUB || !sub.update_flags || sub.cc != ARM_CC_AL) return;
  if (insns[1].id != ARM_INS_B || branch.cc != ARM_CC_NE || branch.op_count != 1 ||
      branch.operands[0].type != ARM_OP_IMM || static_cast<uint32_t>(branch.operands[0].imm) != address)
    return;
  const cs_arm_op* ops = sub.operands;
  const bool twoOperands = sub.op_count == 2 && ops[0].type == ARM_OP_REG && ops[1].type == ARM_OP_IMM;
  const bool threeOperands = sub.op_count == 3 && ops[0].type == ARM_OP_REG && ops[1].type == ARM_OP_REG &&
                             ops[1].reg == ops[0].reg && ops[2].type == ARM_OP_IMM;
  if (!twoOperands && !threeOperands) return;
  const int reg = ops[0].reg;
  const int64_t step = ops[sub.op_count - 1].imm;
  if (reg < ARM_REG_R0 || reg > ARM_REG_R12 || step <= 0) return;
  result.countdownRegister = static_cast<uint8_t>(reg - ARM_REG_R0);
  result.countdownStep = static_cast<uint32_t>(step);
}

}  // namespace

CycleCost::CycleCost() {
  if (cs_open(CS_ARCH_ARM, static_cast<cs_mode>(CS_MODE_THUMB | CS_MODE_MCLASS), &handle_) != CS_ERR_OK)
    throw std::runtime_error("capstone: cannot open the Thumb-2 disassembler");
  cs_option(handle_, CS_OPT_DETAIL, CS_OPT_ON);
}

CycleCost::~CycleCost() { cs_close(&handle_); }

uint32_t CycleCost::cost(const cs_insn& insn) const {
  switch (insn.id) {
    case ARM_INS_LDR: case ARM_INS_LDRB: case ARM_INS_LDRH: case ARM_INS_LDRSB: case ARM_INS_LDRSH:
    case ARM_INS_LDRT: case ARM_INS_LDRBT: case ARM_INS_LDRHT: case ARM_INS_LDRSBT: case ARM_INS_LDRSHT:
    case ARM_INS_LDREX: case ARM_INS_LDREXB: case ARM_INS_LDREXH:
    case ARM_INS_STREX: case ARM_INS_STREXB: case ARM_INS_STREXH:
      return kLoad;
    case ARM_INS_STR: case ARM_INS_STRB: case ARM_INS_STRH: case ARM_INS_STRT: case ARM_INS_STRBT:
    case ARM_INS_STRHT: {
      const arm_op_mem* mem = memoryOperand(insn);
      return mem && mem->index != ARM_REG_INVALID ? kStoreRegisterOffset : kStoreImmediateOffset;
    }
    case ARM_INS_LDRD: case ARM_INS_STRD:
      return kDoubleword;
    case ARM_INS_VLDR: case ARM_INS_VSTR:
      return kFpLoadStore;
    case ARM_INS_LDM: case ARM_INS_LDMDB: case ARM_INS_STM: case ARM_INS_STMDB:
    case ARM_INS_VLDMIA: case ARM_INS_VLDMDB: case ARM_INS_VSTMIA: case ARM_INS_VSTMDB:
      return 1 + registerCount(insn) - 1;  // 1 + N; the base register is an operand too
    case ARM_INS_POP: case ARM_INS_PUSH: case ARM_INS_VPOP: case ARM_INS_VPUSH:
      return 1 + registerCount(insn);
    case ARM_INS_SDIV: case ARM_INS_UDIV:
      return kDivide;
    case ARM_INS_ISB:
      return kInstructionBarrier;
    case ARM_INS_MSR: case ARM_INS_MRS:
      return kSpecialReg;
    case ARM_INS_VMLA: case ARM_INS_VMLS: case ARM_INS_VNMLA: case ARM_INS_VNMLS:
    case ARM_INS_VFMA: case ARM_INS_VFMS: case ARM_INS_VFNMA: case ARM_INS_VFNMS:
      return kFpMultiplyAccumulate;
    case ARM_INS_VDIV: case ARM_INS_VSQRT:
      return kFpDivide;
    case ARM_INS_TBB: case ARM_INS_TBH:
      return kTableBranch;
    default:
      return 1;
  }
}

BlockCost CycleCost::block(const uint8_t* code, size_t size, uint32_t address) const {
  BlockCost result;
  result.doneAt.assign(size / 2, 0);
  if (size == 2 && (code[0] | (code[1] << 8)) == kBranchToSelf) result.selfLoop = true;
  cs_insn* insns = nullptr;
  size_t count = cs_disasm(handle_, code, size, address, 0, &insns);
  arm_reg loaded = ARM_REG_INVALID;
  size_t decoded = 0;
  bool storeFree = true;
  for (size_t i = 0; i < count; ++i) {
    uint32_t cycles = cost(insns[i]);
    if (pipelinesAfter(insns[i], loaded)) cycles = std::max<uint32_t>(1, cycles - 1);
    loaded = pipelinedLoadDestination(insns[i]);
    result.cycles += cycles;
    const size_t halfword = (insns[i].address - address) / 2;
    if (result.firstFp < 0 && isFloatingPoint(insns[i])) result.firstFp = static_cast<int>(halfword);
    if (halfword < result.doneAt.size()) result.doneAt[halfword] = static_cast<uint16_t>(result.cycles);
    decoded += insns[i].size;
    storeFree = storeFree && !leavesCoreRegisters(insns[i]);
  }
  result.instructions = static_cast<uint32_t>(count);
  if (count) result.alwaysBranches = alwaysBranches(insns[count - 1]);
  result.storeFree = storeFree && decoded == size;
  if (result.storeFree) findCountdown(insns, count, address, result);
  if (count) cs_free(insns, count);
  // Bytes capstone cannot decode still take time: one cycle per halfword.
  if (count == 0) result.cycles = static_cast<uint32_t>(size / 2);
  return result;
}

std::string CycleCost::disassemble(const uint8_t* code, size_t size, uint32_t address) const {
  cs_insn* insn = nullptr;
  size_t count = cs_disasm(handle_, code, size, address, 1, &insn);
  if (count == 0) return "(undecodable)";
  std::string text = std::string(insn[0].mnemonic) + " " + insn[0].op_str;
  cs_free(insn, count);
  return text;
}

}  // namespace tm4c
