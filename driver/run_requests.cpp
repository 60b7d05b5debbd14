// AG_GoStep: step, go, go-until and stop.
#include "driver/driver_instance.h"
#include "driver/requests.h"
#include "link/frames.h"
#include "state/host_link.h"
#include "target_access/run_control.h"

namespace t51 {

uint32_t goStepExport(uint32_t code, uint32_t count, uint32_t *addressPointer) {
    DriverState &s = driverState();
    if (!s.connected) return 0;
    const uint32_t request = code & 0xFFFF;
    // A go-until request without an address has nowhere to stop: it starts nothing.
    const bool moves = request == T51_GO_STEP || request == T51_GO || (request == T51_GO_UNTIL && addressPointer);
    uint32_t result = 0;
    if (moves) {
        RunRequest run;
        if (request == T51_GO_STEP) {
            run.kind = RunRequest::Kind::Step;
            run.count = count;
        } else {
            run.stopAddress = request == T51_GO ? frame::kNoStopAddress : *addressPointer;
        }
        switch (executeRun(s, run)) {
        case RunOutcome::Refused: return T51_REFUSED;
        case RunOutcome::LinkGone: return result;
        case RunOutcome::Finished: break;
        }
    } else {
        // 1 tells the host that nothing was running: the stop is kept for the next go or step.
        if (request == T51_GO_STOP) result = requestStop(s) == StopRequest::NothingRan ? 1 : 0;
        if (!checkLink(s)) return result;
    }
    handOverProgramCounter(s);
    return result;
}

} // namespace t51
