#include "uart_log.h"

#include <cstdio>

namespace tm4c {

UartLog::UartLog(const std::string& path) : out_(path, "the UART log") {}

void UartLog::byte(Picos startBit, uint8_t value) {
  char line[40];
  const int n = std::snprintf(line, sizeof line, "%llu %02x\n", static_cast<unsigned long long>(startBit / kPicosPerNs),
                              value);
  out_.write(line, static_cast<size_t>(n));
}

}  // namespace tm4c
