#include "uart_log.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tm4c {

UartLog::UartLog(const std::string& path) : path_(path), partialPath_(path + ".partial") {
  file_ = std::fopen(partialPath_.c_str(), "w");
  if (!file_) throw std::runtime_error("cannot write the UART log " + path + ": " + std::strerror(errno));
}

UartLog::~UartLog() {
  if (file_) {
    std::fclose(file_);
    std::remove(partialPath_.c_str());
  }
}

void UartLog::byte(Picos startBit, uint8_t value) {
  std::fprintf(file_, "%llu %02x\n", static_cast<unsigned long long>(startBit / kPicosPerNs), value);
}

void UartLog::finish() {
  bool ok = std::ferror(file_) == 0;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok || std::rename(partialPath_.c_str(), path_.c_str()) != 0) {
    std::remove(partialPath_.c_str());
    throw std::runtime_error("writing the UART log " + path_ + " failed: " + std::strerror(errno));
  }
}

}  // namespace tm4c
