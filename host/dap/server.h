// dbg51 --dap: the debug adapter on standard input and output, on a Unix-domain socket, or
// on 127.0.0.1:port.
#pragma once

#include <string>

#include "session/board.h"

namespace t51::dap {

// Where the client connects: a socket path, else a port (>= 0), else standard input and
// output. A socket's client must send the token (see client_policy.h) and may name the
// driver or sim51 in a launch only with `allowToolPaths`.
struct AdapterEndpoint {
    int port = -1;
    std::string socketPath;
    bool allowToolPaths = false;
};

// `defaults` says where the driver and sim51 are when a launch names none. Returns
// dbg51's exit status.
int runDebugAdapter(const AdapterEndpoint &endpoint, const session::ToolPaths &defaults);

} // namespace t51::dap
