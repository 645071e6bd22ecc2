#include "uart_log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tm4c {

UartLog::UartLog(const std::string& path) : path_(path), partialPath_(path + ".partial") {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    throw std::runtime_error("cannot write the UART log " + path + ": it is a directory; give a file name");
  // Written as PATH.partial and renamed by finish(), so an interrupted or
  // failed run never leaves a file that looks complete.
  file_ = std::fopen(partialPath_.c_str(), "w");
  if (!file_)
    throw std::runtime_error("cannot write the UART log " + path + ": " + std::strerror(errno) +
                             "; check that its directory exists and is writable");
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
    const int error = errno;
    std::remove(partialPath_.c_str());
    throw std::runtime_error("writing the UART log " + path_ + " failed: " + std::strerror(error) +
                             "; check the free space on its disk");
  }
}

}  // namespace tm4c
