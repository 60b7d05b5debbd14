#include "sim/transport/serve_board.h"

#include "sim/transport/board_server.h"
#include "sim/transport/end_signals.h"
#include "sim/transport/pty.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace sim {
namespace {

std::atomic<bool> g_stop{false};
int g_wakeWrite = -1;

void onSignal(int) {
    g_stop = true;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wakeWrite, &byte, 1);
}

} // namespace

int serveBoard(Cpu51 &cpu, EngineOptions engine, const BoardOptions &options, bool quiet) {
    std::string error;
    Pty pty;
    if (!pty.open(options.link, error)) {
        std::fprintf(stderr, "sim51: %s\n", error.c_str());
        return 1;
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "sim51: cannot make a pipe: %s\n", std::strerror(errno));
        return 1;
    }
    g_wakeWrite = wake[1];
    catchEndSignals(onSignal);

    std::printf("%s\n", pty.slavePath().c_str());
    std::fflush(stdout);
    if (!quiet) {
        std::fprintf(stderr, "sim51: serving on %s%s%s", pty.slavePath().c_str(), options.link.empty() ? "" : " as ",
                     options.link.c_str());
        if (options.chip != ChipModel::Board) std::fprintf(stderr, ", cpu %s", cpu.chip().name);
        if (options.baud) std::fprintf(stderr, ", %u baud", options.baud);
        if (options.latencyMs) std::fprintf(stderr, ", latency %u ms", options.latencyMs);
        if (!options.faults.empty()) std::fprintf(stderr, ", faults %s (seed %u)", options.faults.c_str(), options.seed);
        std::fprintf(stderr, "\n");
    }

    BoardServer server(cpu, std::move(engine), pty, wake[0]);
    const bool ok = server.serve(g_stop);
    pty.close();
    ::close(wake[0]);
    ::close(wake[1]);
    if (!quiet) std::fprintf(stderr, "sim51: stopped\n");
    return ok ? 0 : 1;
}

} // namespace sim
