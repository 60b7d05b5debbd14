// pause: during a run or a step, stops the target; the stop is reported where it halted.
// While halted, the target is where the client last saw it stop.
#include "dap/adapter.h"

namespace t51::dap {

void Adapter::onPause(const Request &request) {
    if (running_) pauseAsked_ = true;
    respond(request);
}

} // namespace t51::dap
