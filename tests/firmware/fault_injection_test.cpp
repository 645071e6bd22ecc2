// Faults injected in the board: a PLL that never locks, a spurious
// interrupt on a vector the firmware does not serve, an access to a
// peripheral whose clock was switched off.
#include "fixture_on_board.h"
#include "periph/sysctl.h"

namespace tm4c::testing {
namespace {

class FaultInjection : public FixtureOnBoard {};

TEST_F(FaultInjection, PllThatNeverLocksLeavesTheFirmwareOnTheInternalOscillatorNotWedged) {
  board.sysctl.setPllNeverLocks(true);
  board.runFor(ms(500));

  EXPECT_FALSE(board.halted()) << board.haltReport();
  EXPECT_EQ(read32("g_ui32SysClock"), 0u) << "the failed set-up reports 0";
  EXPECT_EQ(board.clock.hz(), 16'000'000u) << "back on PIOSC";
  // The start sequence still ran to its end: the bus latched, PJ0 high,
  // the control loop running.
  ASSERT_EQ(risingEdges("PJ0"), 1u);
  EXPECT_LT(pins["PJ0"].back().time, ms(200)) << "the lock wait is bounded";
  EXPECT_EQ(board.pin("PK0"), PinLevel::High);
  EXPECT_EQ(read8("data"), 0x01u);
  // With a zero clock the UART divisors are zero: the UART cannot run and
  // the model says so; no frames flow.
  EXPECT_LE(uart0.size(), 1u);
  const bool reported = std::any_of(board.guestErrors().begin(), board.guestErrors().end(),
                                    [](const std::string& e) { return e.find("UART0") != std::string::npos; });
  EXPECT_TRUE(reported);
}

TEST_F(FaultInjection, SpuriousInterruptOnAnotherVectorEndsInIntDefaultHandler) {
  board.runFor(ms(50));
  constexpr unsigned kGpioPortAIrq = 0;
  board.nvic.write(Nvic::ISER0, 1u << kGpioPortAIrq);
  board.nvic.setPending(16 + kGpioPortAIrq);
  board.runFor(ms(10));

  ASSERT_TRUE(board.halted());
  EXPECT_NE(board.haltReport().find("IntDefaultHandler"), std::string::npos) << board.haltReport();
  EXPECT_NE(board.haltReport().find("IRQ 0"), std::string::npos) << board.haltReport();
}

TEST_F(FaultInjection, AccessToAGatedPeripheralIsABusFaultReportedWithPcAndSourceLine) {
  board.runFor(ms(50));
  constexpr uint32_t kPortNGate = 1u << 12;
  board.sysctl.write(sysctl::RCGCGPIO, board.sysctl.read(sysctl::RCGCGPIO) & ~kPortNGate);
  board.runFor(ms(30));  // the next LED flash writes port N

  ASSERT_TRUE(board.halted());
  const std::string& report = board.haltReport();
  EXPECT_EQ(report.rfind("halted in FaultISR ", 0), 0u) << report;
  EXPECT_NE(report.find(", PC 0x"), std::string::npos) << report;
  EXPECT_NE(report.find(" at tm4c1294ncpdt_startup_ccs.cpp:"), std::string::npos) << "the source line: " << report;
  ASSERT_FALSE(board.guestErrors().empty());
  const std::string& fault = board.guestErrors().back();
  EXPECT_NE(fault.find("bus fault"), std::string::npos) << fault;
  EXPECT_NE(fault.find("0x40064"), std::string::npos) << "the port N address: " << fault;
  EXPECT_NE(fault.find(", GPIOPinWrite at gpio.cpp:"), std::string::npos)
      << "the routine and source line that made the access: " << fault;
  EXPECT_EQ(board.nvic.hfsr() & Nvic::kHfsrForced, Nvic::kHfsrForced) << "escalated to a hard fault";
}

}  // namespace
}  // namespace tm4c::testing
