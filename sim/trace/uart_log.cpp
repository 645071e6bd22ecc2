#include "uart_log.h"

#include <cstdio>


namespace tm4c {

UartLog::UartLog(const std::string& path) : out_(path, "the UART log") {}

void UartLog::byte(Picos startBit, uint8_t value) {
  std::fprintf(out_.get(), "%llu %02x\n", static_cast<unsigned long long>(startBit / kPicosPerNs), value);
}

void UartLog::finish() { out_.commit(); }

}  // namespace tm4c
