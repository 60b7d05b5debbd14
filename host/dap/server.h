// dbg51 --dap: the debug adapter on standard input and output, or on 127.0.0.1:port.
#pragma once

#include "session/board.h"

namespace t51::dap {

// port < 0: standard input and output. `defaults` says where the driver and sim51 are
// when a launch names none. Returns dbg51's exit status.
int runDebugAdapter(int port, const session::ToolPaths &defaults);

} // namespace t51::dap
