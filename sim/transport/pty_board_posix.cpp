#include "sim/transport/pty_board.h"

#include <fcntl.h>
#include <unistd.h>

namespace sim {

PtyBoard::PtyBoard(BoardOptions options) : options_(std::move(options)), cpu_(std::make_unique<Cpu51>(options_.chip)) {}

PtyBoard::~PtyBoard() { stop(); }

bool PtyBoard::start() {
    if (started()) return true;
    EngineOptions engine;
    if (!prepareBoard(*cpu_, options_, engine, error_)) return false;
    if (!pty_.open(options_.link, error_)) return false;
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        error_ = "cannot make the wake-up pipe";
        pty_.close();
        return false;
    }
    stop_ = false;
    server_ = std::make_unique<BoardServer>(*cpu_, std::move(engine), pty_, wake_[0]);
    thread_ = std::thread([this] { server_->serve(stop_); });
    return true;
}

bool PtyBoard::replug() {
    if (!server_) {
        error_ = "the board is not started";
        return false;
    }
    std::lock_guard<std::mutex> lock(server_->mutex());
    if (pty_.master() >= 0) {
        error_ = "the line is still in";
        return false;
    }
    return pty_.open(options_.link, error_);
}

void PtyBoard::stop() {
    if (thread_.joinable()) {
        stop_ = true;
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
        thread_.join();
    }
    for (int &fd : wake_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    pty_.close();
}

} // namespace sim
