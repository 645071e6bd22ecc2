// What a bus master other than the processor (the uDMA) sees of the system:
// reads and writes of 8, 16 or 32 bits at an address, with the side effects
// the target has (a UART's DR read pops its receive FIFO). An access the bus
// refuses returns false and says why.
#pragma once

#include <cstdint>
#include <string>

namespace tm4c {

class BusMaster {
 public:
  virtual ~BusMaster() = default;
  // `size` is 1, 2 or 4 bytes; the address is aligned to it.
  virtual bool read(uint32_t address, unsigned size, uint32_t& value, std::string& why) = 0;
  virtual bool write(uint32_t address, unsigned size, uint32_t value, std::string& why) = 0;
};

}  // namespace tm4c
