// The micro direct memory access controller (uDMA) of the TM4C1294NCPDT:
// 32 channels moving data between memory and peripherals without the
// processor, each described by a control structure in SRAM.
//
// Register window: 4 KiB at 0x400FF000. Clock: RCGCDMA bit 0.
// Interrupts: the uDMA software interrupt (44) at the end of a transfer on a
// channel no modelled peripheral owns (onSoftwareDone, a pulse); the uDMA
// error interrupt (45), high while DMAERRCLR reads 1 (onErrorIrq). A channel
// a peripheral owns signals the end of its transfer to that peripheral
// (Source::done), which raises its own interrupt (a UART's DMATXRIS and
// DMARXRIS).
//
// The channel control table lies where DMACTLBASE points (1 KiB aligned):
// the primary structure of channel n at +16n, its alternate at +0x200 +16n,
// each the source end pointer, the destination end pointer and the control
// word (DSTINC, DSTSIZE, SRCINC, SRCSIZE, ARBSIZE, XFERSIZE as N-1,
// NXTUSEBURST, XFERMODE). The end pointers address the last item; item i of
// N is at end - (N-1-i) x increment. After each arbitration round the
// controller writes the control word back with XFERSIZE counting the items
// left (minus one); at the end of the structure's transfer it writes
// XFERSIZE 0 and XFERMODE stop.
//
// Requests: DMASWREQ, and a peripheral's single and burst requests through
// the channel DMACHMAPn assigns it to (connect()). A channel is served
// while it is enabled (DMAENASET), DMACFG.MASTEN is set and it has a
// request; DMAREQMASKSET masks the peripheral's requests, DMAUSEBURSTSET its
// single requests. Among the channels with a request the controller serves
// the highest priority: DMAPRIOSET first, then the lower channel number. A
// round moves up to 2^ARBSIZE items (one for a single request), then the
// controller arbitrates again.
// Modes: basic (items while the request lasts; a software request is one
// round), auto-request (one request moves everything), ping-pong (primary
// and alternate in turn, DMAALTSET following; the end of each is a
// completion; a structure in stop mode ends it), memory and peripheral
// scatter-gather (the primary copies each four-word task into the
// alternate, which then runs; an alternate in the alternate scatter-gather
// mode returns to the primary, one in another mode is the last task).
//
// Time: a round takes kRoundCycles system clocks for the control structure
// (three words read, one written back) and kItemCycles for each item (a
// read and a write); the round's items land and its control word is
// written at the round's end, an event at that cycle.
//
// An access the bus refuses (the control table or an end pointer outside
// SRAM and the peripherals, flash written) stops the channel: its enable
// bit clears, DMAERRCLR reads 1, the error interrupt rises, and the board
// reports it.
//
// Caveat: the processor does not wait for the bus while the controller
// holds it. DMAWAITSTAT reads 0 and is reported. NXTUSEBURST is stored in
// the control word only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/bus_master.h"
#include "core/peripheral.h"
#include "core/scheduler.h"

namespace tm4c {

namespace udma {

// Register offsets.
constexpr uint32_t STAT = 0x000;         // status
constexpr uint32_t CFG = 0x004;          // configuration (write only)
constexpr uint32_t CTLBASE = 0x008;      // channel control table base
constexpr uint32_t ALTBASE = 0x00C;      // alternate structures' base (read only)
constexpr uint32_t WAITSTAT = 0x010;     // wait-on-request status
constexpr uint32_t SWREQ = 0x014;        // software request (write only)
constexpr uint32_t USEBURSTSET = 0x018;  // single requests ignored
constexpr uint32_t USEBURSTCLR = 0x01C;
constexpr uint32_t REQMASKSET = 0x020;   // peripheral requests masked
constexpr uint32_t REQMASKCLR = 0x024;
constexpr uint32_t ENASET = 0x028;       // channel enabled
constexpr uint32_t ENACLR = 0x02C;
constexpr uint32_t ALTSET = 0x030;       // alternate structure in use
constexpr uint32_t ALTCLR = 0x034;
constexpr uint32_t PRIOSET = 0x038;      // high priority
constexpr uint32_t PRIOCLR = 0x03C;
constexpr uint32_t ERRCLR = 0x04C;       // bus error (write 1 to clear)
constexpr uint32_t CHASGN = 0x500;       // legacy channel assignment
constexpr uint32_t CHMAP0 = 0x510;       // channel map select, 4 bits a channel
constexpr uint32_t CHMAP3 = 0x51C;
constexpr uint32_t PERIPH_ID4 = 0xFD0;   // identification, through PCELL_ID3
constexpr uint32_t PERIPH_ID0 = 0xFE0;
constexpr uint32_t PCELL_ID3 = 0xFFC;

constexpr uint32_t STAT_MASTEN = 1u << 0;
constexpr uint32_t STAT_DMACHANS = 31u << 16;  // channels minus one
constexpr uint32_t CFG_MASTEN = 1u << 0;
constexpr uint32_t CTLBASE_ADDR_M = 0xFFFFFC00;
constexpr uint32_t ERRCLR_ERRCLR = 1u << 0;
constexpr uint32_t ALT_OFFSET = 0x200;  // alternate structures after the primaries

// A channel control structure's words.
constexpr uint32_t SRCENDP = 0x0;
constexpr uint32_t DSTENDP = 0x4;
constexpr uint32_t CHCTL = 0x8;
constexpr uint32_t STRUCTURE_SIZE = 0x10;

// CHCTL fields.
constexpr uint32_t CHCTL_DSTINC_S = 30, CHCTL_DSTSIZE_S = 28, CHCTL_SRCINC_S = 26, CHCTL_SRCSIZE_S = 24;
constexpr uint32_t CHCTL_ARBSIZE_S = 14, CHCTL_ARBSIZE_M = 0xFu << 14;
constexpr uint32_t CHCTL_XFERSIZE_S = 4, CHCTL_XFERSIZE_M = 0x3FFu << 4;
constexpr uint32_t CHCTL_NXTUSEBURST = 1u << 3;
constexpr uint32_t CHCTL_XFERMODE_M = 0x7;
constexpr uint32_t INC_NONE = 3;  // DSTINC/SRCINC: the address does not move
constexpr uint32_t SIZE_RESERVED = 3;

enum Mode : uint32_t {
  MODE_STOP = 0,
  MODE_BASIC = 1,
  MODE_AUTO = 2,
  MODE_PINGPONG = 3,
  MODE_MEM_SG = 4,
  MODE_MEM_SG_ALT = 5,
  MODE_PER_SG = 6,
  MODE_PER_SG_ALT = 7,
};

}  // namespace udma

class Udma : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0x400FF000;
  static constexpr unsigned kChannels = 32;
  static constexpr uint64_t kRoundCycles = 4, kItemCycles = 2;

  // A peripheral's request lines on one channel.
  struct Request {
    bool single = false;
    bool burst = false;
  };
  struct Source {
    std::string name;                 // "UART0 TX"
    std::function<Request()> level;   // its requests now
    std::function<void()> done;       // the channel's transfer has completed
  };

  Udma(Scheduler& scheduler, BusMaster& bus, GuestErrors& errors);
  ~Udma() override;

  uint32_t read(uint32_t offset) override;
  uint32_t peek(uint32_t offset) const override;
  void write(uint32_t offset, uint32_t value) override;
  void reset() override;
  // Registers change only at the processor's writes and the rounds' events.
  bool readIsPure(uint32_t offset) const override;
  std::vector<RegisterName> registerNames() const override;

  // The peripheral DMACHMAPn encoding `encoding` assigns to `channel`.
  void connect(unsigned channel, unsigned encoding, Source source);
  // A connected peripheral's requests may have changed.
  void requestsChanged() { arbitrate(); }

  std::function<void()> onSoftwareDone;
  std::function<void(bool)> onErrorIrq;

 private:
  struct Round {
    unsigned channel = 0;
    bool alternate = false;
    unsigned items = 0;
  };

  uint32_t registerValue(uint32_t offset) const;
  unsigned encoding(unsigned channel) const { return (chmap_[channel / 8] >> (4 * (channel % 8))) & 0xF; }
  const Source* sourceOf(unsigned channel) const;
  // The request channel `channel` has now: none, single or burst.
  Request requestOf(unsigned channel) const;
  void arbitrate();
  // How many items the round serving `channel` moves, 0 when it cannot run.
  unsigned plan(unsigned channel, bool alternate, bool burst);
  void finishRound();
  void structureDone(unsigned channel, bool alternate, uint32_t mode);
  void complete(unsigned channel);
  // The channel's transfer has ended: to its peripheral, else the software interrupt.
  void signalDone(unsigned channel);
  void busError(unsigned channel, const std::string& why);
  uint32_t structureAddress(unsigned channel, bool alternate) const;
  void setError(bool on);
  void reportChannelSetup(uint32_t enabled);

  Scheduler& scheduler_;
  BusMaster& bus_;
  std::vector<std::array<Source, 16>> sources_;  // [channel][encoding]; empty name: none

  bool masten_ = false;
  uint32_t ctlbase_ = 0;
  uint32_t useburst_ = 0, reqmask_ = 0, enable_ = 0, alt_ = 0, prio_ = 0;
  uint32_t swreq_ = 0;  // software requests not yet served
  std::array<uint32_t, 4> chmap_{};
  bool error_ = false;

  Round round_;
  Scheduler::Id roundEvent_ = 0;
  uint32_t reportedChannels_ = 0;  // channels whose unmodelled assignment was reported
};

}  // namespace tm4c
