// terminate: the session ends; the client hears terminated, and may launch again.
#include "dap/adapter.h"

namespace t51::dap {

void Adapter::onTerminate(const Request &request) {
    endSession(true);
    respond(request);
}

} // namespace t51::dap
