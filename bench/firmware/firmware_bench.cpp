// Figures for the board monitor firmware on sim51 kept to a real board's speed
// (22.1184 MHz, 115200 baud), through the driver's exports:
//   download of an 8 KB program (64 blocks of 128 bytes) against the wire limit of its
//   traffic;
//   the firmware's own time per exchange (what a 128-byte external data read and a single
//   step take beyond their bytes on the wire).
// Prints figures only; the goals are printed beside them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "tests/integration/firmware/firmware_board.h"
#include "tests/integration/run_flash/board_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using t51::board::BoardHost;

constexpr double kBaud = 115200;
constexpr double kByteSeconds = 10 / kBaud;
constexpr unsigned kBlocks = 64;
// Each block a 134-byte frame and a 7-byte acknowledgement; the erase's long wait 6 + 7.
constexpr double kDownloadWire = (kBlocks * (134.0 + 7) + 13) * kByteSeconds;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main() {
    t51::test::FirmwareBoard board;
    if (board.devicePath().empty()) {
        std::fprintf(stderr, "sim51 with the firmware did not start\n");
        return 1;
    }
    BoardHost host;
    host.connectPort(board.devicePath());
    std::printf("firmware on sim51 (22.1184 MHz, real time) at 115200 baud on %s\n", board.devicePath().c_str());

    std::mt19937 random(8051);
    std::vector<uint8_t> program(kBlocks * 128);
    for (auto &b : program) b = static_cast<uint8_t>(random() % 255); // never a blank 0xFF block
    host.offer({{0x8000, program}});
    auto start = Clock::now();
    AG_Init(T51_INIT_FLASH_ERASE, 0);
    AG_Init(T51_INIT_FLASH_DOWNLOAD, 0);
    const double download = seconds(start);
    const auto messages = host.messages();
    const bool done = !messages.empty() && messages.back().text.find("Verify Done: 8192") != std::string::npos;
    std::printf("8 KB download (%u blocks): %.3f s, wire limit %.3f s, measured / wire %.3f (goal <= 1.25)%s\n", kBlocks,
                download, kDownloadWire, download / kDownloadWire, done ? "" : "  DOWNLOAD FAILED");

    // A 128-byte external data read: 6 bytes out, 130 back.
    constexpr int kRounds = 40;
    std::vector<double> reads, steps;
    std::vector<uint8_t> buffer(128);
    for (int i = 0; i < kRounds; ++i) {
        T51AccessAddress access{0x01008000u + static_cast<uint32_t>(i) * 128, 0};
        start = Clock::now();
        if (AG_MemAcc(T51_MEM_READ, buffer.data(), &access, 128) != 0) {
            std::printf("read failed\n");
            return 1;
        }
        reads.push_back(seconds(start));
    }
    // Steps over an endless SJMP $: 2 bytes out, 7 back.
    const uint8_t loop[2] = {0x80, 0xFE};
    T51AccessAddress at{0xFF009000u, 0};
    AG_MemAcc(T51_MEM_WRITE, const_cast<uint8_t *>(loop), &at, 2);
    uint32_t pc = 0xFF009000u;
    AG_RegAcc(2, T51_REG_PC, &pc);
    for (int i = 0; i < kRounds; ++i) {
        start = Clock::now();
        if (AG_GoStep(T51_GO_STEP, 1, nullptr) != 0) {
            std::printf("step failed\n");
            return 1;
        }
        steps.push_back(seconds(start));
    }
    const double readWire = (6 + 130) * kByteSeconds, stepWire = (2 + 7) * kByteSeconds;
    const double readMedian = median(reads), stepMedian = median(steps);
    std::printf("128-byte read exchange: median %.2f ms, wire %.2f ms, beyond the wire %.2f ms, measured / wire %.3f\n",
                readMedian * 1e3, readWire * 1e3, (readMedian - readWire) * 1e3, readMedian / readWire);
    std::printf("step exchange (the driver's step, its register refresh included): median %.2f ms, step frame wire %.2f ms, "
                "measured / wire %.2f\n",
                stepMedian * 1e3, stepWire * 1e3, stepMedian / stepWire);
    return done ? 0 : 1;
}
