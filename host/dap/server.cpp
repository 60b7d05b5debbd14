#include "dap/server.h"

#include <cstdio>
#include <cstdlib>

#include "dap/adapter.h"
#include "dap/client_policy.h"

namespace t51::dap {
namespace {

// A socket's client proves itself with a token: the one the editor put in the environment
// (taken out of it, so that the programs dbg51 starts do not inherit it), else one made
// here and printed once for the user to hand to the editor.
bool socketPolicy(const AdapterEndpoint &endpoint, ClientPolicy &policy, std::string &error) {
    policy.toolPaths = endpoint.allowToolPaths;
    if (const char *given = std::getenv(kTokenVariable); given && *given) {
        policy.token = given;
        unsetenv(kTokenVariable);
        if (policy.token.size() < kMinTokenSize) {
            error = std::string(kTokenVariable) + " must have at least " + std::to_string(kMinTokenSize) + " characters";
            return false;
        }
        return true;
    }
    policy.token = makeToken(error);
    if (policy.token.empty()) return false;
    std::fprintf(stderr, "dbg51: the client's initialize request must carry \"%s\": \"%s\"\n", kTokenArgument,
                 policy.token.c_str());
    return true;
}

// A refused client (a web page's request, no or a wrong token) is closed and the port
// waits for the next, so that whoever connects first cannot end the service.
int serveTcp(int port, const session::ToolPaths &defaults, const ClientPolicy &policy) {
    std::string error;
    const std::unique_ptr<TcpListener> listener = TcpListener::open(port, error);
    for (std::unique_ptr<Channel> channel = listener ? listener->accept(error) : nullptr; channel;
         channel = listener->accept(error)) {
        Adapter adapter(*channel, defaults, policy);
        const int status = adapter.serve();
        if (!adapter.refusedClient()) return status;
        std::fprintf(stderr, "dbg51: waiting for the next client\n");
    }
    std::fprintf(stderr, "dbg51: %s\n", error.c_str());
    return 2;
}

} // namespace

int runDebugAdapter(const AdapterEndpoint &endpoint, const session::ToolPaths &defaults) {
    std::string error;
    ClientPolicy policy; // the editor's own pipes: trusted
    const bool socket = !endpoint.socketPath.empty() || endpoint.port >= 0;
    if (socket && !socketPolicy(endpoint, policy, error)) {
        std::fprintf(stderr, "dbg51: %s\n", error.c_str());
        return 2;
    }
    if (endpoint.port >= 0) return serveTcp(endpoint.port, defaults, policy);
    std::unique_ptr<Channel> channel = !endpoint.socketPath.empty() ? Channel::acceptLocal(endpoint.socketPath, error)
                                                                    : Channel::standardStreams(error);
    if (!channel) {
        std::fprintf(stderr, "dbg51: %s\n", error.c_str());
        return 2;
    }
    int status;
    {
        Adapter adapter(*channel, defaults, std::move(policy));
        status = adapter.serve();
    }
    return status;
}

} // namespace t51::dap
