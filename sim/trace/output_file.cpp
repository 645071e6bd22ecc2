#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tm4c {

namespace {

constexpr size_t kBufferSize = 64 * 1024;

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N: the descriptor this
// process already holds, so the output shares its position (and a shell's
// `>>`) instead of reopening the file at its start.
std::optional<int> inheritedDescriptor(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string number = path.substr(prefix.size());
    if (!number.empty() && number.size() < 6 && number.find_first_not_of("0123456789") == std::string::npos)
      return std::atoi(number.c_str());
  }
  return std::nullopt;
}

mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

std::string hintFor(int error) {
  switch (error) {
    case ENOSPC: return "the disk is full; free space or write elsewhere";
    case EDQUOT: return "the disk quota is used up; free space or write elsewhere";
    case EPIPE: return "the program reading it has gone";
    case EFBIG: return "the file is too large for its file system; write elsewhere or run shorter";
    default: return "check the disk and the path";
  }
}

}  // namespace

OutputFile::OutputFile(const std::string& path, const std::string& what) : path_(path), what_(what) {
  const std::string cannot = "cannot write " + what + " " + path + ": ";
  if (path.empty()) throw OutputError(cannot + "empty file name");
  if (auto fd = inheritedDescriptor(path)) {
    const int copy = fcntl(*fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) throw OutputError(cannot + std::strerror(errno) + "; is that descriptor open?");
    openStream(copy);
    return;
  }
  struct stat link, info;
  const bool exists = lstat(path.c_str(), &link) == 0;
  if (!exists && errno != ENOENT)
    throw OutputError(cannot + std::strerror(errno) + "; check that its directory exists and is writable");
  if (exists && stat(path.c_str(), &info) != 0)
    throw OutputError(cannot + "it is a symbolic link to " + (errno == ENOENT ? "nothing" : std::strerror(errno)) +
                      "; remove the link or give another name");
  if (exists && S_ISDIR(info.st_mode)) throw OutputError(cannot + "it is a directory; give a file name");
  if (exists && !S_ISREG(info.st_mode)) {
    // A FIFO, a terminal, a device: written in place, as a stream.
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw OutputError(cannot + std::strerror(errno) + "; check its permissions");
    openStream(fd);
    return;
  }
  target_ = path;
  if (exists && S_ISLNK(link.st_mode)) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) throw OutputError(cannot + std::strerror(errno) + "; check the link");
    target_ = resolved;
  }
  temp_ = directoryOf(target_) + "/." + baseOf(target_) + ".XXXXXX";
  fd_ = mkostemp(temp_.data(), O_CLOEXEC);  // O_CREAT | O_EXCL: never follows a link, never shares a name
  if (fd_ < 0) {
    temp_.clear();
    throw OutputError(cannot + std::strerror(errno) + "; check that its directory exists and is writable");
  }
  fchmod(fd_, exists ? (info.st_mode & 07777) : (0666 & ~currentUmask()));
  buffer_.reserve(kBufferSize);
}

void OutputFile::openStream(int fd) {
  fd_ = fd;
  stream_ = true;
  buffer_.reserve(kBufferSize);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) close(fd_);
  if (!temp_.empty()) unlink(temp_.c_str());
}

void OutputFile::write(const char* data, size_t size) {
  if (failed_) return;
  if (buffer_.size() + size > kBufferSize) flush();
  buffer_.insert(buffer_.end(), data, data + size);
}

void OutputFile::flush() {
  size_t done = 0;
  while (!failed_ && done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno != EINTR) recordFailure(errno);
    else if (n == 0) recordFailure(EIO);
  }
  buffer_.clear();
}

void OutputFile::recordFailure(int error) {
  failed_ = true;
  error_ = "writing " + what_ + " " + path_ + " failed: " + std::strerror(error) + "; " + hintFor(error);
}

void OutputFile::commit() {
  flush();
  if (fd_ >= 0 && close(fd_) != 0 && !failed_) recordFailure(errno);
  fd_ = -1;
  if (failed_) throw OutputError(error_);
  if (!temp_.empty()) {
    if (rename(temp_.c_str(), target_.c_str()) != 0) {
      recordFailure(errno);
      throw OutputError(error_);
    }
    temp_.clear();
  }
}

// --- Identity of the files named on the command line -------------------------

namespace {

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string newName;  // a file not yet there: its name in the directory (device, inode)
  bool shareable = false;  // a stream: FIFO, terminal, device
  bool known = false;

  bool operator==(const Identity& o) const {
    return known && o.known && device == o.device && inode == o.inode && newName == o.newName;
  }
};

Identity identify(const std::string& path) {
  Identity id;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    id.device = info.st_dev;
    id.inode = info.st_ino;
    id.shareable = !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
    id.known = true;
  } else if (errno == ENOENT && stat(directoryOf(path).c_str(), &info) == 0) {
    id.device = info.st_dev;
    id.inode = info.st_ino;
    id.newName = baseOf(path);
    id.known = !id.newName.empty() && id.newName != "." && id.newName != "..";
  }
  return id;
}

}  // namespace

void refuseSharedFiles(const std::vector<FileRole>& roles) {
  std::vector<Identity> ids;
  for (const auto& r : roles) ids.push_back(r.path.empty() ? Identity{} : identify(r.path));
  for (size_t i = 0; i < roles.size(); ++i) {
    if (!roles[i].output) continue;
    for (size_t j = 0; j < roles.size(); ++j) {
      if (j == i || (roles[j].output && j > i) || !(ids[i] == ids[j]) || ids[i].shareable) continue;
      throw std::invalid_argument(roles[i].name + " " + roles[i].path + " is also " + roles[j].name +
                                  (roles[j].path != roles[i].path ? " (" + roles[j].path + ")" : "") +
                                  "; give a different file to write");
    }
  }
}

}  // namespace tm4c
