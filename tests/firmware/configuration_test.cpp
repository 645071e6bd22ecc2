// The configuration the start sequence leaves in the registers, read back
// exactly: the divisors and line control of both UARTs, the clock and memory
// timing, the pins' functions. A value no other test looks at (FBRD never
// written, two stop bits, a wrong field of the memory-timing row) shows here.
#include "fixture_on_board.h"

namespace tm4c::testing {
namespace {

struct Setting {
  const char* name;
  Peripheral& (*peripheral)(Board&);
  uint32_t offset;
  uint32_t value;
};

void PrintTo(const Setting& c, std::ostream* os) { *os << c.name; }

Peripheral& uart0(Board& b) { return b.uart0; }
Peripheral& uart2(Board& b) { return b.uart2; }
Peripheral& sysctl(Board& b) { return b.sysctl; }
Peripheral& portA(Board& b) { return b.portA; }
Peripheral& portJ(Board& b) { return b.portJ; }
Peripheral& portK(Board& b) { return b.portK; }
Peripheral& portN(Board& b) { return b.portN; }

constexpr uint32_t kLcrh8N1Fifo = Uart::LCRH_FEN | (3u << Uart::LCRH_WLEN_S);  // 8 bits, 1 stop, no parity
constexpr uint32_t kRunning = Uart::CTL_UARTEN | Uart::CTL_TXE | Uart::CTL_RXE;

// 120 MHz / (16 x 4800) = 1562 + 32/64.
const Setting kSettings[] = {
    {"UART0_IBRD", uart0, Uart::IBRD, 1562},
    {"UART0_FBRD", uart0, Uart::FBRD, 32},
    {"UART0_LCRH", uart0, Uart::LCRH, kLcrh8N1Fifo},
    {"UART0_CTL", uart0, Uart::CTL, kRunning | Uart::CTL_EOT},
    {"UART0_IFLS", uart0, Uart::IFLS, 0x12},
    {"UART0_IM", uart0, Uart::IM, Uart::INT_RX | Uart::INT_TX | Uart::INT_RT},
    {"UART0_CC", uart0, Uart::CC, Uart::CC_CS_SYSCLK},
    {"UART2_IBRD", uart2, Uart::IBRD, 1562},
    {"UART2_FBRD", uart2, Uart::FBRD, 32},
    {"UART2_LCRH", uart2, Uart::LCRH, kLcrh8N1Fifo},
    {"UART2_CTL", uart2, Uart::CTL, kRunning},
    {"UART2_IFLS", uart2, Uart::IFLS, 0x12},
    {"UART2_IM", uart2, Uart::IM, 0},
    // PLL from the crystal, 240 MHz / 2; MEMTIM0 the 100-120 MHz row (5 wait
    // states, bank clock edge 0, high time 6) for flash and EEPROM, the
    // reserved bits 4 and 20 as they reset.
    {"RSCLKCFG", sysctl, sysctl::RSCLKCFG, 0x13300001},
    {"MEMTIM0", sysctl, sysctl::MEMTIM0, 0x01950195},
    {"PLLFREQ0", sysctl, sysctl::PLLFREQ0, sysctl::PLLFREQ0_PLLPWR | 48},
    {"PLLFREQ1", sysctl, sysctl::PLLFREQ1, 4},
    {"MOSCCTL", sysctl, sysctl::MOSCCTL, sysctl::MOSCCTL_OSCRNG},
    {"RCGCGPIO", sysctl, sysctl::RCGCGPIO, 0x1301},  // A, J, K, N
    {"RCGCUART", sysctl, sysctl::RCGCUART, 0x5},     // 0, 2
    // PA0/PA1 U0RX/U0TX, PA6/PA7 U2RX/U2TX: function 1, digital, 2 mA.
    {"GPIOA_AFSEL", portA, gpio::AFSEL, 0xC3},
    {"GPIOA_PCTL", portA, gpio::PCTL, 0x11000011},
    {"GPIOA_DEN", portA, gpio::DEN, 0xC3},
    {"GPIOA_DR2R", portA, gpio::DR2R, 0xFF},
    {"GPIOA_ODR", portA, gpio::ODR, 0},
    {"GPIOA_PUR", portA, gpio::PUR, 0},
    // Push-pull 2 mA outputs: PJ0/PJ1, PK0-PK7, PN0/PN3/PN4/PN5.
    {"GPIOJ_DIR", portJ, gpio::DIR, 0x03},
    {"GPIOJ_DEN", portJ, gpio::DEN, 0x03},
    {"GPIOJ_AFSEL", portJ, gpio::AFSEL, 0},
    {"GPIOJ_ODR", portJ, gpio::ODR, 0},
    {"GPIOK_DIR", portK, gpio::DIR, 0xFF},
    {"GPIOK_DEN", portK, gpio::DEN, 0xFF},
    {"GPIOK_AFSEL", portK, gpio::AFSEL, 0},
    {"GPIOK_ODR", portK, gpio::ODR, 0},
    {"GPIOK_DR2R", portK, gpio::DR2R, 0xFF},
    {"GPION_DIR", portN, gpio::DIR, 0x39},
    {"GPION_DEN", portN, gpio::DEN, 0x39},
    {"GPION_AFSEL", portN, gpio::AFSEL, 0},
    {"GPION_ODR", portN, gpio::ODR, 0},
    {"GPION_DR2R", portN, gpio::DR2R, 0xFF},
};

class Configuration : public FixtureOnBoard, public ::testing::WithParamInterface<Setting> {};

TEST_P(Configuration, StartSequenceLeavesTheRegisterExactly) {
  board.runFor(ms(10));
  ASSERT_EQ(board.guestErrors(), std::vector<std::string>{});
  const Setting& s = GetParam();
  EXPECT_EQ(s.peripheral(board).read(s.offset), s.value)
      << std::hex << std::showbase << s.name << " reads " << s.peripheral(board).read(s.offset);
}

INSTANTIATE_TEST_SUITE_P(Registers, Configuration, ::testing::ValuesIn(kSettings),
                         [](const ::testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tm4c::testing
