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

std::vector<uint8_t> readSavedMemory(const std::string& option, const std::string& path, size_t size) {
  const std::string what = "cannot start from the " + option + " file " + path;
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    throw InputError(what + ": " + std::strerror(errno) + "; check the path");
  }
  if (!S_ISREG(info.st_mode)) throw InputError(what + ": not a regular file; give a file the board saved");
  if (static_cast<uint64_t>(info.st_size) != size)
    throw InputError(what + ": " + std::to_string(info.st_size) + " bytes where the memory holds " +
                     std::to_string(size) + "; give a file a run saved, or a new name to start afresh");
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes(size);
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
    throw InputError(what + ": " + std::strerror(errno) + "; check the file and its permissions");
  return bytes;
}

}  // namespace tm4c
