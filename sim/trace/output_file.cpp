#include "output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tm4c {

OutputFile::OutputFile(const std::string& path, const std::string& what)
    : path_(path), partialPath_(path + ".partial"), what_(what) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    throw std::runtime_error("cannot write " + what + " " + path + ": it is a directory; give a file name");
  file_ = std::fopen(partialPath_.c_str(), "w");
  if (!file_)
    throw std::runtime_error("cannot write " + what + " " + path + ": " + std::strerror(errno) +
                             "; check that its directory exists and is writable");
}

OutputFile::~OutputFile() {
  if (file_) {
    std::fclose(file_);
    std::remove(partialPath_.c_str());
  }
}

void OutputFile::commit() {
  bool ok = std::ferror(file_) == 0;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (!ok || std::rename(partialPath_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    std::remove(partialPath_.c_str());
    throw std::runtime_error("writing " + what_ + " " + path_ + " failed: " + std::strerror(error) +
                             "; check the free space on its disk");
  }
}

}  // namespace tm4c
