// sim51 --run: a program on the core without the monitor, with its serial port and the
// simulator interface wired to the host, until it stops or a limit passes.
#pragma once

#include "sim/runner/run_options.h"

namespace sim {

// Returns the exit status: the program's own, 124 at a limit, 1 for a file that cannot be
// read or written, 128 + N after signal N.
int runHeadless(const RunOptions &options);

} // namespace sim
