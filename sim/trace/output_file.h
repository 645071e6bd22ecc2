// An output of a run (VCD, UART log, summary), written so that a user's
// files are never clobbered or left half-written:
//
// - a regular file (or a new name) is written into a uniquely named hidden
//   file beside it, created exclusively without following links, and renamed
//   onto the name only when complete; a symbolic link to a regular file keeps
//   the link and replaces its target;
// - a FIFO, a terminal, /dev/null, another device or /dev/stdout is written
//   directly, as a stream, and flushed as the run goes so a pipe sees lines
//   promptly; a FIFO with no reader yet is waited for, with a line on stderr;
//   a reader that stops reading is waited for, until a stop signal;
// - the first failed write is recorded (failed(), error()) so the run can
//   stop at once; later writes are dropped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tm4c {

// A one-line reason an output cannot be created or written.
class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A stop signal arrived while an output (a FIFO) waited for its reader.
class StoppedWaiting : public std::runtime_error {
 public:
  StoppedWaiting(int signo, const std::string& what)
      : std::runtime_error("stopped while " + what + " waited for a reader; nothing was run"), signo(signo) {}
  int signo;
};

// How many regular files a run may be writing at once: every output the
// command line offers (the VCD, a log per UART and per SSI, the summary, the
// JUnit report, the flash, the EEPROM and an EEPROM per I2C bus) with room
// to spare. Each has a slot that a second signal's handler clears up.
constexpr size_t kMaxOutputFiles = 32;

// What became of a write to a stream.
struct StreamWrite {
  size_t written = 0;
  int error = 0;        // errno of the write that failed, or 0
  bool gaveUp = false;  // a stop signal came and the reader took nothing more, or went
};

// After a stop signal, how long the streams still wait for readers that
// take nothing, all together.
constexpr std::chrono::milliseconds kStopGrace{500};

// Writes to a stream (a pipe, a FIFO, a terminal, a device, stdout) as its
// reader takes the bytes, waiting for a slow reader as a blocking write
// would; but once a stop signal has come, a reader that has stopped reading
// is waited for only until kStopGrace after it, so it cannot hold the run.
StreamWrite writeStream(int fd, const char* data, size_t size);

// Removes the hidden temporary files of every output not yet complete.
// Async-signal-safe: for a signal handler that ends the process.
void removeTemporaryFiles();

class OutputFile {
 public:
  // `what` names the file in messages ("the VCD file"). Throws OutputError.
  OutputFile(const std::string& path, const std::string& what);
  ~OutputFile();  // an uncommitted temporary file is removed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(const char* data, size_t size);
  void write(const std::string& text) { write(text.data(), text.size()); }
  // Pushes buffered bytes to the file; a stream is flushed as often as the
  // caller asks, a regular file only when its buffer fills.
  void flushStream() {
    if (stream_) flush();
  }

  bool failed() const { return failed_; }
  const std::string& error() const { return error_; }
  // A stream whose reader had stopped reading when a stop signal came: the
  // bytes it had not taken and everything written after are dropped.
  bool cut() const { return cut_; }
  uint64_t dropped() const { return dropped_; }
  bool isStream() const { return stream_; }
  const std::string& path() const { return path_; }

  // A regular file only: writes `text` over the file's first bytes (room
  // the writer kept there for what it could not know at the start).
  void rewriteStart(const std::string& text);

  // Writes what is buffered, closes, and gives a regular file its name.
  // Throws OutputError when a write failed, now or earlier.
  void commit();

 private:
  void flush();
  void recordFailure(int error);
  void discardTemporary();
  void openStream(int fd);

  std::string path_, what_, target_, temp_;
  int fd_ = -1;
  bool stream_ = false, failed_ = false, cut_ = false;
  uint64_t dropped_ = 0;
  std::string error_;
  std::vector<char> buffer_;
};

// An input or output named on the command line.
struct FileRole {
  std::string name;  // "--vcd", "the firmware file"
  std::string path;
  bool output;
};

// Refuses (std::invalid_argument, one line) an output that is the same file
// as an input or another output, however it is spelled: compared by device
// and inode after following links, or for a file not yet there, by its
// directory's identity and its name. Streams (FIFOs, terminals, devices) may
// be shared.
void refuseSharedFiles(const std::vector<FileRole>& roles);

}  // namespace tm4c
