#include "session/stop_cause.h"

namespace t51::session {

StopCause stopCause(RunSort sort, std::optional<uint32_t> goal, uint32_t pc, bool atBreakpoint, bool stopAsked) {
    if (goal && (*goal & 0xFFFF) == (pc & 0xFFFF)) return StopCause::Goal;
    if (atBreakpoint && sort == RunSort::Run) return StopCause::Breakpoint;
    return stopAsked ? StopCause::Asked : StopCause::Ended;
}

} // namespace t51::session
