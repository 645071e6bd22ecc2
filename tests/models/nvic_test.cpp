// The interrupt controller: which exception is taken next, masking, the
// enable/pending register banks, level-sensitive lines.
#include <gtest/gtest.h>

#include "cpu/nvic.h"
#include "fake_guest_errors.h"

namespace tm4c {
namespace {

class NvicTest : public ::testing::Test {
 protected:
  testing::RecordingGuestErrors errors;
  Nvic nvic{errors};
};

TEST_F(NvicTest, PendingInterruptIsTakenOnlyWhenEnabledAndUnmasked) {
  nvic.setPending(16 + 5);
  EXPECT_EQ(nvic.nextToTake(false), 0) << "disabled";
  nvic.write(Nvic::ISER0, 1u << 5);
  EXPECT_EQ(nvic.read(Nvic::ISER0), 1u << 5);
  EXPECT_EQ(nvic.read(Nvic::ISPR0), 1u << 5);
  EXPECT_EQ(nvic.nextToTake(true), 0) << "PRIMASK";
  EXPECT_EQ(nvic.nextToTake(false), 21);
  nvic.setPending(Nvic::kHardFault);
  EXPECT_EQ(nvic.nextToTake(true), Nvic::kHardFault) << "PRIMASK does not mask a hard fault";
}

TEST_F(NvicTest, HigherPriorityPreemptsAndEqualPriorityWaits) {
  nvic.write(Nvic::ISER0, 0x3);
  nvic.write(Nvic::IPR0, 0x0000'4020);  // IRQ0 priority 0x20, IRQ1 0x40
  nvic.setPending(16);
  nvic.acknowledge(16);
  nvic.setPending(17);
  EXPECT_EQ(nvic.nextToTake(false), 0) << "IRQ1 (0x40) cannot preempt IRQ0 (0x20)";
  nvic.write(Nvic::IPR0, 0x0000'2020);  // equal: IRQ1 waits though its number is higher
  EXPECT_EQ(nvic.nextToTake(false), 0) << "IRQ1 (0x20) cannot preempt IRQ0 (0x20)";
  nvic.write(Nvic::IPR0, 0x0000'0040);  // now IRQ1 is 0x00
  EXPECT_EQ(nvic.nextToTake(false), 17);
  nvic.complete(16);
  EXPECT_EQ(nvic.read(Nvic::IABR0), 0u);
}

TEST_F(NvicTest, LevelLinePendsOnItsRisingEdgeAndAgainIfStillHighAtReturn) {
  nvic.write(Nvic::ISER0 + 4, 1u << 1);  // IRQ 33, second bank
  nvic.setIrqLine(33, true);
  EXPECT_TRUE(nvic.isPending(16 + 33));
  nvic.acknowledge(16 + 33);
  EXPECT_FALSE(nvic.isPending(16 + 33));
  nvic.complete(16 + 33);
  EXPECT_TRUE(nvic.isPending(16 + 33)) << "still high at return";
  nvic.acknowledge(16 + 33);
  nvic.setIrqLine(33, false);
  nvic.complete(16 + 33);
  EXPECT_FALSE(nvic.isPending(16 + 33));
}

TEST_F(NvicTest, ClearRegistersClearAndAircrNeedsItsKey) {
  nvic.write(Nvic::ISER0, 0xFF);
  nvic.write(Nvic::ICER0, 0x0F);
  EXPECT_EQ(nvic.read(Nvic::ISER0), 0xF0u);
  nvic.write(Nvic::ISPR0, 0x30);
  nvic.write(Nvic::ICPR0, 0x10);
  EXPECT_EQ(nvic.read(Nvic::ISPR0), 0x20u);

  nvic.write(Nvic::AIRCR, 0x0000'0500);
  EXPECT_EQ(nvic.read(Nvic::AIRCR) & 0x700, 0u) << "ignored without the key";
  EXPECT_EQ(errors.messages.size(), 1u);
  nvic.write(Nvic::AIRCR, Nvic::kAircrVectKey | 0x500);
  EXPECT_EQ(nvic.read(Nvic::AIRCR), 0xFA05'0500u);
}

// A report names the core peripheral and register by address, not an offset
// into the NVIC's window.
TEST_F(NvicTest, UnmodelledRegisterIsReportedByItsName) {
  const std::pair<uint32_t, const char*> cases[] = {
      {0x01C, "SysTick calibration (0xE000E01C)"}, {0xD98, "MPU RNR (0xE000ED98)"},
      {0xD3C, "SCB AFSR (0xE000ED3C)"},         {0xD94, "MPU CTRL (0xE000ED94)"},
      {0xDF0, "core debug (0xE000EDF0)"},       {0xF3C, "FPU FPDSCR (0xE000EF3C)"},
  };
  for (const auto& [offset, name] : cases) {
    errors.messages.clear();
    EXPECT_EQ(nvic.read(offset), 0u);
    nvic.write(offset, 5);
    ASSERT_EQ(errors.messages.size(), 2u) << name;
    EXPECT_EQ(errors.messages[0], std::string("read of ") + name + ": not modelled, reads 0");
    EXPECT_EQ(errors.messages[1], std::string("write of 0x005 to ") + name + ": not modelled, ignored");
  }
  EXPECT_EQ(nvic.read(Nvic::CPUID), Nvic::kCpuidCortexM4r0p1);
}

}  // namespace
}  // namespace tm4c
