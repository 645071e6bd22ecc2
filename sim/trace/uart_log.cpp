#include "uart_log.h"

#include <charconv>

namespace tm4c {

UartLog::UartLog(const std::string& path) : out_(path, "the UART log") {}

void UartLog::byte(Picos startBit, uint8_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  char line[40];
  char* end = std::to_chars(line, line + sizeof line - 4, startBit / kPicosPerNs).ptr;
  *end++ = ' ';
  *end++ = kHex[value >> 4];
  *end++ = kHex[value & 0xF];
  *end++ = '\n';
  out_.write(line, static_cast<size_t>(end - line));
}

void UartLog::note(Picos time, const std::string& text) {
  out_.write("# " + std::to_string(time / kPicosPerNs) + " " + text + "\n");
}

}  // namespace tm4c
