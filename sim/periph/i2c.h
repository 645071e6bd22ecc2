// An inter-integrated circuit (I2C) module of the TM4C1294NCPDT, I2C0 to
// I2C9, as a bus master in standard and fast mode.
//
// Register window: 4 KiB at the instance base (I2C0 0x40020000 ... I2C3
// 0x40023000, I2C4 0x400C0000 ... I2C7 0x400C3000, I2C8 0x400B8000, I2C9
// 0x400B9000). Clock: RCGCI2C bit n.
// Interrupt: one level-sensitive line (onIrqChange), high while MMIS has a bit.
// Pins: scl() I2CnSCL and sda() I2CnSDA are the master's drives, low or let
// go (an open-drain output: the pad's GPIOODR lets a 1 go, the bus's pull-up
// makes it high); sclIn() and sdaIn() are the lines as the pins see them. A
// device on the bus (attach) pulls SDA low through deviceSda(), which the
// board drives onto the SDA pin, so the line is low while either side pulls.
//
// Bus timing: one tick is 2 x (1 + MTPR.TPR) system clocks; SCL is low for
// SCL_LP = 6 ticks and high for SCL_HP = 4, a period of 10 ticks. A START
// from an idle bus pulls SDA low at the MCS write and SCL low 4 ticks
// later. Each bit then begins as SCL falls: SDA takes its new value 3 ticks
// in (whoever drives it: master or device), SCL rises at 6 ticks, where the
// master samples SDA, and falls at 10. A byte is 8 bits, most significant
// first, and the acknowledge bit (SDA low: ACK). A repeated START: SDA let
// go 3 ticks into the low phase, SCL up at 6, SDA down at 10, SCL down at
// 14. A STOP: SDA low at 3, SCL up at 6, SDA up at 10.
// A command (MCS with RUN) sends the address (MSA) and one data byte (MDR),
// or receives one (into MDR, acknowledged as MCS.ACK says); without START it
// transfers one more byte. MCS.BUSY is set from the write until the byte's
// acknowledge clock ends (or, with STOP, until the STOP is on the bus);
// then MRIS.RIS rises. Without STOP the master holds SCL low and lets SDA
// go, waiting for the next command.
// A NACK (SDA high at the acknowledge clock) sets MCS.ERROR with ADRACK (on
// the address) or DATACK (on data) and NACKRIS; the data byte of a NACKed
// address is not sent. With STOP in the command a STOP follows; without it
// the master holds the bus for a STOP (MCS = STOP) or a repeated START.
// Arbitration: the master reads SDA at each rising SCL of the bits it
// sends; a 1 it let go that reads 0 loses the bus (MCS.ARBLST and ERROR,
// ARBLOSTRIS): it lets go of both lines and ends the command. A START asked
// for while another drive holds the bus (BUSBSY without this master) loses
// arbitration at once. BUSBSY follows the bus as the pins see it: set at a
// START (SDA falling while SCL is high, STARTRIS), cleared at a STOP (SDA
// rising while SCL is high, STOPRIS), whoever made them. MBMON reads the
// lines.
//
// Caveat: slave mode (MCR.SFE, the slave registers), loopback (MCR.LPBK),
// high-speed mode (MCS.HS, MTPR.HS), burst and quick commands (MCS.BURST,
// QCMD, MBLEN), the FIFOs, uDMA and the clock low time-out (MCLKOCNT,
// CLKTO) are not modelled and are reported when used. A device cannot
// stretch the clock: the master drives SCL on its own timing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/peripheral.h"
#include "core/scheduler.h"
#include "core/wire.h"

namespace tm4c {

namespace i2c {

// Register offsets.
constexpr uint32_t MSA = 0x000;       // master slave address
constexpr uint32_t MCS = 0x004;       // master control (write) / status (read)
constexpr uint32_t MDR = 0x008;       // master data
constexpr uint32_t MTPR = 0x00C;      // master timer period
constexpr uint32_t MIMR = 0x010;      // master interrupt mask
constexpr uint32_t MRIS = 0x014;      // master raw interrupt status
constexpr uint32_t MMIS = 0x018;      // master masked interrupt status
constexpr uint32_t MICR = 0x01C;      // master interrupt clear
constexpr uint32_t MCR = 0x020;       // master configuration
constexpr uint32_t MCLKOCNT = 0x024;  // master clock low time-out count
constexpr uint32_t MBMON = 0x02C;     // master bus monitor
constexpr uint32_t MBLEN = 0x030;     // master burst length
constexpr uint32_t MBCNT = 0x034;     // master burst count
constexpr uint32_t PP = 0xFC0;        // peripheral properties
constexpr uint32_t PC = 0xFC4;        // peripheral configuration

// MSA fields.
constexpr uint32_t MSA_RS = 1u << 0;  // receive (1) or send (0)
constexpr uint32_t MSA_SA_SHIFT = 1;  // the 7-bit slave address
// MCS bits written.
constexpr uint32_t MCS_RUN = 1u << 0;
constexpr uint32_t MCS_START = 1u << 1;
constexpr uint32_t MCS_STOP = 1u << 2;
constexpr uint32_t MCS_ACK = 1u << 3;    // acknowledge a received byte
constexpr uint32_t MCS_HS = 1u << 4;     // high-speed mode
constexpr uint32_t MCS_QCMD = 1u << 5;   // quick command
constexpr uint32_t MCS_BURST = 1u << 6;  // burst of MBLEN bytes
// MCS bits read.
constexpr uint32_t MCS_BUSY = 1u << 0;
constexpr uint32_t MCS_ERROR = 1u << 1;
constexpr uint32_t MCS_ADRACK = 1u << 2;  // the address was not acknowledged
constexpr uint32_t MCS_DATACK = 1u << 3;  // the data was not acknowledged
constexpr uint32_t MCS_ARBLST = 1u << 4;
constexpr uint32_t MCS_IDLE = 1u << 5;
constexpr uint32_t MCS_BUSBSY = 1u << 6;
constexpr uint32_t MCS_CLKTO = 1u << 7;
// MTPR fields.
constexpr uint32_t MTPR_TPR_M = 0x7F;
constexpr uint32_t MTPR_HS = 1u << 7;
constexpr uint32_t MTPR_PULSEL_M = 0x7u << 16;  // glitch filter width
// MIMR, MRIS, MMIS, MICR bits.
constexpr uint32_t INT_MASTER = 1u << 0;  // a command ended
constexpr uint32_t INT_CLK = 1u << 1;     // clock low time-out
constexpr uint32_t INT_NACK = 1u << 4;
constexpr uint32_t INT_START = 1u << 5;   // START seen on the bus
constexpr uint32_t INT_STOP = 1u << 6;    // STOP seen on the bus
constexpr uint32_t INT_ARBLOST = 1u << 7;
constexpr uint32_t INT_ALL = 0xFFF;       // with uDMA and FIFO requests
// MCR bits.
constexpr uint32_t MCR_LPBK = 1u << 0;  // loopback to this module's slave
constexpr uint32_t MCR_MFE = 1u << 4;   // master enable
constexpr uint32_t MCR_SFE = 1u << 5;   // slave enable
constexpr uint32_t MCR_GFE = 1u << 6;   // glitch filter enable
// MBMON bits.
constexpr uint32_t MBMON_SCL = 1u << 0;
constexpr uint32_t MBMON_SDA = 1u << 1;
// PP, PC: high-speed mode available and enabled.
constexpr uint32_t PP_HS = 1u << 0;
constexpr uint32_t PC_HS = 1u << 0;

// SCL low and high times in ticks of 2 x (1 + TPR) system clocks.
constexpr unsigned SCL_LP = 6, SCL_HP = 4;
// Where in the low phase SDA changes, in ticks after SCL falls.
constexpr unsigned kSdaChange = SCL_LP / 2;

}  // namespace i2c

// A device on an I2C bus, as the master's bytes reach it. The bus's START
// and STOP are those seen on the pins.
class I2cDevice {
 public:
  virtual ~I2cDevice() = default;
  virtual void start() = 0;
  // The byte after a START (address and R/W): whether the device answers.
  virtual bool address(uint8_t byte) = 0;
  // A byte the master sends to the device it addressed: acknowledged?
  virtual bool write(uint8_t byte) = 0;
  // The next byte the device sends: all ones (SDA let go) unless it was
  // addressed for a read.
  virtual uint8_t read() = 0;
  virtual void stop() = 0;
};

class I2c final : public Peripheral {
 public:
  I2c(const std::string& name, uint32_t base, SystemClock& clock, Scheduler& scheduler, GuestErrors& errors);

  uint32_t read(uint32_t offset) override;
  uint32_t peek(uint32_t offset) const override;
  void write(uint32_t offset, uint32_t value) override;
  void reset() override;
  // MBMON follows the lines, which change between the events that end a
  // time slice.
  bool readIsPure(uint32_t offset) const override { return offset != i2c::MBMON; }
  std::vector<RegisterName> registerNames() const override;

  Wire& scl() { return scl_; }
  Wire& sda() { return sda_; }
  Wire& sclIn() { return sclIn_; }
  Wire& sdaIn() { return sdaIn_; }
  Wire& deviceSda() { return deviceSda_; }
  void attach(I2cDevice& device) { devices_.push_back(&device); }
  bool hasDevices() const { return !devices_.empty(); }

  std::function<void(bool level)> onIrqChange;

 private:
  enum class Phase { Idle, Holding, Running };
  enum class ByteKind { Address, Send, Receive };

  std::optional<uint32_t> registerValue(uint32_t offset) const;
  uint32_t mcs() const;
  void command(uint32_t value);
  // Runs `action` `n` ticks from now, unless the module is reset first.
  void afterTicks(unsigned n, std::function<void()> action);
  void beginByte(ByteKind kind, uint8_t value);
  void bitChange(unsigned bit);
  void bitRise(unsigned bit);
  void bitFall(unsigned bit);
  void byteDone();
  void beginStop();
  void loseArbitration();
  void endCommand();
  void driveSda(bool master, bool device);
  void lineChanged();
  void updateIrq();

  SystemClock& clock_;
  Scheduler& scheduler_;
  std::vector<I2cDevice*> devices_;
  uint32_t msa_ = 0, mdr_ = 0, mtpr_ = 0, mimr_ = 0, ris_ = 0, mcr_ = 0, mclkocnt_ = 0, mblen_ = 0, pc_ = 0;
  uint32_t status_ = 0;  // ERROR, ADRACK, DATACK, ARBLST of the last command
  bool irq_ = false;

  // The command on the bus.
  Phase phase_ = Phase::Idle;
  bool receiving_ = false;  // the direction the last START's address gave
  bool stopAsked_ = false, ackAsked_ = false;
  Picos tick_ = 0;
  ByteKind kind_ = ByteKind::Address;
  uint8_t shifting_ = 0, sampled_ = 0, answer_ = 0;
  bool acked_ = false;
  uint64_t generation_ = 0;  // moved on by reset: events of before do nothing

  // The bus as the pins see it.
  bool busBusy_ = false;
  bool lastSclIn_ = true, lastSdaIn_ = true;

  Wire scl_{true}, sda_{true}, sclIn_{true}, sdaIn_{true}, deviceSda_{true};
};

}  // namespace tm4c
