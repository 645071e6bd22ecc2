// Speed of the virtual board on the shipped image: real-time factor,
// guest instructions per second, events per virtual second.
#include <chrono>
#include <cstdio>
#include <string>

#include "board/board.h"
#include "trace/stream_stats.h"

int main(int argc, char** argv) {
  using namespace tm4c;
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench FIRMWARE.elf\n");
    return 2;
  }
  try {
    const ElfImage image = ElfImage::load(argv[1]);
    constexpr Picos kVirtual = 10 * kPicosPerS;
    Board board(image);
    StreamStats stats;
    board.uart0.onTransmitStart = [&](uint8_t b, Picos t) { stats.uartByte(t, b); };
    board.onPinChange([&](Picos t, const std::string& pin, PinLevel l) { stats.pinChange(t, pin, l); });

    const auto start = std::chrono::steady_clock::now();
    board.runFor(kVirtual);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double virtualSeconds = static_cast<double>(board.now()) / static_cast<double>(kPicosPerS);

    std::printf("steady stream, %.0f s of virtual time\n", virtualSeconds);
    std::printf("  wall time:             %.3f s\n", wall);
    std::printf("  real-time factor:      %.2f virtual s per wall s\n", virtualSeconds / wall);
    std::printf("  guest instructions:    %.1f M per wall s (%.1f M per virtual s)\n",
                static_cast<double>(board.cpu.instructions()) / wall / 1e6,
                static_cast<double>(board.cpu.instructions()) / virtualSeconds / 1e6);
    std::printf("  events:                %.0f per virtual s\n",
                static_cast<double>(board.scheduler.dispatched()) / virtualSeconds);
    std::printf("  exceptions taken:      %.0f per virtual s\n",
                static_cast<double>(board.cpu.exceptionsTaken()) / virtualSeconds);
    std::printf("  frames:                %llu, UART0 bytes %llu\n", static_cast<unsigned long long>(stats.frames()),
                static_cast<unsigned long long>(stats.bytes()));
    return board.halted() ? 1 : 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench: %s\n", e.what());
    return 1;
  }
}
