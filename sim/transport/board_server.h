// Serves a board on a pseudo-terminal until told to stop: reads the driver's bytes, lets
// the engine act on them at their time, writes the replies when they are due. When a reply
// pulls the line it closes the pty and goes on serving the board without one until the pty
// is opened again (under mutex()).
#pragma once

#include "sim/monitor/board_engine.h"
#include "sim/transport/pty.h"

#include <atomic>
#include <mutex>

namespace sim {

class BoardServer {
public:
    // wakeFd: the read end of a pipe; a byte written to it ends serve() at once.
    BoardServer(Cpu51 &cpu, EngineOptions options, Pty &pty, int wakeFd);

    // Runs until stop is set and the wake pipe is written. Returns false on a fatal line error.
    bool serve(const std::atomic<bool> &stop);

    // Held while the engine runs and while the line is opened or closed; take it to look at
    // the CPU or to plug a new line into the pty from another thread.
    std::mutex &mutex() { return mutex_; }
    BoardEngine &engine() { return engine_; }

private:
    uint64_t nowUs() const;

    BoardEngine engine_;
    Pty &pty_;
    int wakeFd_;
    std::mutex mutex_;
    uint64_t startUs_ = 0;
};

} // namespace sim
