// One of an ADC module's eight digital comparators (datasheet chapter
// "Analog-to-Digital Converter", "Digital Comparator Unit"): a step of a
// sample sequence whose SSOP bit is set sends its result here (the
// comparator SSDC selects) instead of to the FIFO.
//
// Registers (the ADC's window): DCCTLn at 0xE00 + 4n (CIM, CIC, CIE; the
// trigger fields CTM, CTC, CTE stored), DCCMPn at 0xE40 + 4n (COMP0 11:0,
// COMP1 27:16); DCRIC's bit n resets the comparator's conditions.
//
// COMP0 and COMP1 split the codes into three bands: low (below COMP0), mid
// (COMP0 up to but not including COMP1) and high (COMP1 and above). A result
// meets the comparison when it lies in the band CIC selects; the interrupt
// is asserted, by the mode CIM, when the result
//   Always: meets it;
//   Once: meets it and the previous result did not;
//   Hysteresis-Always: meets it, or is not in the opposite band (high for
//     low, low for high) and a result has met it since the last one there;
//   Hysteresis-Once: meets it, the previous result did not, and no result has
//     met it since the last one in the opposite band.
// The hysteresis modes need the low or the high band (with mid they never
// assert). Reset and DCRIC leave no previous result and no hysteresis.
#pragma once

#include <cstdint>

namespace tm4c {

namespace adc {

// DCCTLn
constexpr uint32_t DCCTL_CIM_M = 0x3;  // interrupt mode
constexpr uint32_t DCCTL_CIM_ALWAYS = 0x0;
constexpr uint32_t DCCTL_CIM_ONCE = 0x1;
constexpr uint32_t DCCTL_CIM_HALWAYS = 0x2;
constexpr uint32_t DCCTL_CIM_HONCE = 0x3;
constexpr uint32_t DCCTL_CIC_S = 2;  // interrupt condition: the band
constexpr uint32_t DCCTL_CIC_M = 0x3u << 2;
constexpr uint32_t DCCTL_CIE = 1u << 4;  // interrupt enable
constexpr uint32_t DCCTL_CTE = 1u << 12;  // trigger enable (to the PWM)
constexpr uint32_t DCCTL_WRITABLE = 0x1F1F;
constexpr uint32_t BAND_LOW = 0x0, BAND_MID = 0x1, BAND_HIGH = 0x2;
// DCCMPn
constexpr uint32_t DCCMP_COMP0_M = 0xFFF;
constexpr uint32_t DCCMP_COMP1_S = 16;
constexpr uint32_t DCCMP_WRITABLE = 0x0FFF0FFF;

}  // namespace adc

class DigitalComparator {
 public:
  uint32_t ctl = 0;  // DCCTLn
  uint32_t cmp = 0;  // DCCMPn

  // The conditions DCRIC resets.
  void resetConditions() { previous_ = hysteresis_ = false; }

  // A result arrives: whether the interrupt is asserted for it.
  bool compare(uint16_t result) {
    using namespace adc;
    const uint32_t comp0 = cmp & DCCMP_COMP0_M;
    const uint32_t comp1 = (cmp >> DCCMP_COMP1_S) & DCCMP_COMP0_M;
    const uint32_t band = result < comp0 ? BAND_LOW : result < comp1 ? BAND_MID : BAND_HIGH;
    const uint32_t wanted = (ctl & DCCTL_CIC_M) >> DCCTL_CIC_S;
    const bool meets = band == wanted;
    const bool hysteresisMode = (ctl & DCCTL_CIM_M) >= DCCTL_CIM_HALWAYS;
    // A result in the opposite band clears the hysteresis at once.
    if (band != BAND_MID && band != wanted) hysteresis_ = false;
    bool asserted = false;
    switch (ctl & DCCTL_CIM_M) {
      case DCCTL_CIM_ALWAYS: asserted = meets; break;
      case DCCTL_CIM_ONCE: asserted = meets && !previous_; break;
      case DCCTL_CIM_HALWAYS: asserted = meets || hysteresis_; break;
      case DCCTL_CIM_HONCE: asserted = meets && !previous_ && !hysteresis_; break;
    }
    if (hysteresisMode && wanted == BAND_MID) asserted = false;
    if (meets) hysteresis_ = true;
    previous_ = meets;
    return asserted;
  }

 private:
  bool previous_ = false;    // the previous result met the comparison
  bool hysteresis_ = false;  // a result met it since the last in the opposite band
};

}  // namespace tm4c
