#include "periph/gpio.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "fake_guest_errors.h"

namespace tm4c {

void PrintTo(PinLevel level, std::ostream* os) {
  *os << (level == PinLevel::Low ? "Low" : level == PinLevel::High ? "High" : "Floating");
}

namespace {

using namespace gpio;
using testing::RecordingGuestErrors;
using Change = std::pair<uint8_t, PinLevel>;

constexpr uint8_t kU0Rx = 0;  // PA0
constexpr uint8_t kU0Tx = 1;  // PA1
constexpr uint8_t kUart = 1;  // their PCTL function

class GpioTest : public ::testing::Test {
 protected:
  GpioTest() {
    port.onPinChange = [this](uint8_t pin, PinLevel level) { changes.emplace_back(pin, level); };
  }

  void makeOutputs(uint8_t pins) {
    port.write(DEN, port.read(DEN) | pins);
    port.write(DIR, port.read(DIR) | pins);
  }
  void makeInputs(uint8_t pins) { port.write(DEN, port.read(DEN) | pins); }
  void routeToFunction(uint8_t pin, uint8_t function) {
    port.write(DEN, port.read(DEN) | 1u << pin);
    port.write(AFSEL, port.read(AFSEL) | 1u << pin);
    port.write(PCTL, pctlField(pin, function));
  }

  bool reported(const std::string& text) const {
    for (const std::string& m : errors.messages) {
      if (m.find(text) != std::string::npos) return true;
    }
    return false;
  }

  RecordingGuestErrors errors;
  GpioPort port{'A', 0x40004000, errors};
  std::vector<Change> changes;
};

// GPIODATA through the view of `mask`: pins start at 0xA5 (all outputs), then
// `value` is written through the view.
struct MaskCase {
  uint8_t mask;
  uint32_t value;
  uint8_t pinsAfter;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << "mask_0x" << std::hex << unsigned(c.mask) << "_value_0x" << c.value << std::dec; }

class GpioDataMask : public GpioTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(GpioDataMask, WriteChangesOnlyTheMaskedPinsAndReadSeesOnlyThem) {
  const MaskCase& c = GetParam();
  makeOutputs(0xFF);
  port.write(DATA_ALL, 0xA5);
  port.write(dataAddress(c.mask), c.value);
  EXPECT_EQ(port.read(DATA_ALL), c.pinsAfter);
  EXPECT_EQ(port.read(dataAddress(c.mask)), uint32_t(c.pinsAfter & c.mask));
}

INSTANTIATE_TEST_SUITE_P(GpioViews, GpioDataMask,
    ::testing::Values(MaskCase{0xFF, 0x5A, 0x5A},   // 0x3FC: every pin
                      MaskCase{0x00, 0xFF, 0xA5},   // 0x000: no pin
                      MaskCase{0x01, 0x00, 0xA4},   // one pin cleared
                      MaskCase{0x40, 0xFF, 0xE5},   // one pin set
                      MaskCase{0x26, 0xEB, 0xA3},   // 0x098: pins 5, 2, 1
                      MaskCase{0x31, 0x00, 0x84},   // 0x0C4: pins 5, 4, 0
                      MaskCase{0x0F, 0xFFFFFF00, 0xA0}));  // bits above 7 ignored

TEST_F(GpioTest, WritesToInputPinsAreIgnored) {
  makeOutputs(0x0F);
  makeInputs(0xF0);
  port.write(DATA_ALL, 0xFF);
  EXPECT_EQ(port.level(0), PinLevel::High);
  EXPECT_EQ(port.level(7), PinLevel::Floating);
  // The data bits of the input pins kept their reset value of 0.
  port.write(DIR, 0xFF);
  EXPECT_EQ(port.read(DATA_ALL), 0x0Fu);
}

TEST_F(GpioTest, InputsReadTheOutsideLevelOnlyWhileDigitallyEnabled) {
  port.driveExternal(2, true);
  EXPECT_EQ(port.read(dataAddress(0x04)), 0u);
  makeInputs(0x04);
  EXPECT_EQ(port.read(dataAddress(0x04)), 0x04u);
  port.driveExternal(2, false);
  EXPECT_EQ(port.read(dataAddress(0x04)), 0u);
}

TEST_F(GpioTest, PinChangesAreReportedOncePerChangedPinWithTheNewLevel) {
  makeOutputs(0xFF);
  EXPECT_EQ(changes.size(), 8u);  // floating to driven low
  changes.clear();

  port.write(DATA_ALL, 0x05);
  EXPECT_EQ(changes, (std::vector<Change>{{0, PinLevel::High}, {2, PinLevel::High}}));
  changes.clear();

  port.write(DATA_ALL, 0x05);
  port.write(dataAddress(0x02), 0x00);
  EXPECT_TRUE(changes.empty());

  port.write(DIR, 0xFE);
  EXPECT_EQ(changes, (std::vector<Change>{{0, PinLevel::Floating}}));
}

TEST_F(GpioTest, PinChangedFromInsideAListenerIsReportedAfterTheChangeThatCausedIt) {
  makeOutputs(0x01);
  changes.clear();
  // The board wires PA0 to the pad of PA3.
  port.onPinChange = [this](uint8_t pin, PinLevel level) {
    changes.emplace_back(pin, level);
    if (pin == 0) port.driveExternal(3, level == PinLevel::High);
  };
  port.write(DATA_ALL, 0x01);
  EXPECT_EQ(changes, (std::vector<Change>{{0, PinLevel::High}, {3, PinLevel::High}}));
}

// Pad with nothing driving it: pulls decide, else it floats.
struct PullCase {
  const char* name;
  uint8_t pur;
  uint8_t pdr;
  std::optional<bool> outside;
  PinLevel expected;
};

void PrintTo(const PullCase& c, std::ostream* os) { *os << c.name; }

class GpioPull : public GpioTest, public ::testing::WithParamInterface<PullCase> {};

TEST_P(GpioPull, UndrivenPinTakesThePullOrFloats) {
  const PullCase& c = GetParam();
  makeInputs(0x10);
  port.write(PUR, c.pur);
  port.write(PDR, c.pdr);
  port.driveExternal(4, c.outside);
  EXPECT_EQ(port.level(4), c.expected);
}

INSTANTIATE_TEST_SUITE_P(GpioPads, GpioPull,
    ::testing::Values(PullCase{"NoPull", 0x00, 0x00, std::nullopt, PinLevel::Floating},
                      PullCase{"PullUp", 0x10, 0x00, std::nullopt, PinLevel::High},
                      PullCase{"PullDown", 0x00, 0x10, std::nullopt, PinLevel::Low},
                      PullCase{"PullDownReplacesPullUp", 0x10, 0x10, std::nullopt, PinLevel::Low},
                      PullCase{"OtherPinsPull", 0xEF, 0x00, std::nullopt, PinLevel::Floating},
                      PullCase{"OutsideBeatsPullUp", 0x10, 0x00, false, PinLevel::Low},
                      PullCase{"OutsideBeatsPullDown", 0x00, 0x10, true, PinLevel::High}),
    [](const ::testing::TestParamInfo<PullCase>& info) { return std::string(info.param.name); });

TEST_F(GpioTest, PinHasOnePullAtMost) {
  port.write(PDR, 0x10);
  port.write(PUR, 0x30);
  EXPECT_EQ(port.read(PDR), 0x00u);
  port.write(PDR, 0x20);
  EXPECT_EQ(port.read(PUR), 0x10u);
}

TEST_F(GpioTest, OpenDrainOutputOnlyPullsLow) {
  makeOutputs(0x08);
  port.write(ODR, 0x08);
  port.write(PUR, 0x08);
  port.write(DATA_ALL, 0x08);
  EXPECT_EQ(port.level(3), PinLevel::High);  // released to the pull-up
  port.driveExternal(3, false);
  EXPECT_EQ(port.level(3), PinLevel::Low);
  port.driveExternal(3, std::nullopt);
  port.write(DATA_ALL, 0x00);
  EXPECT_EQ(port.level(3), PinLevel::Low);
}

// A pin's configuration and whether it hands the pin to UART function 1.
struct RoutingCase {
  const char* name;
  bool den;
  bool afsel;
  uint8_t function;
  bool routed;
};

void PrintTo(const RoutingCase& c, std::ostream* os) { *os << c.name; }

class GpioRouting : public GpioTest, public ::testing::WithParamInterface<RoutingCase> {
 protected:
  void configure(uint8_t pin) {
    const RoutingCase& c = GetParam();
    port.write(PCTL, pctlField(pin, c.function));
    port.write(AFSEL, c.afsel ? 1u << pin : 0);
    port.write(DEN, c.den ? 1u << pin : 0);
  }
};

TEST_P(GpioRouting, PeripheralOutputDrivesThePinOnlyWhenSelected) {
  Wire u0tx;
  port.connectOutput(kU0Tx, kUart, u0tx);
  configure(kU0Tx);
  changes.clear();
  u0tx.drive(false);
  bool routed = GetParam().routed;
  EXPECT_EQ(port.level(kU0Tx), routed ? PinLevel::Low : PinLevel::Floating);
  u0tx.drive(true);
  EXPECT_EQ(port.level(kU0Tx), routed ? PinLevel::High : PinLevel::Floating);
  EXPECT_EQ(changes, routed ? (std::vector<Change>{{kU0Tx, PinLevel::Low}, {kU0Tx, PinLevel::High}})
                            : std::vector<Change>{});
}

TEST_P(GpioRouting, PinDrivesThePeripheralInputOnlyWhenSelected) {
  Wire u0rx;
  port.connectInput(kU0Rx, kUart, u0rx);
  configure(kU0Rx);
  port.driveExternal(kU0Rx, false);
  EXPECT_EQ(u0rx.level(), !GetParam().routed);
  port.driveExternal(kU0Rx, std::nullopt);  // an open line idles high
  EXPECT_TRUE(u0rx.level());
}

INSTANTIATE_TEST_SUITE_P(GpioConfigurations, GpioRouting,
    ::testing::Values(RoutingCase{"DigitalAlternateFunction1", true, true, kUart, true},
                      RoutingCase{"NotDigital", false, true, kUart, false},
                      RoutingCase{"NoAlternateFunction", true, false, kUart, false},
                      RoutingCase{"OtherFunction", true, true, 2, false},
                      RoutingCase{"FunctionZero", true, true, 0, false}),
    [](const ::testing::TestParamInfo<RoutingCase>& info) { return std::string(info.param.name); });

TEST_F(GpioTest, PinReturnedToGpioStopsFollowingThePeripheral) {
  Wire u0tx;
  port.connectOutput(kU0Tx, kUart, u0tx);
  routeToFunction(kU0Tx, kUart);
  u0tx.drive(false);
  port.write(DIR, 1u << kU0Tx);
  port.write(DATA_ALL, 1u << kU0Tx);
  port.write(AFSEL, 0);
  EXPECT_EQ(port.level(kU0Tx), PinLevel::High);
  u0tx.drive(true);
  u0tx.drive(false);
  EXPECT_EQ(port.level(kU0Tx), PinLevel::High);
}

// Two writes to the drive strength registers, then what each one holds.
struct DriveCase {
  uint32_t first;
  uint32_t firstPins;
  uint32_t second;
  uint32_t secondPins;
  uint32_t dr2r, dr4r, dr8r;
};

void PrintTo(const DriveCase& c, std::ostream* os) { *os << "DR2R_0x" << std::hex << c.dr2r << "_DR4R_0x" << c.dr4r << "_DR8R_0x" << c.dr8r << std::dec; }

class GpioDriveStrength : public GpioTest, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(GpioDriveStrength, EachPinHasExactlyOneDriveStrength) {
  const DriveCase& c = GetParam();
  port.write(c.first, c.firstPins);
  port.write(c.second, c.secondPins);
  EXPECT_EQ(port.read(DR2R), c.dr2r);
  EXPECT_EQ(port.read(DR4R), c.dr4r);
  EXPECT_EQ(port.read(DR8R), c.dr8r);
}

INSTANTIATE_TEST_SUITE_P(GpioWrites, GpioDriveStrength,
    ::testing::Values(DriveCase{DR4R, 0x0F, DR8R, 0x03, 0xF0, 0x0C, 0x03},
                      DriveCase{DR8R, 0xFF, DR2R, 0x01, 0x01, 0x00, 0xFE},
                      DriveCase{DR4R, 0xF0, DR4R, 0x00, 0x0F, 0xF0, 0x00}));  // zeros change nothing

// One input pin's interrupt under each sense: the status an edge or a level
// leaves in RIS, what ICR does to it, and the port's interrupt line.
struct InterruptCase {
  const char* name;
  uint32_t is, ibe, iev;
  std::vector<bool> levels;  // driven in turn from low
  bool rawAfter;             // RIS with the last level held
  bool rawAfterClear;        // RIS after ICR
};

void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class GpioInterrupt : public GpioTest, public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(GpioInterrupt, LatchesEdgesAndFollowsLevels) {
  const InterruptCase& c = GetParam();
  std::vector<bool> line;
  port.onIrqChange = [&](uint8_t n, bool level) {
    EXPECT_EQ(n, 0u);
    line.push_back(level);
  };
  makeInputs(0x04);
  port.driveExternal(2, false);
  port.write(IS, c.is);
  port.write(IBE, c.ibe);
  port.write(IEV, c.iev);
  port.write(ICR, 0xFF);
  port.write(IM, 0x04);
  for (bool level : c.levels) port.driveExternal(2, level);
  EXPECT_EQ(port.read(RIS), c.rawAfter ? 0x04u : 0u);
  EXPECT_EQ(port.read(MIS), port.read(RIS));
  EXPECT_EQ(!line.empty() && line.back(), c.rawAfter) << "the interrupt line follows MIS";
  port.write(ICR, 0x04);
  EXPECT_EQ(port.read(RIS), c.rawAfterClear ? 0x04u : 0u);
  port.write(IM, 0x00);
  EXPECT_EQ(port.read(MIS), 0u);
  EXPECT_TRUE(line.empty() || !line.back());
}

INSTANTIATE_TEST_SUITE_P(
    Senses, GpioInterrupt,
    ::testing::Values(InterruptCase{"RisingEdge", 0, 0, 0x04, {true}, true, false},
                      InterruptCase{"RisingEdgeIgnoresFalling", 0, 0, 0x04, {true, false}, true, false},
                      InterruptCase{"FallingEdgeNotYetSeen", 0, 0, 0x00, {true}, false, false},
                      InterruptCase{"FallingEdge", 0, 0, 0x00, {true, false}, true, false},
                      InterruptCase{"BothEdgesIgnoreIev", 0, 0x04, 0x00, {true}, true, false},
                      InterruptCase{"HighLevelCannotBeCleared", 0x04, 0, 0x04, {true}, true, true},
                      InterruptCase{"HighLevelGone", 0x04, 0, 0x04, {true, false}, false, false},
                      InterruptCase{"LowLevel", 0x04, 0, 0x00, {true, false}, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GpioTest, APinWithoutDigitalEnableRaisesNothing) {
  port.write(IEV, 0x04);
  port.write(IM, 0x04);
  port.driveExternal(2, false);
  port.driveExternal(2, true);
  EXPECT_EQ(port.read(RIS), 0u);
}

TEST(GpioPerPinInterrupts, EachPinHasItsLineUntilTheSummaryIsSelected) {
  RecordingGuestErrors errors;
  GpioPort portP{'P', 0x40065000, errors, true};
  std::vector<std::pair<uint8_t, bool>> lines;
  portP.onIrqChange = [&](uint8_t n, bool level) { lines.emplace_back(n, level); };
  portP.write(DEN, 0x0C);
  portP.write(IBE, 0x0C);
  portP.write(IM, 0x0C);
  portP.driveExternal(3, true);
  portP.write(SI, SI_SUM);
  portP.driveExternal(2, true);
  EXPECT_EQ(lines, (std::vector<std::pair<uint8_t, bool>>{{3, true}, {0, true}, {3, false}}));
}

TEST(GpioProtectedPins, JtagPinsKeepTheirFunctionUntilUnlockedAndCommitted) {
  RecordingGuestErrors errors;
  GpioPort portC{'C', 0x40006000, errors};
  portC.write(AFSEL, 0x00);
  EXPECT_EQ(portC.read(AFSEL), 0x0Fu);
  EXPECT_EQ(errors.messages.size(), 1u);

  portC.write(LOCK, 0x12345678);
  portC.write(CR, 0xFF);
  EXPECT_EQ(portC.read(CR), 0xF0u);
  EXPECT_EQ(errors.messages.size(), 2u);

  portC.write(LOCK, LOCK_KEY);
  EXPECT_EQ(portC.read(LOCK), 0u);
  portC.write(CR, 0xFF);
  portC.write(AFSEL, 0x00);
  EXPECT_EQ(portC.read(AFSEL), 0x00u);
  EXPECT_EQ(errors.messages.size(), 2u);
}

struct ResetCase {
  char letter;
  uint32_t offset;
  uint32_t value;
};

void PrintTo(const ResetCase& c, std::ostream* os) { *os << "GPIO" << c.letter << "_offset_0x" << std::hex << c.offset << std::dec; }

class GpioResetValue : public ::testing::TestWithParam<ResetCase> {};

TEST_P(GpioResetValue, HoldsItsResetValueAtPowerOnAndAfterReset) {
  const ResetCase& c = GetParam();
  RecordingGuestErrors errors;
  GpioPort port{c.letter, 0x40000000, errors};
  EXPECT_EQ(port.read(c.offset), c.value) << "at power-on";
  port.write(LOCK, LOCK_KEY);
  port.write(CR, 0xFF);
  for (uint32_t offset : {DIR, AFSEL, DR8R, ODR, PUR, DEN, PCTL, AMSEL, SLR}) port.write(offset, 0xFF);
  port.reset();
  EXPECT_EQ(port.read(c.offset), c.value) << "after reset";
}

INSTANTIATE_TEST_SUITE_P(GpioRegisters, GpioResetValue,
    ::testing::Values(ResetCase{'A', DIR, 0}, ResetCase{'A', AFSEL, 0}, ResetCase{'A', DEN, 0},
                      ResetCase{'A', PCTL, 0}, ResetCase{'A', PUR, 0}, ResetCase{'A', DR2R, 0xFF},
                      ResetCase{'A', DR8R, 0}, ResetCase{'A', LOCK, LOCK_LOCKED}, ResetCase{'A', CR, 0xFF},
                      ResetCase{'N', DEN, 0}, ResetCase{'K', AMSEL, 0}, ResetCase{'J', SLR, 0},
                      ResetCase{'C', AFSEL, 0x0F}, ResetCase{'C', DEN, 0x0F}, ResetCase{'C', PUR, 0x0F},
                      ResetCase{'C', PCTL, 0x1111}, ResetCase{'C', CR, 0xF0}, ResetCase{'D', CR, 0x7F},
                      ResetCase{'A', PP, PP_EDE}, ResetCase{'A', PERIPHID0, 0x61},
                      ResetCase{'A', PERIPHID0 + 8, 0x18}, ResetCase{'A', PCELLID0, 0x0D},
                      ResetCase{'A', PCELLID0 + 12, 0xB1}));

// A register's offset as the guest error spells it.
struct Offset {
  uint32_t offset;
  const char* spelled;
};

void PrintTo(const Offset& c, std::ostream* os) { *os << c.spelled; }

class GpioReadOnly : public GpioTest, public ::testing::WithParamInterface<Offset> {};

TEST_P(GpioReadOnly, WriteIsReportedAndChangesNothing) {
  const Offset& r = GetParam();
  uint32_t before = port.read(r.offset);
  port.write(r.offset, 0xFF);
  EXPECT_TRUE(reported("read-only register at offset " + std::string(r.spelled)));
  EXPECT_EQ(port.read(r.offset), before);
}

INSTANTIATE_TEST_SUITE_P(GpioRegisters, GpioReadOnly,
                         ::testing::Values(Offset{RIS, "0x414"}, Offset{MIS, "0x418"}, Offset{WAKESTAT, "0x548"},
                                           Offset{PP, "0xFC0"}, Offset{PERIPHID0, "0xFE0"},
                                           Offset{PCELLID0 + 12, "0xFFC"}));

class GpioUnknownOffset : public GpioTest, public ::testing::WithParamInterface<Offset> {};

TEST_P(GpioUnknownOffset, ReadAndWriteAreReportedWithTheOffset) {
  const Offset& r = GetParam();
  EXPECT_EQ(port.read(r.offset), 0u);
  port.write(r.offset, 0xFF);
  ASSERT_EQ(errors.messages.size(), 2u);
  for (const std::string& m : errors.messages) {
    EXPECT_NE(m.find("unknown register at offset " + std::string(r.spelled)), std::string::npos) << m;
  }
  EXPECT_TRUE(changes.empty());
}

// Past WAKESTAT, between the pad and identification registers, past PC, and
// a misaligned access inside the data views.
INSTANTIATE_TEST_SUITE_P(GpioOffsets, GpioUnknownOffset,
                         ::testing::Values(Offset{0x54C, "0x54C"}, Offset{0x800, "0x800"},
                                           Offset{0xFC8, "0xFC8"}, Offset{0x003, "0x003"}));

}  // namespace
}  // namespace tm4c

namespace tm4c {
namespace {

TEST_F(GpioTest, UdmaTriggersAreStoredAndReported) {
  port.write(DMACTL, 0x3);
  EXPECT_EQ(port.read(DMACTL), 0x3u);
  EXPECT_TRUE(reported("uDMA triggers are not modelled"));
}

}  // namespace
}  // namespace tm4c
