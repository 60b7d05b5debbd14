// sim51's board on the platform's line: a pseudo-terminal on POSIX, a named pipe on
// Windows. The device's name is the first line of standard output, for the program that
// started sim51 (dbg51 --sim) to hand to the driver.
#pragma once

#include "sim/cpu/cpu51.h"
#include "sim/monitor/board_engine.h"
#include "sim/transport/board_options.h"

namespace sim {

// Serves until a signal (POSIX) or a console event (Windows) ends it; options.link names
// the device (a symlink to the pseudo-terminal, or the pipe's name). Returns the exit
// status: 0 when stopped, 1 when the line could not be made or failed.
int serveBoard(Cpu51 &cpu, EngineOptions engine, const BoardOptions &options, bool quiet);

} // namespace sim
