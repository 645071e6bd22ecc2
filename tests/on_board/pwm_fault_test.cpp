// The pwm_fault image: the fault inputs on their pins drive the outputs they
// guard to their fault levels from the cycle the input asserts, back to the
// generator when it clears (or never, latched), raise the fault interrupt,
// and leave the counter running; the same block by block and with
// fast-forward.
#include <gtest/gtest.h>

#include <vector>

#include "../support/image_on_board.h"
#include "cli/pin_stimulus.h"

namespace tm4c::testing {
namespace {

constexpr Picos kPeriod = 400 * 2 * kPicosPerS / 16'000'000;  // generator 0: 400 counts at 8 MHz
constexpr uint32_t kPwm0 = 0x40028000;
constexpr uint32_t kRis = kPwm0 + 0x018, kStatus = kPwm0 + 0x020;
constexpr uint32_t kFltStat0Gen0 = kPwm0 + 0x804, kFltStat0Gen1 = kPwm0 + 0x884;

// M0FAULT0 (PF4, active low) asserted twice; M0FAULT1 (PK6, active high) once.
struct Fault {
  Picos from, to;
};
constexpr Fault kFault0[] = {{us(300), us(420)}, {us(700), us(760)}};
constexpr Picos kFault1At = us(500);

size_t edgesWithin(const PinRecord& pins, const char* pin, Picos from, Picos to) {
  size_t n = 0;
  for (const Edge& e : pins.at(pin))
    if (e.time > from && e.time < to) ++n;
  return n;
}

bool edgeAt(const PinRecord& pins, const char* pin, Picos t, PinLevel level) {
  for (const Edge& e : pins.at(pin))
    if (e.time == t) return e.level == level;
  return false;
}

TEST(PwmFault, OutputsTakeTheirFaultLevelsWhileTheFaultInputIsAsserted) {
  const auto run = expectModesAgree(
      "pwm_fault", [](ImageOnBoard& r) { r.board.runFor(ms(1)); },
      [](ImageOnBoard& r) {
        drivePin(r.board, parsePinStimulus("PF4=1@0,0@300us,1@420us,0@700us,1@760us"));
        drivePin(r.board, parsePinStimulus("PK6=0@0,1@500us,0@530us"));
      });
  const PinRecord& pins = run->pins;
  for (const Fault& f : kFault0) {
    // PF0 (pwmA, mostly low) rises to FAULTVAL 1 at the fault's cycle and
    // falls back to the generator's low when it clears; PF1 is FAULTVAL 0
    // inverted: high. Neither moves during the fault.
    EXPECT_TRUE(edgeAt(pins, "PF0", f.from, PinLevel::High)) << f.from;
    EXPECT_TRUE(edgeAt(pins, "PF0", f.to, PinLevel::Low)) << f.to;
    for (const char* pin : {"PF0", "PF1"}) {
      EXPECT_EQ(pins.levelAt(pin, f.from), PinLevel::High) << pin << ' ' << f.from;
      EXPECT_EQ(edgesWithin(pins, pin, f.from, f.to), 0u) << pin << ' ' << f.from;
    }
  }
  // The counter ran on through the faults: PF0's own rises keep the period.
  const std::vector<Edge>& pf0 = pins.at("PF0");
  Picos first = 0;
  size_t rises = 0;
  for (const Edge& e : pf0) {
    if (e.level != PinLevel::High || e.time == kFault0[0].from || e.time == kFault0[1].from) continue;
    if (!first) first = e.time;
    EXPECT_EQ((e.time - first) % kPeriod, 0u) << e.time;
    ++rises;
  }
  EXPECT_GT(rises, 15u);
  // Latched: PF2 goes low at M0FAULT1's cycle and stays low after it clears.
  EXPECT_TRUE(edgeAt(pins, "PF2", kFault1At, PinLevel::Low));
  EXPECT_EQ(edgesWithin(pins, "PF2", kFault1At, ms(1) + 1), 0u);
  // One interrupt a fault; generator 1's condition stays latched, and its
  // FLTSTAT0 holds both inputs as asserted since (M0FAULT0 in the image's
  // sense too). Generators 2 and 3 (input 0, active high) are not checked.
  EXPECT_EQ(run->read32("faults"), 2u);
  EXPECT_EQ(run->board.read32(run->board.address("faults") + 4), 1u);
  EXPECT_EQ(run->board.read32(kStatus) & 0b11, 0b10u);
  EXPECT_EQ((run->board.read32(kRis) >> 16) & 0b11, 0b10u);
  EXPECT_EQ(run->board.read32(kFltStat0Gen0), 0u);
  EXPECT_EQ(run->board.read32(kFltStat0Gen1), 0b11u);
  EXPECT_GE(run->read32("zeros"), 19u);
  EXPECT_TRUE(run->board.guestErrors().empty()) << run->board.guestErrors().front();
}

}  // namespace
}  // namespace tm4c::testing
