// disconnect: the driver ends cleanly and the target stays halted; the adapter ends.
#include "dap/adapter.h"

namespace t51::dap {

void Adapter::onDisconnect(const Request &request) {
    endSession(false);
    respond(request);
    finished_ = true;
}

} // namespace t51::dap
