// The flash memory controller of the TM4C1294NCPDT: programming and erasing
// the 1 MiB of on-chip flash from firmware, and the flash registers of the
// system control space (BOOTCFG, FMPREn, FMPPEn).
//
// Register window: 0x400FD000, 0x1000 bytes (FMA, FMD, FMC, FCRIS, FCIM,
// FCMISC, FMC2, FWBVAL, FLPEKEY, FWB0-31, FLASHPP, SSIZE). BOOTCFG and the
// protection registers live at 0x400FE1D0, 0x400FE200 and 0x400FE400, inside
// system control's window: SysCtl hands their accesses to this model.
// Interrupt: flash memory control and EEPROM control (interrupt 29), high
// while FCMISC has a bit.
// Pins: none.
//
// Erased flash reads 0xFFFFFFFF. An operation starts by writing FMC (or
// FMC2) with the write key in its upper half: 0xA442 while BOOTCFG.KEY is 1
// (as the chip leaves the factory), FLPEKEY's key once BOOTCFG.KEY is 0. A
// write with any other key is ignored, as on the chip, and reported.
//   WRITE   programs the word FMD at FMA (word-aligned);
//   ERASE   erases the 16 KiB block holding FMA;
//   MERASE  erases the whole flash;
//   WRBUF   (FMC2) programs each FWBn whose FWBVAL bit is set, at FMA's
//           32-word-aligned address plus 4n, and clears FWBVAL.
// The bit stays set for the programming or erase time and clears when the
// operation is done, with FCRIS.PRIS. Programming only clears bits: a word
// written over a 0 bit with a 1 keeps the 0 and sets INVDRIS, and the verify
// that follows fails (PROGRIS). The new content is in flash when the
// operation ends.
//
// Protection: FMPREn and FMPPEn read all ones (every 2 KiB block readable
// and programmable) from reset. Firmware may clear FMPPE bits; a program or
// erase that touches a block whose FMPPE bit is clear changes nothing and
// sets ARIS (an access violation). A mass erase with any block protected is
// refused whole.
//
// While an operation runs, the bank pair it works in (the lower or the upper
// 512 KiB) cannot be read: instruction fetches from that half wait until it
// is done (onBusy). Code running from SRAM or the other half runs on.
//
// BOOTCFG reads as written; a write only clears bits, and FMC.COMT with FMA
// 0x75100000 commits it: the chip runs by the committed value from the next
// reset on (the key selection above included).
//
// Caveat: data reads of the busy half return the old content at once
// (instruction fetches are held, loads are not); FMC.COMT (committing the
// protection registers), FMPRE (read protection), the flash's prefetch
// buffers (FLASHCONF) and the ROM (ROMSWMAP, RMCTL) are not modelled and
// reported when used; protection is not kept in --flash files.
#pragma once

#include <array>
#include <cstdint>
#include <vector>
#include <functional>
#include <optional>

#include "core/peripheral.h"
#include "core/scheduler.h"
#include "core/time.h"
#include "periph/sysctl.h"

namespace tm4c {

namespace flash {

// Register offsets in the controller's window.
constexpr uint32_t FMA = 0x000;       // flash memory address
constexpr uint32_t FMD = 0x004;       // flash memory data
constexpr uint32_t FMC = 0x008;       // flash memory control
constexpr uint32_t FCRIS = 0x00C;     // raw interrupt status
constexpr uint32_t FCIM = 0x010;      // interrupt mask
constexpr uint32_t FCMISC = 0x014;    // masked interrupt status and clear
constexpr uint32_t FMC2 = 0x020;      // flash memory control 2 (buffered write)
constexpr uint32_t FWBVAL = 0x030;    // write buffer valid
constexpr uint32_t FLPEKEY = 0x03C;   // program/erase key
constexpr uint32_t FWB_BASE = 0x100;  // FWB0 ... FWB31
constexpr uint32_t FLASHPP = 0xFC0;   // flash peripheral properties
constexpr uint32_t SSIZE = 0xFC4;     // SRAM size

// Offsets of the flash registers in system control's window.
constexpr uint32_t BOOTCFG = 0x1D0;      // boot configuration
constexpr uint32_t FMPRE_BASE = 0x200;   // FMPRE0 ... FMPRE15
constexpr uint32_t FMPPE_BASE = 0x400;   // FMPPE0 ... FMPPE15

// FMC and FMC2.
constexpr uint32_t FMC_WRKEY_SHIFT = 16;
constexpr uint32_t FMC_WRITE = 1u << 0;
constexpr uint32_t FMC_ERASE = 1u << 1;
constexpr uint32_t FMC_MERASE = 1u << 2;
constexpr uint32_t FMC_COMT = 1u << 3;
constexpr uint32_t FMC2_WRBUF = 1u << 0;
// FCRIS, FCIM (xMASK) and FCMISC (xMISC) share the bit positions.
constexpr uint32_t FC_ARIS = 1u << 0;      // access violation: program or erase of a protected block
constexpr uint32_t FC_PRIS = 1u << 1;      // program or erase done
constexpr uint32_t FC_ERIS = 1u << 2;      // EEPROM operation done
constexpr uint32_t FC_INVDRIS = 1u << 10;  // a 1 programmed over a 0
constexpr uint32_t FC_ERRIS = 1u << 11;    // erase verify error
constexpr uint32_t FC_PROGRIS = 1u << 13;  // program verify error
constexpr uint32_t FC_BITS = FC_ARIS | FC_PRIS | FC_ERIS | FC_INVDRIS | FC_ERRIS | FC_PROGRIS;
// BOOTCFG.KEY: 1, the fixed key; 0, FLPEKEY's.
constexpr uint32_t BOOTCFG_KEY = 1u << 4;
constexpr uint32_t FIXED_KEY = 0xA442;
constexpr uint32_t BOOTCFG_FACTORY = 0xFFFFFFFE;  // NW and KEY set
// FMA value with FMC.COMT that commits BOOTCFG.
constexpr uint32_t BOOTCFG_COMMIT_ADDRESS = 0x75100000;

constexpr uint32_t kFlashSize = 0x00100000;
constexpr uint32_t kEraseBlock = 16 * 1024;
constexpr uint32_t kProtectBlock = 2 * 1024;  // one FMPPE bit
constexpr uint32_t kBankPair = 512 * 1024;    // fetches held while it is busy
constexpr unsigned kWriteBufferWords = 32;
constexpr unsigned kProtectionRegisters = kFlashSize / kProtectBlock / 32;

// Programming and erase times: the datasheet's typical figures.
constexpr Picos kWordProgramTime = 50 * kPicosPerUs;
constexpr Picos kPageEraseTime = 15 * kPicosPerMs;
constexpr Picos kMassEraseTime = 16 * kPicosPerMs;

}  // namespace flash

class FlashController final : public Peripheral, public SysCtl::Tenant {
 public:
  // The flash array as the controller sees it: words read and written by
  // address, whatever the processor's view of that memory.
  struct Array {
    std::function<uint32_t(uint32_t address)> read;
    std::function<void(uint32_t address, uint32_t word)> write;
  };

  FlashController(Scheduler& scheduler, Array array, GuestErrors& errors);

  uint32_t read(uint32_t offset) override;
  uint32_t peek(uint32_t offset) const override;
  void write(uint32_t offset, uint32_t value) override;
  void reset() override;
  std::vector<RegisterName> registerNames() const override;
  // Every register reads without side effect.
  bool readIsPure(uint32_t) const override { return true; }

  // The registers of system control's window (BOOTCFG, FMPREn, FMPPEn).
  bool ownsSysctlOffset(uint32_t offset) const override;
  uint32_t sysctlRead(uint32_t offset) const override;
  void sysctlWrite(uint32_t offset, uint32_t value) override;

  // The EEPROM finished a write with its interrupt enabled (FCRIS.ERIS).
  void eepromDone() { raise(flash::FC_ERIS); }

  // An operation runs: instruction fetches from [from, to) wait until `until`.
  std::function<void(uint32_t from, uint32_t to, Picos until)> onBusy;
  std::function<void(bool level)> onIrqChange;

 private:
  std::optional<uint32_t> registerValue(uint32_t offset) const;
  bool keyMatches(uint32_t value);
  bool programmable(uint32_t from, uint32_t to) const;
  void writeFmc(uint32_t value);
  void writeFmc2(uint32_t value);
  // Starts an operation over [from, to) lasting `duration`; `done` changes
  // the array when it ends.
  void start(uint32_t from, uint32_t to, Picos duration, std::function<void()> done);
  void program(uint32_t address, uint32_t word);
  void erase(uint32_t from, uint32_t to);
  void raise(uint32_t bits);
  void updateIrq();

  Scheduler& scheduler_;
  Array array_;
  uint32_t fma_ = 0, fmd_ = 0, fmc_ = 0, fmc2_ = 0, fcris_ = 0, fcim_ = 0, fwbval_ = 0, flpekey_ = 0;
  std::array<uint32_t, flash::kWriteBufferWords> fwb_{};
  // BOOTCFG as last committed (kept through resets), as written since, and
  // as the chip runs by (the committed value at the last reset).
  uint32_t bootcfgCommitted_ = flash::BOOTCFG_FACTORY, bootcfgWritten_ = 0, bootcfg_ = 0;
  std::array<uint32_t, flash::kProtectionRegisters> fmppe_{};
  bool busy_ = false;
  Scheduler::Id operation_ = 0;  // the end of the operation running
  bool irq_ = false;
};

}  // namespace tm4c
