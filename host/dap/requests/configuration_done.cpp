// configurationDone: the client has set its breakpoints; the program starts, or shows
// where it is, once per launch.
#include "dap/adapter.h"

namespace t51::dap {

void Adapter::onConfigurationDone(const Request &request) {
    configured_ = true;
    respond(request);
    startProgram();
}

void Adapter::startProgram() {
    if (!launched_ || !session_ || started_) return;
    started_ = true;
    if (stopOnEntry_) {
        reportStop(StopReason::Entry, session_->pc());
        return;
    }
    event("continued", {{"threadId", 1}, {"allThreadsContinued", true}});
    runTarget(RunKind::Go, 0, StopReason::Pause);
}

} // namespace t51::dap
