// The udma_uart image as a user runs it: the message the uDMA feeds UART0
// in the --uart0-log, its characters 10 bit times apart (back to back at
// 115200 baud: 86875 ns), and bytes from --uart0-in taken by the receive
// channel without a guest error (--strict).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_process.h"

namespace tm4c::cli {
namespace {

TEST(UdmaUart, TheLogHoldsTheMessageBackToBack) {
  ScratchDir dir;
  const std::string incoming = "0123456789";
  writeFile(dir / "in.bin", std::vector<uint8_t>(incoming.begin(), incoming.end()));
  const Outcome run = runSim({std::string(TEST_IMAGES_DIR) + "/udma_uart.elf", "--for", "200ms", "--uart0-log",
                              dir / "uart0.log", "--uart0-in", dir / "in.bin", "--quiet", "--strict"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<uint8_t> log = readFile(dir / "uart0.log");
  std::string text, line;
  std::vector<long long> starts;
  for (uint8_t b : log) {
    if (b != '\n') {
      line += static_cast<char>(b);
      continue;
    }
    const size_t space = line.find(' ');
    starts.push_back(std::stoll(line.substr(0, space)));
    text += static_cast<char>(std::stoi(line.substr(space + 1), nullptr, 16));
    line.clear();
  }
  EXPECT_EQ(text, "uDMA feeds UART0, byte after byte.\r\n");
  for (size_t i = 1; i < starts.size(); ++i) EXPECT_EQ(starts[i] - starts[i - 1], 86875) << "byte " << i;
}

}  // namespace
}  // namespace tm4c::cli
