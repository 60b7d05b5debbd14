// Figures for flash download and run control against sim51 paced at 115200 baud:
//   download of a full 64 KB image (512 blocks, none blank) against the wire limit,
//   the same with the USB adapter's 16 ms latency timer,
//   stop latency from the stop request to the return of the run's AG_GoStep,
//   processor time of the run thread while the target runs freely.
// Prints figures only; the goals are printed beside them.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include "tests/integration/run_flash/board_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using t51::board::BoardHost;

constexpr unsigned kBaud = 115200;
// 512 blocks, each a 134-byte frame and a 7-byte acknowledgement, 10 bits a byte.
constexpr double kWireLimitSeconds = 512.0 * (134 + 7) * 10 / kBaud;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

bool connect(BoardHost &host, unsigned latencyMs, const std::string &hex) {
    sim::BoardOptions options;
    options.baud = kBaud;
    options.latencyMs = latencyMs;
    options.hexFile = hex;
    std::string error;
    if (!host.connect(options, error)) {
        std::printf("board did not start: %s\n", error.c_str());
        return false;
    }
    return true;
}

std::vector<uint8_t> fullImage() {
    std::vector<uint8_t> image(0x10000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 8)) & 0x7F;
    return image;
}

void downloadFigure(unsigned latencyMs, double rawSeconds) {
    BoardHost host;
    if (!connect(host, latencyMs, "")) return;
    const std::vector<uint8_t> image = fullImage();
    host.offer({{0, image}});
    const auto began = Clock::now();
    AG_Init(T51_INIT_FLASH_DOWNLOAD, 0);
    const double took = seconds(Clock::now() - began);
    const bool programmed = host.board().withCpu([&](sim::Cpu51 &cpu) {
        for (uint32_t a = 0; a < 0x10000; ++a)
            if (cpu.code(static_cast<uint16_t>(a)) != image[a]) return false;
        return true;
    });
    std::printf("download 64 KB, latency %2u ms: %.2f s; wire limit %.2f s, ratio %.3f (goal <= 1.05 without latency)%s\n",
                latencyMs, took, kWireLimitSeconds, took / kWireLimitSeconds, programmed ? "" : "  [IMAGE DIFFERS]");
    if (rawSeconds > 0)
        std::printf("    same blocks written raw to the board: %.2f s; driver / raw %.3f\n", rawSeconds, took / rawSeconds);
}

// The same 512 block frames written straight to the board's pseudo-terminal, each
// acknowledgement awaited with plain poll/read: what the board and its wire model cost
// without the driver, the baseline for the driver's own share.
double rawLineSeconds(unsigned latencyMs, const std::vector<uint8_t> &image) {
    sim::BoardOptions options;
    options.baud = kBaud;
    options.latencyMs = latencyMs;
    sim::PtyBoard board(options);
    if (!board.start()) return 0;
    const int fd = ::open(board.devicePath().c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return 0;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    const auto began = Clock::now();
    for (uint32_t block = 0; block < 0x10000; block += 128) {
        uint8_t frame[134] = {0x02, 0x05, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block), 128};
        std::copy_n(image.begin() + block, 128, frame + 5);
        uint8_t sum = 0;
        for (int i = 0; i < 133; ++i) sum = static_cast<uint8_t>(sum + frame[i]);
        frame[133] = static_cast<uint8_t>(-sum);
        if (::write(fd, frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) break;
        uint8_t ack[7];
        size_t got = 0;
        while (got < sizeof ack) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1000) <= 0) break;
            const ssize_t k = ::read(fd, ack + got, sizeof ack - got);
            if (k <= 0) break;
            got += static_cast<size_t>(k);
        }
        if (got < sizeof ack) break;
    }
    const double took = seconds(Clock::now() - began);
    ::close(fd);
    return took;
}

// The program runs into program_done's endless loop; each round starts a go request, waits
// a random while, and times the stop request until the run's AG_GoStep has returned.
void stopLatencyFigure(const std::string &hex) {
    BoardHost host;
    if (!connect(host, 0, hex)) return;
    std::mt19937 random(51);
    std::vector<double> latencies;
    for (int round = 0; round < 9; ++round) {
        Clock::time_point returnedAt;
        std::thread run([&] {
            AG_GoStep(T51_GO, 0, nullptr);
            returnedAt = Clock::now();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 600));
        const auto stopAt = Clock::now();
        AG_GoStep(T51_GO_STOP, 0, nullptr);
        run.join();
        latencies.push_back(seconds(returnedAt - stopAt));
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("stop latency over %zu stops: median %.3f s, min %.3f s, max %.3f s (goal: median <= 0.6 s)\n",
                latencies.size(), latencies[latencies.size() / 2], latencies.front(), latencies.back());
}

void runThreadCpuFigure(const std::string &hex, double runSeconds) {
    BoardHost host;
    if (!connect(host, 0, hex)) return;
    double cpu = 0, wall = 0;
    std::thread run([&] {
        const double cpuBefore = threadCpuSeconds();
        const auto began = Clock::now();
        AG_GoStep(T51_GO, 0, nullptr);
        cpu = threadCpuSeconds() - cpuBefore;
        wall = seconds(Clock::now() - began);
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(runSeconds));
    AG_GoStep(T51_GO_STOP, 0, nullptr);
    run.join();
    std::printf("run thread during a free run of %.1f s: %.4f s of processor time, %.3f%% of one core (goal < 2%%)\n",
                wall, cpu, 100.0 * cpu / wall);
}

} // namespace

int main() {
    const std::string calls = std::string(T51_EXAMPLES_DIR) + "/calls.hex";
    downloadFigure(0, rawLineSeconds(0, fullImage()));
    downloadFigure(16, rawLineSeconds(16, fullImage()));
    stopLatencyFigure(calls);
    runThreadCpuFigure(calls, 10.0);
    return 0;
}
