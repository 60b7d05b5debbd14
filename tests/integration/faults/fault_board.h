// A simulated board for the fault matrix: sim51's monitor and CPU on a pseudo-terminal, with
// sim51's seeded fault injector applied to exactly one reply that the test picks (the next
// reply to a given request), and a way to pull the port out in the middle of a reply.
// Every other reply goes out clean, so the exchange after a fault shows whether the driver
// found its way back.
#pragma once

#include "sim/cpu/cpu51.h"
#include "sim/monitor/fault_injector.h"
#include "sim/monitor/monitor.h"
#include "sim/transport/pty.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace t51::faults {

// Which request's reply the fault lands on: the command byte, and byte 1 where it tells
// requests of one command apart (the space of a read or write, register block or run).
struct RequestMatch {
    uint8_t command = 0;
    int byte1 = -1; // -1: any
    bool matches(const std::vector<uint8_t> &request) const;
};

// One cell's fault: one of sim51's fault kinds, or the port pulled out.
struct Fault {
    enum class Kind { Injected, PortRemoved };
    Kind kind = Kind::Injected;
    sim::FaultKind injected = sim::FaultKind::Drop;
    uint32_t seed = 1;
};

// What became of the armed fault.
struct Shot {
    bool fired = false;
    std::vector<uint8_t> clean;             // the reply the monitor made
    std::vector<uint8_t> sent;              // what went (or will go) on the line
    std::optional<sim::FaultKind> applied;  // as the injector reports it
    uint64_t delayUs = 0;                   // how long the sent bytes were held back
    bool lateBytesOut = false;              // held-back bytes have reached the line
    bool portRemoved = false;
};

class FaultBoard {
public:
    FaultBoard(std::vector<uint8_t> code, std::string linkPath);
    ~FaultBoard();
    FaultBoard(const FaultBoard &) = delete;
    FaultBoard &operator=(const FaultBoard &) = delete;

    bool start(std::string &error);
    void stop();

    // The path the driver opens (a symlink that follows the board across a re-plug).
    const std::string &linkPath() const { return linkPath_; }

    void arm(RequestMatch match, Fault fault);
    void disarm();
    Shot shot();
    // A new pseudo-terminal behind the same link, after the port was pulled out.
    bool replug(std::string &error);

    template <class F> auto withCpu(F &&f) {
        std::lock_guard lock(mutex_);
        return f(*cpu_);
    }
    bool running();

private:
    void serve();
    void handleReplies(uint64_t nowUs);
    void writeLine(const std::vector<uint8_t> &bytes);
    void pullPort();
    uint64_t nowUs() const;

    std::string linkPath_;
    std::unique_ptr<sim::Cpu51> cpu_;
    std::unique_ptr<sim::Monitor> monitor_;
    sim::Pty pty_;
    std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int wake_[2] = {-1, -1};
    std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();

    // Guarded by mutex_.
    std::optional<RequestMatch> match_;
    std::optional<Fault> fault_;
    std::vector<uint8_t> lastRequest_;
    Shot shot_;
    std::multimap<uint64_t, std::vector<uint8_t>> delayed_;
};

} // namespace t51::faults
