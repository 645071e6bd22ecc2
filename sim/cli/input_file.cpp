#include "input_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace tm4c {

std::vector<uint8_t> readUartInput(const std::string& option, const std::string& path) {
  const std::string what = "cannot read the " + option + " file " + path;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) throw InputError(what + ": " + std::strerror(errno) + "; check the path");
  if (S_ISDIR(info.st_mode)) throw InputError(what + ": it is a directory; give a file of bytes to send");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw InputError(what + ": " + std::strerror(errno) + "; check the path and permissions");
  // Read in pieces up to a bound, so a device that never ends (/dev/zero) is
  // refused rather than read until memory runs out.
  std::vector<uint8_t> bytes;
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (bytes.size() > kUartInMaxBytes)
      throw InputError(what + ": more than " + std::to_string(kUartInMaxBytes >> 20) +
                       " MiB, over a day at 4800 baud; give a shorter file");
  }
  if (in.bad()) throw InputError(what + ": a read failed; check the file");
  return bytes;
}

}  // namespace tm4c
