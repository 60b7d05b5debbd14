// continue: the target runs until a breakpoint, a pause or the end of the session.
#include "dap/adapter.h"

namespace t51::dap {

void Adapter::onContinue(const Request &request) {
    respond(request, {{"allThreadsContinued", true}});
    runTarget(RunKind::Go, 0, StopReason::Pause);
}

} // namespace t51::dap
