// threads: the 8051 is the one thread.
#include "dap/adapter.h"

namespace t51::dap {

void Adapter::onThreads(const Request &request) {
    respond(request, {{"threads", Json::array({{{"id", 1}, {"name", "8051"}}})}});
}

} // namespace t51::dap
