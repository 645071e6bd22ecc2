#include "uart_log_reader.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>

#include "errors.h"

namespace fixture {

void readUartLog(const std::string& path, const std::function<void(uint64_t ns, uint8_t value)>& byte) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "r"), std::fclose);
  if (!file) throw SourceError(path + ": cannot open the UART log (" + std::strerror(errno) + "); check the path");
  char line[128];
  uint64_t number = 0;
  while (std::fgets(line, sizeof line, file.get())) {
    ++number;
    uint64_t ns;
    unsigned value;
    char extra;
    if (std::sscanf(line, "%" SCNu64 " %x %c", &ns, &value, &extra) != 2 || value > 0xff)
      throw SourceError(path + ":" + std::to_string(number) +
                        ": not a --uart0-log line (time in ns, byte in hex); give tm4c-sim's --uart0-log output");
    byte(ns, static_cast<uint8_t>(value));
  }
  if (std::ferror(file.get())) throw SourceError(path + ": read error (" + std::strerror(errno) + ")");
}

}  // namespace fixture
