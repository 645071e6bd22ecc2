// --analog PIN=VOLTS@TIME[,VOLTS@TIME...] or --analog PIN=FILE: the outside
// world's voltage on an analog input pin over virtual time, as a
// potentiometer or a signal generator would set it. VOLTS is a number, with
// or without a trailing V ("1.65V", "0.5"); TIME a duration from power-up,
// strictly increasing. Example, AIN0 (PE3) at half of VDDA, then 0.5 V from
// 10 ms:
//   --analog PE3=1.65V@0,0.5V@10ms
// FILE holds one "TIME VOLTS" pair a line ("10ms 0.5"), in time order; blank
// lines and lines starting with # are skipped.
//
// Only the pins that carry an analog input (AIN0-19: PE0-5, PD0-7, PB4-5,
// PK0-3). The ADC converts against the reference the firmware chose (VDDA,
// 3.3 V, or VREFA+): a voltage above it reads 4095.
#pragma once

#include <string>
#include <vector>

#include "core/time.h"

namespace tm4c {

class Board;

struct AnalogStimulus {
  struct Level {
    Picos time;
    double volts;
  };
  std::string pin;   // "PE3"
  std::string file;  // the samples' file, read by readAnalogSamples(); empty: `levels` given inline
  std::vector<Level> levels;
};

// Throws std::invalid_argument with a one-line message naming what is wrong.
AnalogStimulus parseAnalogStimulus(const std::string& text);
// Reads `stimulus.file` into its levels. Throws InputError naming the file
// and the line.
void readAnalogSamples(AnalogStimulus& stimulus);
// Schedules the stimulus's levels on `board`.
void driveAnalog(Board& board, const AnalogStimulus& stimulus);

}  // namespace tm4c
