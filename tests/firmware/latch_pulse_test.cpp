// The latch clocks on PN3 and PN4 as a logic analyser sees them: each edge
// at the cycle of the store that made it, so a pulse is as wide as the
// instructions between its two stores take on the Cortex-M4.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "cpu/cycle_cost.h"
#include "fixture_on_board.h"

namespace tm4c::testing {
namespace {

// Cycles of the instructions found between the latch-clock stores, from
// the Cortex-M4 instruction timing (zero wait states, no neighbouring load).
uint32_t documentedCycles(const std::string& mnemonic) {
  if (mnemonic == "str" || mnemonic == "str.w" || mnemonic == "movs" || mnemonic == "mov") return 1;
  if (mnemonic == "ldr" || mnemonic == "ldr.w") return 2;
  return 0;
}

class LatchPulses : public FixtureOnBoard {
 protected:
  // One latch-clock store that moved a pin: where, when, which way, and the
  // return address then live in LR.
  struct Store {
    uint8_t pin;
    PinLevel level;
    uint32_t pc;
    uint32_t lr;
    uint64_t cycle;
  };

  LatchPulses() {
    auto forward = board.portN.onPinChange;
    board.portN.onPinChange = [this, forward](uint8_t pin, PinLevel level) {
      if (pin == 3 || pin == 4)
        stores.push_back({pin, level, board.cpu.pc(), board.cpu.reg(UC_ARM_REG_LR), board.clock.cycles()});
      forward(pin, level);
    };
  }

  // The documented cycles of the instructions that run after the store at
  // `from` up to and including the store at `to`, following calls (BL) and
  // returns (BX LR), each 1 + P with P = 1. 0 when the path takes another
  // branch or is longer than a few dozen instructions.
  uint32_t cyclesBetween(const Store& from, const Store& to) const {
    uint32_t cycles = 0, lr = from.lr;
    uint32_t pc = from.pc;
    pc += (instructionAt(pc).size);
    for (int n = 0; n < 64; ++n) {
      const Instruction insn = instructionAt(pc);
      const uint32_t next = pc + insn.size;
      if (insn.mnemonic == "bl") {
        cycles += 2, lr = next | 1;
        pc = static_cast<uint32_t>(std::stoul(insn.operands.substr(1), nullptr, 16));
      } else if (insn.mnemonic == "bx" && insn.operands == "lr") {
        cycles += 2, pc = lr & ~1u;
      } else if (insn.mnemonic[0] == 'b' || insn.mnemonic[0] == 'c') {
        return 0;
      } else {
        const uint32_t c = documentedCycles(insn.mnemonic);
        if (c == 0) {
          ADD_FAILURE() << "no documented cycles here for `" << insn.mnemonic << " " << insn.operands << "`; add them";
          return 0;
        }
        cycles += c;
        if (pc == to.pc) return cycles;
        pc = next;
      }
    }
    return 0;
  }

  struct Instruction {
    uint32_t size;
    std::string mnemonic, operands;
  };
  Instruction instructionAt(uint32_t address) const {
    uint8_t bytes[4];
    for (uint32_t i = 0; i < 4; ++i) bytes[i] = board.read8(address + i);
    const uint16_t halfword = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
    const uint32_t size = (halfword >> 11) >= 0x1D ? 4 : 2;
    const std::string text = decoder.disassemble(bytes, size, address);
    const size_t space = text.find(' ');
    return {size, text.substr(0, space), space == std::string::npos ? "" : text.substr(space + 1)};
  }

  CycleCost decoder;
  std::vector<Store> stores;
};

TEST_F(LatchPulses, EdgesAreAsFarApartAsTheInstructionsBetweenTheirStores) {
  board.runFor(ms(12));  // the start sequence and the first frame bytes
  ASSERT_EQ(stores.size(), pins["PN3"].size() + pins["PN4"].size()) << "every store that moved a pin is an edge";
  // The edges of both clocks in time order, each with its store.
  std::vector<std::pair<Edge, Store>> edges;
  size_t n3 = 0, n4 = 0;
  for (const Store& s : stores) edges.push_back({s.pin == 3 ? pins["PN3"][n3++] : pins["PN4"][n4++], s});
  size_t checked = 0;
  for (size_t i = 1; i < edges.size(); ++i) {
    const Store &before = edges[i - 1].second, &after = edges[i].second;
    if (before.pc == after.pc && before.cycle == after.cycle) continue;  // one store moved both pins
    const Picos apart = edges[i].first.time - edges[i - 1].first.time;
    EXPECT_GT(apart, 0) << "PN" << int(after.pin) << " edge at the same instant as the one before";
    const uint32_t expected = cyclesBetween(before, after);
    if (expected == 0) continue;
    ++checked;
    const double cycles = static_cast<double>(apart) * board.clock.hz() / kPicosPerS;
    EXPECT_EQ(std::lround(cycles), static_cast<long>(expected))
        << "PN" << int(before.pin) << " at 0x" << std::hex << before.pc << " to PN" << int(after.pin) << " at 0x"
        << after.pc;
  }
  // PN4 rises, PN3 rises, PN3 falls and rises again: three intervals.
  EXPECT_GE(checked, 3u) << "intervals between latch-clock stores on a known path";
}

}  // namespace
}  // namespace tm4c::testing
