// Driver overhead per exchange: a 64-byte read-memory exchange over a pseudo-terminal
// against an instant responder, beside the wire time of the same exchange at 115200 baud.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "link/monitor_link.h"

namespace {

using Clock = std::chrono::steady_clock;

// Answers every 6-byte read request with a 64-byte data reply, as fast as it can.
void respond(int master, std::atomic<bool> &stop) {
    std::vector<uint8_t> request;
    uint8_t reply[66];
    reply[0] = 0x02;
    uint8_t sum = 0x02;
    for (int i = 0; i < 64; ++i) sum = static_cast<uint8_t>(sum + (reply[1 + i] = static_cast<uint8_t>(i)));
    reply[65] = static_cast<uint8_t>(-sum);
    while (!stop) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        uint8_t b[64];
        const ssize_t k = read(master, b, sizeof b);
        if (k <= 0) continue;
        request.insert(request.end(), b, b + k);
        while (request.size() >= 6) {
            request.erase(request.begin(), request.begin() + 6);
            if (write(master, reply, sizeof reply) != static_cast<ssize_t>(sizeof reply)) return;
        }
    }
}

} // namespace

int main() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return 1;
    termios t{};
    tcgetattr(master, &t);
    cfmakeraw(&t);
    tcsetattr(master, TCSANOW, &t);
    setenv("TETHER51_COM1", ptsname(master), 1);

    t51::MonitorLink link;
    if (!link.open({1, 115200})) return 1;

    std::atomic<bool> stop{false};
    std::thread responder(respond, master, std::ref(stop));

    constexpr int kExchanges = 2000;
    std::vector<double> micros;
    micros.reserve(kExchanges);
    uint8_t buffer[64];
    int failures = 0;
    for (int i = 0; i < kExchanges; ++i) {
        const auto begin = Clock::now();
        failures += link.readMemory(buffer, 0x1000, 64, t51::MonitorSpace::Code) ? 0 : 1;
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    stop = true;
    responder.join();
    link.close();
    close(master);

    std::sort(micros.begin(), micros.end());
    const double median = micros[micros.size() / 2];
    // 6 request bytes and 66 reply bytes, 10 bits each on an 8N1 line.
    const double wireMicros = (6 + 66) * 10 * 1e6 / 115200.0;
    std::printf("64-byte read-memory exchange over a pseudo-terminal, instant responder, %d exchanges\n", kExchanges);
    std::printf("  median %.1f us, p90 %.1f us, failures %d\n", median, micros[micros.size() * 9 / 10], failures);
    std::printf("  wire time at 115200 baud: %.1f us\n", wireMicros);
    std::printf("  driver overhead / wire time: %.2f%% (goal < 5%%)\n", 100.0 * median / wireMicros);
    return failures == 0 ? 0 : 1;
}
