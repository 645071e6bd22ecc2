#include "periph/udma.h"

#include <algorithm>

namespace tm4c {

using namespace udma;

namespace {

// PERIPH_ID4..7, PERIPH_ID0..3, PCELL_ID0..3: the controller is ARM's PL230.
constexpr std::array<uint32_t, 12> kIdentification = {0x04, 0x00, 0x00, 0x00, 0x30, 0xB2,
                                                      0x0B, 0x00, 0x0D, 0xF0, 0x05, 0xB1};
// The channel the datasheet's assignment table dedicates to software, at
// encoding 0: its completion is the uDMA software interrupt.
constexpr unsigned kSoftwareChannel = 30;
constexpr unsigned kTaskWords = 4;  // a scatter-gather task: one control structure

uint32_t field(uint32_t word, uint32_t shift) { return (word >> shift) & 3; }

bool runsOnOneRequest(uint32_t mode) { return mode == MODE_AUTO || mode == MODE_MEM_SG || mode == MODE_MEM_SG_ALT; }

}  // namespace

Udma::Udma(Scheduler& scheduler, BusMaster& bus, GuestErrors& errors)
    : Peripheral("UDMA", kBase, 0x1000, errors), scheduler_(scheduler), bus_(bus), sources_(kChannels) {
  reset();
}

Udma::~Udma() { scheduler_.cancel(roundEvent_); }

void Udma::reset() {
  scheduler_.cancel(roundEvent_);
  roundEvent_ = 0;
  round_ = Round{};
  masten_ = false;
  ctlbase_ = 0x0;
  useburst_ = reqmask_ = enable_ = alt_ = prio_ = 0x0;
  swreq_ = 0;
  chmap_.fill(0x0);
  reportedChannels_ = 0;
  setError(false);
}

void Udma::connect(unsigned channel, unsigned encoding, Source source) {
  sources_.at(channel).at(encoding) = std::move(source);
}

const Udma::Source* Udma::sourceOf(unsigned channel) const {
  const Source& s = sources_[channel][encoding(channel)];
  return s.level ? &s : nullptr;
}

// --- Registers -------------------------------------------------------------

bool Udma::readIsPure(uint32_t offset) const {
  return offset != CFG && offset != SWREQ && offset != WAITSTAT && offset % 4 == 0 &&
         (offset <= ERRCLR || (offset >= CHASGN && offset <= CHMAP3) || offset >= PERIPH_ID4);
}

uint32_t Udma::read(uint32_t offset) {
  switch (offset) {
    case CFG: case SWREQ: case USEBURSTCLR: case REQMASKCLR: case ENACLR: case ALTCLR: case PRIOCLR:
      guestError("read of write-only register at offset " + hex(offset) + ", reads as 0");
      return 0;
    case WAITSTAT:
      guestError("DMAWAITSTAT is not modelled; reads as 0");
      return 0;
  }
  const bool known = offset <= ERRCLR ? offset % 4 == 0 && (offset <= PRIOCLR || offset == ERRCLR)
                                      : offset == CHASGN || (offset >= CHMAP0 && offset <= CHMAP3 && offset % 4 == 0) ||
                                            (offset >= PERIPH_ID4 && offset % 4 == 0);
  if (!known) {
    guestError("read of unknown register at offset " + hex(offset) + ", reads as 0");
    return 0;
  }
  return registerValue(offset);
}

uint32_t Udma::peek(uint32_t offset) const { return registerValue(offset); }

uint32_t Udma::registerValue(uint32_t offset) const {
  switch (offset) {
    case STAT: return STAT_DMACHANS | (masten_ ? STAT_MASTEN : 0);
    case CTLBASE: return ctlbase_;
    case ALTBASE: return ctlbase_ + ALT_OFFSET;
    case USEBURSTSET: return useburst_;
    case REQMASKSET: return reqmask_;
    case ENASET: return enable_;
    case ALTSET: return alt_;
    case PRIOSET: return prio_;
    case ERRCLR: return error_ ? ERRCLR_ERRCLR : 0;
    case CHASGN: {
      uint32_t assigned = 0;
      for (unsigned ch = 0; ch < kChannels; ++ch)
        if (encoding(ch)) assigned |= 1u << ch;
      return assigned;
    }
  }
  if (offset >= CHMAP0 && offset <= CHMAP3) return chmap_[(offset - CHMAP0) / 4];
  if (offset >= PERIPH_ID4 && offset <= PCELL_ID3) return kIdentification[(offset - PERIPH_ID4) / 4];
  return 0;
}

void Udma::write(uint32_t offset, uint32_t value) {
  switch (offset) {
    case CFG: masten_ = value & CFG_MASTEN; break;
    case CTLBASE: ctlbase_ = value & CTLBASE_ADDR_M; break;
    case SWREQ:
      if (uint32_t ignored = value & ~enable_)
        guestError("DMASWREQ " + hex(value) + ": channels " + hex(ignored) +
                   " are not enabled (DMAENASET), so their requests are ignored; enable the channel first");
      swreq_ |= value & enable_;
      break;
    case USEBURSTSET: useburst_ |= value; break;
    case USEBURSTCLR: useburst_ &= ~value; break;
    case REQMASKSET: reqmask_ |= value; break;
    case REQMASKCLR: reqmask_ &= ~value; break;
    case ENASET:
      reportChannelSetup(value & ~enable_);
      enable_ |= value;
      break;
    case ENACLR:
      enable_ &= ~value;
      swreq_ &= ~value;
      break;
    case ALTSET: alt_ |= value; break;
    case ALTCLR: alt_ &= ~value; break;
    case PRIOSET: prio_ |= value; break;
    case PRIOCLR: prio_ &= ~value; break;
    case ERRCLR:
      if (value & ERRCLR_ERRCLR) setError(false);
      break;
    case CHASGN:
      // Bit set: encoding 1, clear: encoding 0, as the legacy register had it.
      for (unsigned ch = 0; ch < kChannels; ++ch) {
        uint32_t& map = chmap_[ch / 8];
        const unsigned shift = 4 * (ch % 8);
        map = (map & ~(0xFu << shift)) | (((value >> ch) & 1) << shift);
      }
      break;
    default:
      if (offset >= CHMAP0 && offset <= CHMAP3 && offset % 4 == 0) {
        chmap_[(offset - CHMAP0) / 4] = value;
        break;
      }
      if (offset == STAT || offset == ALTBASE || offset == WAITSTAT || offset >= PERIPH_ID4)
        guestError("write of " + hex(value) + " to read-only register at offset " + hex(offset) + ", ignored");
      else
        guestError("write of " + hex(value) + " to unknown register at offset " + hex(offset) + ", ignored");
      return;
  }
  arbitrate();
}

// A channel enabled with no modelled peripheral behind its assignment runs
// on software requests only; its completion is the software interrupt.
void Udma::reportChannelSetup(uint32_t enabled) {
  for (unsigned ch = 0; ch < kChannels; ++ch) {
    const uint32_t bit = 1u << ch;
    if (!(enabled & bit) || (reportedChannels_ & bit) || sourceOf(ch)) continue;
    if (ch == kSoftwareChannel && encoding(ch) == 0) continue;
    reportedChannels_ |= bit;
    guestError("channel " + std::to_string(ch) + " enabled at encoding " + std::to_string(encoding(ch)) +
               ": requests from that assignment are not modelled (UART0-7 and the software channel 30 are); "
               "only DMASWREQ starts it, and its completion raises the uDMA software interrupt");
  }
}

void Udma::setError(bool on) {
  if (on == error_) return;
  error_ = on;
  if (onErrorIrq) onErrorIrq(on);
}

// --- Transfers -------------------------------------------------------------

Udma::Request Udma::requestOf(unsigned channel) const {
  const uint32_t bit = 1u << channel;
  if (!(enable_ & bit)) return {};
  if (swreq_ & bit) return {false, true};  // a software request moves a burst
  const Source* source = sourceOf(channel);
  if ((reqmask_ & bit) || !source) return {};
  Request r = source->level();
  if (useburst_ & bit) r.single = false;
  return r;
}

uint32_t Udma::structureAddress(unsigned channel, bool alternate) const {
  return ctlbase_ + (alternate ? ALT_OFFSET : 0) + channel * STRUCTURE_SIZE;
}

void Udma::arbitrate() {
  if (roundEvent_ || !masten_) return;
  for (bool high : {true, false}) {
    for (unsigned ch = 0; ch < kChannels; ++ch) {
      if (((prio_ >> ch) & 1) != high) continue;
      const Request r = requestOf(ch);
      if (!r.single && !r.burst) continue;
      const bool alternate = (alt_ >> ch) & 1;
      const unsigned items = plan(ch, alternate, r.burst);
      if (!items) return arbitrate();  // the channel stopped; serve the next
      round_ = Round{ch, alternate, items};
      roundEvent_ = scheduler_.afterCycles(kRoundCycles + items * kItemCycles, [this] { finishRound(); });
      return;
    }
  }
}

unsigned Udma::plan(unsigned channel, bool alternate, bool burst) {
  const uint32_t bit = 1u << channel;
  uint32_t control = 0;
  std::string why;
  if (!bus_.read(structureAddress(channel, alternate) + CHCTL, 4, control, why)) {
    busError(channel, "reading its control word: " + why);
    return 0;
  }
  const uint32_t mode = control & CHCTL_XFERMODE_M;
  if (mode == MODE_STOP) {
    guestError("channel " + std::to_string(channel) + " has a request but its " +
               (alternate ? "alternate" : "primary") +
               " control word is in stop mode: channel disabled; set XFERMODE before enabling it");
    enable_ &= ~bit;
    swreq_ &= ~bit;
    return 0;
  }
  if (runsOnOneRequest(mode)) swreq_ |= bit;  // the rest needs no further request
  const unsigned left = ((control & CHCTL_XFERSIZE_M) >> CHCTL_XFERSIZE_S) + 1;
  if (!alternate && (mode == MODE_MEM_SG || mode == MODE_PER_SG)) return std::min(left, kTaskWords);
  if (!burst) return 1;
  return std::min(left, 1u << ((control & CHCTL_ARBSIZE_M) >> CHCTL_ARBSIZE_S));
}

void Udma::finishRound() {
  const Round r = round_;
  const uint32_t bit = 1u << r.channel;
  const uint32_t at = structureAddress(r.channel, r.alternate);
  uint32_t srcEnd = 0, dstEnd = 0, control = 0;
  std::string why;
  const bool fetched = bus_.read(at + SRCENDP, 4, srcEnd, why) && bus_.read(at + DSTENDP, 4, dstEnd, why) &&
                       bus_.read(at + CHCTL, 4, control, why);
  roundEvent_ = 0;
  if (!fetched) {
    busError(r.channel, "reading its control structure: " + why);
    return arbitrate();
  }
  const uint32_t srcSize = field(control, CHCTL_SRCSIZE_S), dstSize = field(control, CHCTL_DSTSIZE_S);
  if (srcSize == SIZE_RESERVED || dstSize == SIZE_RESERVED || srcSize != dstSize)
    guestError("channel " + std::to_string(r.channel) + ": SRCSIZE " + std::to_string(srcSize) + " and DSTSIZE " +
               std::to_string(dstSize) + ": the two must be equal, byte (0), halfword (1) or word (2); moved as " +
               std::to_string(1u << std::min(dstSize, 2u)) + "-byte items");
  const unsigned bytes = 1u << std::min(dstSize, 2u);
  const uint32_t srcInc = field(control, CHCTL_SRCINC_S), dstInc = field(control, CHCTL_DSTINC_S);
  const uint32_t mode = control & CHCTL_XFERMODE_M;
  const bool taskCopy = !r.alternate && (mode == MODE_MEM_SG || mode == MODE_PER_SG);
  unsigned left = ((control & CHCTL_XFERSIZE_M) >> CHCTL_XFERSIZE_S) + 1;
  for (unsigned i = 0; i < r.items && left; ++i, --left) {
    // A task list's copy lands in the alternate structure, four words each.
    const uint32_t dstLeft = taskCopy ? (left - 1) % kTaskWords : left - 1;
    const uint32_t src = srcInc == INC_NONE ? srcEnd : srcEnd - (left - 1) * (1u << srcInc);
    const uint32_t dst = dstInc == INC_NONE ? dstEnd : dstEnd - dstLeft * (1u << dstInc);
    uint32_t item = 0;
    if (!bus_.read(src, bytes, item, why) || !bus_.write(dst, bytes, item, why)) {
      busError(r.channel, why);
      return arbitrate();
    }
  }
  const uint32_t written = left ? (control & ~CHCTL_XFERSIZE_M) | ((left - 1) << CHCTL_XFERSIZE_S)
                                : control & ~(CHCTL_XFERSIZE_M | CHCTL_XFERMODE_M);
  if (!bus_.write(at + CHCTL, 4, written, why)) {
    busError(r.channel, "writing its control word back: " + why);
    return arbitrate();
  }
  // A software request on a channel that waits for requests moves one round.
  if (!runsOnOneRequest(mode)) swreq_ &= ~bit;
  if (taskCopy) {
    alt_ |= bit;  // the task just copied runs next
  } else if (!left) {
    structureDone(r.channel, r.alternate, mode);
  }
  arbitrate();
}

void Udma::structureDone(unsigned channel, bool alternate, uint32_t mode) {
  const uint32_t bit = 1u << channel;
  switch (mode) {
    case MODE_PINGPONG: {
      alt_ ^= bit;
      uint32_t other = 0;
      std::string why;
      if (!bus_.read(structureAddress(channel, !alternate) + CHCTL, 4, other, why)) {
        busError(channel, "reading its control word: " + why);
        return;
      }
      if ((other & CHCTL_XFERMODE_M) == MODE_STOP) {
        enable_ &= ~bit;
        swreq_ &= ~bit;
      }
      signalDone(channel);
      return;
    }
    case MODE_MEM_SG_ALT:
    case MODE_PER_SG_ALT:
      alt_ &= ~bit;  // back to the task list
      return;
    default:
      complete(channel);
  }
}

void Udma::complete(unsigned channel) {
  enable_ &= ~(1u << channel);
  swreq_ &= ~(1u << channel);
  signalDone(channel);
}

void Udma::signalDone(unsigned channel) {
  if (const Source* source = sourceOf(channel)) source->done();
  else if (onSoftwareDone) onSoftwareDone();
}

void Udma::busError(unsigned channel, const std::string& why) {
  enable_ &= ~(1u << channel);
  swreq_ &= ~(1u << channel);
  guestError("channel " + std::to_string(channel) + ": bus error " + why +
             "; channel disabled, DMAERRCLR set (write 1 to clear)");
  setError(true);
}

std::vector<Peripheral::RegisterName> Udma::registerNames() const {
  return {{"STAT", STAT},         {"CFG", CFG},           {"CTLBASE", CTLBASE},       {"ALTBASE", ALTBASE},
          {"WAITSTAT", WAITSTAT}, {"SWREQ", SWREQ},       {"USEBURSTSET", USEBURSTSET}, {"USEBURSTCLR", USEBURSTCLR},
          {"REQMASKSET", REQMASKSET}, {"REQMASKCLR", REQMASKCLR}, {"ENASET", ENASET}, {"ENACLR", ENACLR},
          {"ALTSET", ALTSET},     {"ALTCLR", ALTCLR},     {"PRIOSET", PRIOSET},       {"PRIOCLR", PRIOCLR},
          {"ERRCLR", ERRCLR},     {"CHASGN", CHASGN},     {"CHMAP0", CHMAP0},         {"CHMAP1", CHMAP0 + 4},
          {"CHMAP2", CHMAP0 + 8}, {"CHMAP3", CHMAP3}};
}

}  // namespace tm4c
