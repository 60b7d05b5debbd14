// A board in the test's own thread, on a virtual clock: the request goes in, time is moved
// on, the reply bytes come out. No threads, no sleeping, fully repeatable.
#pragma once

#include "sim/monitor/board_engine.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace sim {

class InProcessBoard {
public:
    explicit InProcessBoard(EngineOptions options = {});

    Cpu51 &cpu() { return *cpu_; }
    Monitor &monitor() { return engine_.monitor(); }
    BoardEngine &engine() { return engine_; }
    uint64_t nowUs() const { return nowUs_; }

    // Puts bytes on the line now.
    void send(std::span<const uint8_t> bytes);
    void send(std::initializer_list<uint8_t> bytes) { send(std::span<const uint8_t>(bytes.begin(), bytes.size())); }
    // Moves the clock on by us, acting on every event in between (the program runs one
    // slice per event or per millisecond of virtual time while it runs).
    void elapse(uint64_t us);
    // Reply bytes the board has put on the line so far.
    std::vector<uint8_t> take();
    // send, elapse(waitUs), take.
    std::vector<uint8_t> exchange(std::span<const uint8_t> request, uint64_t waitUs = 1'000);
    std::vector<uint8_t> exchange(std::initializer_list<uint8_t> request, uint64_t waitUs = 1'000) {
        return exchange(std::span<const uint8_t>(request.begin(), request.size()), waitUs);
    }

private:
    std::unique_ptr<Cpu51> cpu_;
    BoardEngine engine_;
    uint64_t nowUs_ = 1;
    std::vector<uint8_t> received_;
};

} // namespace sim
