#include "dap/server.h"

#include <cstdio>

#include "dap/adapter.h"

namespace t51::dap {

int runDebugAdapter(const AdapterEndpoint &endpoint, const session::ToolPaths &defaults) {
    std::string error;
    std::unique_ptr<Channel> channel = !endpoint.socketPath.empty() ? Channel::acceptLocal(endpoint.socketPath, error)
                                       : endpoint.port >= 0         ? Channel::acceptOne(endpoint.port, error)
                                                                    : Channel::standardStreams(error);
    if (!channel) {
        std::fprintf(stderr, "dbg51: %s\n", error.c_str());
        return 2;
    }
    int status;
    {
        Adapter adapter(*channel, defaults);
        status = adapter.serve();
    }
    return status;
}

} // namespace t51::dap
