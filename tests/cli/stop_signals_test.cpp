// Signals a run can meet besides the first Ctrl-C: a second one while the
// run cannot finish (its log is a FIFO nobody reads), and the broken pipe of
// a reader that goes away.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sim_process.h"

extern char** environ;

namespace tm4c::cli {
namespace {

using namespace std::chrono_literals;

// tm4c-sim started in the background, stderr to a file.
class Background {
 public:
  Background(const std::vector<std::string>& args, const std::string& errPath) {
    std::vector<std::string> all{TM4C_SIM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, TM4C_SIM, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Background() {
    if (pid_ > 0 && !done_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  void signal(int signo) { kill(pid_, signo); }
  // Whether it ended within `limit`; then status() says how.
  bool endsWithin(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done_ && std::chrono::steady_clock::now() < end) {
      done_ = waitpid(pid_, &status_, WNOHANG) == pid_;
      if (!done_) std::this_thread::sleep_for(10ms);
    }
    return done_;
  }
  int status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool done_ = false;
};

// tm4c-sim logging UART0 into a FIFO that this test holds open for reading
// (not inherited by tm4c-sim), started once a byte has come through.
struct LoggingIntoAFifo {
  explicit LoggingIntoAFifo(std::vector<std::string> extra) {
    const std::string fifo = dir / "log.fifo";
    if (mkfifo(fifo.c_str(), 0600) != 0) return;
    reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    std::vector<std::string> args = {FIXTURE_ELF, "--uart0-log", fifo};
    args.insert(args.end(), extra.begin(), extra.end());
    sim = std::make_unique<Background>(args, dir / "err");
    int queued = 0;
    for (int i = 0; i < 3000 && queued == 0; ++i) {
      std::this_thread::sleep_for(10ms);
      ioctl(reader, FIONREAD, &queued);
    }
    logging = sim->started() && queued > 0;
  }
  ~LoggingIntoAFifo() { closeReader(); }
  void closeReader() {
    if (reader >= 0) close(reader);
    reader = -1;
  }
  ScratchDir dir;
  int reader = -1;
  std::unique_ptr<Background> sim;
  bool logging = false;
};

// A reader that stopped reading holds the run in its write; the first SIGINT
// can only be noted. The second ends the process at once.
TEST(StopSignals, SecondSignalEndsARunStuckInAWrite) {
  LoggingIntoAFifo run({"--quiet"});
  ASSERT_TRUE(run.logging) << "nothing logged";
  // Full: the amount queued stops growing while tm4c-sim waits in write().
  int queued = -1, before = -2;
  for (int i = 0; i < 100 && queued != before; ++i) {
    before = queued;
    std::this_thread::sleep_for(200ms);
    ioctl(run.reader, FIONREAD, &queued);
  }
  ASSERT_EQ(queued, before) << "the FIFO never filled";
  run.sim->signal(SIGINT);
  if (!run.sim->endsWithin(300ms)) {
    run.sim->signal(SIGINT);
    EXPECT_TRUE(run.sim->endsWithin(2000ms)) << "still running after a second SIGINT";
  }
}

// The reader of a streamed log goes away: the write fails with EPIPE, which
// is a failed output (status 4, one line), not a death by SIGPIPE.
TEST(StopSignals, ReaderGoneIsAFailedOutputNotSigpipe) {
  LoggingIntoAFifo run({"--for", "1h", "--quiet"});
  ASSERT_TRUE(run.logging) << "nothing logged";
  run.closeReader();
  ASSERT_TRUE(run.sim->endsWithin(30000ms));
  const int status = run.sim->status();
  ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 4);
  const std::vector<uint8_t> err = readFile(run.dir / "err");
  const std::string text(err.begin(), err.end());
  EXPECT_NE(text.find("the program reading it has gone"), std::string::npos) << text;
}

}  // namespace
}  // namespace tm4c::cli
