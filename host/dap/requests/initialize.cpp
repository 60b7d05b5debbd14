// initialize: what the client offers, and the capabilities of the requests served.
#include "dap/adapter.h"
#include "tether51_version.h"

namespace t51::dap {

void Adapter::onInitialize(const Request &request) {
    clientProgress_ = optionalBool(request.arguments, "supportsProgressReporting", false);
    Json capabilities = announcedCapabilities();
    // Not in the protocol's capabilities; clients ignore them, and a user's log shows which
    // adapter answered.
    capabilities["adapterName"] = "dbg51";
    capabilities["adapterVersion"] = T51_VERSION;
    respond(request, std::move(capabilities));
}

} // namespace t51::dap
