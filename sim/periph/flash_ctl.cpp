#include "flash_ctl.h"

#include <utility>

namespace tm4c {

using namespace flash;

namespace {

constexpr uint32_t kFmaOffsetMask = kFlashSize - 1;
constexpr uint32_t kWordAlign = ~3u;
constexpr uint32_t kBufferAlign = ~(kWriteBufferWords * 4 - 1);
constexpr uint32_t kKeyMask = 0xFFFF;
constexpr uint32_t kFlashppSize = kFlashSize / kProtectBlock - 1;  // FLASHPP.SIZE: 2 KiB units, less one
constexpr uint32_t kSsizeSize = 256 * 1024 / 256 - 1;                 // SSIZE: 256-byte units, less one

}  // namespace

FlashController::FlashController(Scheduler& scheduler, Array array, GuestErrors& errors)
    : Peripheral("FLASH", 0x400FD000, 0x1000, errors), scheduler_(scheduler), array_(std::move(array)) {
  reset();
}

void FlashController::reset() {
  fma_ = fmd_ = fmc_ = fmc2_ = fcris_ = fcim_ = fwbval_ = flpekey_ = 0;
  fwb_.fill(0);
  bootcfg_ = bootcfgWritten_ = bootcfgCommitted_;
  fmppe_.fill(0xFFFFFFFF);
  // A reset cuts an operation short: the array keeps what it held, no
  // completion is flagged, and fetches from the bank pair go on at once.
  if (busy_) {
    scheduler_.cancel(operation_);
    if (onBusy) onBusy(0, 0, scheduler_.now());
  }
  operation_ = 0;
  busy_ = false;
  updateIrq();
}

std::optional<uint32_t> FlashController::registerValue(uint32_t offset) const {
  switch (offset) {
    case FMA: return fma_;
    case FMD: return fmd_;
    case FMC: return fmc_;
    case FCRIS: return fcris_;
    case FCIM: return fcim_;
    case FCMISC: return fcris_ & fcim_;
    case FMC2: return fmc2_;
    case FWBVAL: return fwbval_;
    case FLPEKEY: return flpekey_;
    case FLASHPP: return kFlashppSize;
    case SSIZE: return kSsizeSize;
  }
  if (offset >= FWB_BASE && offset < FWB_BASE + 4 * kWriteBufferWords && offset % 4 == 0)
    return fwb_[(offset - FWB_BASE) / 4];
  return std::nullopt;
}

uint32_t FlashController::read(uint32_t offset) {
  if (auto value = registerValue(offset)) return *value;
  guestError("read of unmodelled register at offset " + hex(offset) + ", reads 0");
  return 0;
}

uint32_t FlashController::peek(uint32_t offset) const { return registerValue(offset).value_or(0); }

void FlashController::write(uint32_t offset, uint32_t value) {
  switch (offset) {
    case FMA: fma_ = value; return;  // the address is its low 20 bits
    case FMD: fmd_ = value; return;
    case FMC: writeFmc(value); return;
    case FCIM:
      fcim_ = value & FC_BITS;
      updateIrq();
      return;
    case FCMISC:
      fcris_ &= ~(value & FC_BITS);
      updateIrq();
      return;
    case FMC2: writeFmc2(value); return;
    case FWBVAL: fwbval_ = value; return;
    case FLPEKEY: flpekey_ = value & kKeyMask; return;
    case FCRIS:
    case FLASHPP:
    case SSIZE:
      guestError("write of " + hex(value) + " to read-only register at offset " + hex(offset) + ", ignored");
      return;
  }
  if (offset >= FWB_BASE && offset < FWB_BASE + 4 * kWriteBufferWords && offset % 4 == 0) {
    const unsigned n = (offset - FWB_BASE) / 4;
    fwb_[n] = value;
    fwbval_ |= 1u << n;
    return;
  }
  guestError("write of " + hex(value) + " to unmodelled register at offset " + hex(offset) + ", ignored");
}

bool FlashController::keyMatches(uint32_t value) {
  const uint32_t key = (bootcfg_ & BOOTCFG_KEY) ? FIXED_KEY : flpekey_;
  if ((value >> FMC_WRKEY_SHIFT) == key) return true;
  guestError("write of " + hex(value) + " with the wrong key (the key is " + hex(key) +
             ", as BOOTCFG.KEY selects); ignored, as the chip does");
  return false;
}

bool FlashController::programmable(uint32_t from, uint32_t to) const {
  for (uint32_t block = from / kProtectBlock; block < (to + kProtectBlock - 1) / kProtectBlock; ++block)
    if (!((fmppe_[block / 32] >> (block % 32)) & 1)) return false;
  return true;
}

void FlashController::writeFmc(uint32_t value) {
  const uint32_t command = value & (FMC_WRITE | FMC_ERASE | FMC_MERASE | FMC_COMT);
  if (!command) return;
  if (!keyMatches(value)) return;
  if (busy_) {
    guestError("FMC " + hex(value) + " while an operation runs; ignored");
    return;
  }
  if (command & (command - 1)) {
    guestError("FMC " + hex(value) + " asks for more than one operation; ignored");
    return;
  }
  switch (command) {
    case FMC_WRITE: {
      const uint32_t address = fma_ & kFmaOffsetMask & kWordAlign, word = fmd_;
      fmc_ = FMC_WRITE;
      start(address, address + 4, kWordProgramTime, [this, address, word] { program(address, word); });
      return;
    }
    case FMC_ERASE: {
      const uint32_t from = fma_ & kFmaOffsetMask & ~(kEraseBlock - 1);
      fmc_ = FMC_ERASE;
      start(from, from + kEraseBlock, kPageEraseTime, [this, from] { erase(from, from + kEraseBlock); });
      return;
    }
    case FMC_MERASE:
      fmc_ = FMC_MERASE;
      start(0, kFlashSize, kMassEraseTime, [this] { erase(0, kFlashSize); });
      return;
    default:
      if (fma_ == BOOTCFG_COMMIT_ADDRESS) {
        bootcfgCommitted_ &= bootcfgWritten_;
        return;
      }
      guestError("FMC.COMT at FMA " + hex(fma_) + ": committing the protection registers is not modelled; ignored");
      return;
  }
}

void FlashController::writeFmc2(uint32_t value) {
  if (!(value & FMC2_WRBUF)) return;
  if (!keyMatches(value)) return;
  if (busy_) {
    guestError("FMC2 " + hex(value) + " while an operation runs; ignored");
    return;
  }
  const uint32_t base = fma_ & kFmaOffsetMask & kBufferAlign;
  const uint32_t valid = fwbval_;
  const std::array<uint32_t, kWriteBufferWords> words = fwb_;
  unsigned count = 0;
  for (unsigned n = 0; n < kWriteBufferWords; ++n) count += (valid >> n) & 1;
  fmc2_ = FMC2_WRBUF;
  start(base, base + 4 * kWriteBufferWords, count * kWordProgramTime, [this, base, valid, words] {
    for (unsigned n = 0; n < kWriteBufferWords; ++n)
      if ((valid >> n) & 1) program(base + 4 * n, words[n]);
    fwbval_ = 0;
  });
}

void FlashController::start(uint32_t from, uint32_t to, Picos duration, std::function<void()> done) {
  if (!programmable(from, to)) {
    // Refused at once: nothing changes, the bit clears, the violation is flagged.
    fmc_ = fmc2_ = 0;
    raise(FC_ARIS);
    return;
  }
  busy_ = true;
  const Picos until = scheduler_.now() + duration;
  if (onBusy) {
    const uint32_t pair = from & ~(kBankPair - 1);
    onBusy(pair, to - from > kBankPair ? to : pair + kBankPair, until);
  }
  operation_ = scheduler_.at(until, [this, done = std::move(done)] {
    operation_ = 0;
    done();
    busy_ = false;
    fmc_ = fmc2_ = 0;
    raise(FC_PRIS);
  });
}

void FlashController::program(uint32_t address, uint32_t word) {
  const uint32_t old = array_.read(address);
  const uint32_t result = old & word;  // programming only clears bits
  array_.write(address, result);
  if (word & ~old) raise(FC_INVDRIS | FC_PROGRIS);
}

void FlashController::erase(uint32_t from, uint32_t to) {
  for (uint32_t a = from; a < to; a += 4) array_.write(a, 0xFFFFFFFF);
}

void FlashController::raise(uint32_t bits) {
  fcris_ |= bits;
  updateIrq();
}

void FlashController::updateIrq() {
  const bool level = (fcris_ & fcim_) != 0;
  if (level == irq_) return;
  irq_ = level;
  if (onIrqChange) onIrqChange(level);
}

bool FlashController::ownsSysctlOffset(uint32_t offset) const {
  return offset == BOOTCFG ||
         (offset % 4 == 0 && ((offset >= FMPRE_BASE && offset < FMPRE_BASE + 4 * kProtectionRegisters) ||
                              (offset >= FMPPE_BASE && offset < FMPPE_BASE + 4 * kProtectionRegisters)));
}

uint32_t FlashController::sysctlRead(uint32_t offset) const {
  if (offset == BOOTCFG) return bootcfgWritten_;
  if (offset >= FMPPE_BASE) return fmppe_[(offset - FMPPE_BASE) / 4];
  return 0xFFFFFFFF;  // FMPREn: every block readable
}

void FlashController::sysctlWrite(uint32_t offset, uint32_t value) {
  if (offset == BOOTCFG) {
    // Bits only clear; committed by FMC.COMT, they take effect at the next reset.
    bootcfgWritten_ &= value;
    return;
  }
  if (offset >= FMPPE_BASE) {
    // Protection can be added, never removed, until the next reset.
    fmppe_[(offset - FMPPE_BASE) / 4] &= value;
    return;
  }
  if (value != 0xFFFFFFFF)
    guestError("FMPRE" + std::to_string((offset - FMPRE_BASE) / 4) + " write of " + hex(value) +
               ": read protection is not modelled; ignored");
}

std::vector<Peripheral::RegisterName> FlashController::registerNames() const {
  using namespace flash;
  return {{"FMA", FMA},       {"FMD", FMD},         {"FMC", FMC},         {"FCRIS", FCRIS},
          {"FCIM", FCIM},     {"FCMISC", FCMISC},   {"FMC2", FMC2},       {"FWBVAL", FWBVAL},
          {"FLPEKEY", FLPEKEY}, {"FLASHPP", FLASHPP}, {"SSIZE", SSIZE}};
}

}  // namespace tm4c
