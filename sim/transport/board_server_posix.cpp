#include "sim/transport/board_server.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <string>
#include <time.h>
#include <unistd.h>

namespace sim {

namespace {
constexpr size_t kMaxPendingOutput = 1 << 20;
constexpr uint64_t kIdleWakeUs = 250'000; // housekeeping while nothing happens
constexpr uint64_t kNoLineWakeUs = 5'000;  // while the line is pulled
} // namespace

namespace {
uint64_t steadyUs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}
} // namespace

BoardServer::BoardServer(Cpu51 &cpu, EngineOptions options, Pty &pty, int wakeFd)
    : engine_(cpu, std::move(options)), pty_(pty), wakeFd_(wakeFd), startUs_(steadyUs()) {}

// Times count from the start of the server, so that a trace starts near 0.
uint64_t BoardServer::nowUs() const { return steadyUs() - startUs_ + 1; }

bool BoardServer::serve(const std::atomic<bool> &stop) {
    std::string pending; // reply bytes the pty would not take yet
    bool pullWhenWritten = false;
    uint64_t lastHousekeeping = 0;
    uint8_t buffer[4096];
    while (!stop.load()) {
        uint64_t deadline;
        int fd;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const std::vector<uint8_t> out = engine_.advance(nowUs());
            if (pending.size() + out.size() <= kMaxPendingOutput) pending.append(out.begin(), out.end());
            pullWhenWritten |= engine_.takeLinePull();
            deadline = engine_.nextDeadline();
            fd = pty_.master();
        }
        while (fd >= 0 && !pending.empty()) {
            const ssize_t n = ::write(fd, pending.data(), pending.size());
            if (n > 0) {
                pending.erase(0, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break; // EAGAIN: the driver is not reading; try again when the pty has room
        }
        if (fd < 0) pending.clear();
        if (pullWhenWritten && pending.empty()) {
            // The adapter is pulled: the driver's end of the line hangs up with ours.
            std::lock_guard<std::mutex> lock(mutex_);
            pty_.close();
            fd = -1;
            pullWhenWritten = false;
        }

        const uint64_t now = nowUs();
        if (now - lastHousekeeping > kIdleWakeUs) {
            std::lock_guard<std::mutex> lock(mutex_);
            pty_.releaseStaleExclusiveMark();
            lastHousekeeping = now;
        }
        uint64_t waitUs = kIdleWakeUs;
        if (deadline != BoardEngine::kNever) waitUs = deadline > now ? std::min(deadline - now, kIdleWakeUs) : 0;
        // Without a line, look often for the one plugged in again.
        if (fd < 0) waitUs = std::min(waitUs, kNoLineWakeUs);

        // A negative descriptor is left out by ppoll.
        pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0}, {wakeFd_, POLLIN, 0}};
        const timespec timeout{static_cast<time_t>(waitUs / 1'000'000), static_cast<long>(waitUs % 1'000'000) * 1000};
        const int ready = ::ppoll(fds, 2, &timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (fds[1].revents) break;
        if (fd >= 0 && (fds[0].revents & POLLIN)) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            // Bytes that come in while the line is being pulled are lost with it.
            if (n > 0 && !pullWhenWritten) {
                std::lock_guard<std::mutex> lock(mutex_);
                engine_.received({buffer, static_cast<size_t>(n)}, nowUs());
            }
        } else if (fd >= 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
            // Cannot happen while we hold the slave open, but never spin on it.
            ::usleep(10'000);
        }
    }
    return true;
}

} // namespace sim
