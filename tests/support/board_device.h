// A serial device for unit tests with sim51's board behind it: a real 8051 core and the
// real monitor on a virtual clock, in the test's own process. A write puts the bytes on the
// line at once; a read moves the virtual clock on until the bytes asked for have come out
// or the read's time-out (multiplier x n + constant, in virtual milliseconds) has passed.
// No threads of its own and no sleeping, so a read that waits 500 ms of board time returns
// at once. One lock over the whole line: the run thread's polls and a stop byte written
// from another thread take turns.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/serial_device.h"
#include "sim/transport/in_process.h"

namespace t51::test {

using Bytes = std::vector<uint8_t>;

// A request as the monitor took it off the line, and whether the user program ran then.
struct HeardRequest {
    sim::ParsedRequest::Kind kind;
    Bytes bytes;
    bool whileRunning;
};

class BoardLine {
public:
    // The program runs about as fast as on an 8051 at 11.0592 MHz: 1000 instructions per
    // virtual millisecond, so a poll that waits half a second costs little real time.
    static sim::EngineOptions realSpeed();

    explicit BoardLine(sim::EngineOptions options = realSpeed());
    BoardLine(const BoardLine &) = delete;
    BoardLine &operator=(const BoardLine &) = delete;

    // The board itself, for setting up a case and for looking at it afterwards, while no
    // driver thread uses the line.
    sim::InProcessBoard &board() { return board_; }
    // Runs f(board) under the line's lock: for looking at the board while another thread
    // may be using the line.
    template <typename F> decltype(auto) withBoard(F &&f) {
        std::lock_guard lock(mutex_);
        return f(board_);
    }
    bool running() { return withBoard([](sim::InProcessBoard &b) { return b.monitor().running(); }); }
    uint16_t pc() { return withBoard([](sim::InProcessBoard &b) { return b.cpu().pc(); }); }

    // Called with each write on the thread that makes it, before the board hears it and
    // outside the line's lock (so it may start a thread that writes too).
    std::function<void(const Bytes &)> beforeWrite;

    // Every write so far, as written.
    std::vector<Bytes> writes() const;
    void clearWrites();
    // Every request the monitor has taken off the line so far.
    std::vector<HeardRequest> heard() const;
    void clearHeard();
    // How many requests heard so far satisfy the test.
    int countHeard(const std::function<bool(const HeardRequest &)> &test) const;

    // The device's side.
    size_t read(uint8_t *buffer, size_t n);
    size_t write(const uint8_t *buffer, size_t n);
    void purgeReceive();
    void setTimeouts(const SerialTimeouts &timeouts);
    SerialTimeouts timeouts() const;

    // The board's whole reply to one request, for a scripted port whose responder is the
    // board: the request goes in and a millisecond of board time passes.
    Bytes answer(std::span<const uint8_t> request);

    // Counted on whichever thread opens or lets go of a device last.
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};

private:
    void pullReplies();

    mutable std::mutex mutex_;
    sim::InProcessBoard board_;
    std::deque<uint8_t> rx_;
    std::vector<Bytes> writes_;
    std::vector<HeardRequest> heard_;
    SerialTimeouts timeouts_{};
};

// The device the driver owns; forwards to a BoardLine that the test keeps.
class BoardDevice final : public SerialDevice {
public:
    explicit BoardDevice(std::shared_ptr<BoardLine> line);
    ~BoardDevice() override;
    bool setQueueSizes(uint32_t, uint32_t) override { return true; }
    bool getLineSettings(LineSettings &settings) override;
    bool setLineSettings(const LineSettings &settings) override;
    bool setTimeouts(const SerialTimeouts &timeouts) override;
    bool purge() override;
    bool purgeReceive() override;
    size_t read(uint8_t *buffer, size_t n) override;
    size_t write(const uint8_t *buffer, size_t n) override;

private:
    std::shared_ptr<BoardLine> line_;
    LineSettings settings_{};
};

// Writes a program into the board's code memory.
void loadCode(sim::InProcessBoard &board, uint16_t address, std::initializer_list<uint8_t> code);

} // namespace t51::test
