// A whole simulated board on a pseudo-terminal, served from a background thread of the
// calling process. For tests that need a real serial device path:
//
//   sim::PtyBoard board(options);
//   board.start();                    // false (with error()) if the pty or program failed
//   open(board.devicePath(), ...);
//   board.withCpu([](sim::Cpu51 &cpu) { ... });
//   board.stop();                     // also done by the destructor
//
// A reply fault hook (BoardOptions::replyFault) may pull the line; replug() then puts a new
// pseudo-terminal behind the same link, as a user plugs the adapter in again.
#pragma once

#include "sim/transport/board_options.h"
#include "sim/transport/board_server.h"
#include "sim/transport/pty.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

class PtyBoard {
public:
    explicit PtyBoard(BoardOptions options);
    ~PtyBoard();
    PtyBoard(const PtyBoard &) = delete;
    PtyBoard &operator=(const PtyBoard &) = delete;

    bool start();
    void stop();
    bool started() const { return thread_.joinable(); }

    // The pty's slave; a replug changes it, so a test that pulls the line opens the link.
    const std::string &devicePath() const { return pty_.slavePath(); }
    const std::string &error() const { return error_; }

    // The CPU itself: touch it only before start() or after stop().
    Cpu51 &cpu() { return *cpu_; }
    // Runs f on the CPU and the monitor while the board thread is held off.
    template <class F> auto withCpu(F &&f) {
        std::unique_lock<std::mutex> lock;
        if (server_) lock = std::unique_lock<std::mutex>(server_->mutex());
        return f(*cpu_);
    }
    template <class F> auto withMonitor(F &&f) {
        std::lock_guard<std::mutex> lock(server_->mutex());
        return f(server_->engine().monitor());
    }
    template <class F> auto withEngine(F &&f) {
        std::lock_guard<std::mutex> lock(server_->mutex());
        return f(server_->engine());
    }

    // After a reply pulled the line: a new pseudo-terminal behind the link, with the board
    // as it was. False (with error()) while the line is still in, or if the pty failed.
    bool replug();

private:
    BoardOptions options_;
    std::unique_ptr<Cpu51> cpu_;
    Pty pty_;
    std::unique_ptr<BoardServer> server_;
    std::atomic<bool> stop_{false};
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::string error_;
};

} // namespace sim
