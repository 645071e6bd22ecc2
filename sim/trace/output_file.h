// An output file written as PATH.partial and given its name only when
// complete, so an interrupted or failed run never leaves a file that looks
// whole.
#pragma once

#include <cstdio>
#include <string>

namespace tm4c {

class OutputFile {
 public:
  // `what` names the file in messages ("the VCD file"). Throws
  // std::runtime_error with a one-line reason when it cannot be created.
  OutputFile(const std::string& path, const std::string& what);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::FILE* get() const { return file_; }
  // Closes the file and gives it its name. Throws on a write error.
  void commit();

 private:
  std::string path_, partialPath_, what_;
  std::FILE* file_ = nullptr;
};

}  // namespace tm4c
