// dbg51 --dap: the debug adapter on standard input and output, or on 127.0.0.1:port.
#pragma once

namespace t51::dap {

// port < 0: standard input and output. Returns dbg51's exit status.
int runDebugAdapter(int port);

} // namespace t51::dap
