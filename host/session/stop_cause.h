// What ended a run of the target, decided by where it stands once it has stopped. The
// driver notices that its target has stopped only at its next poll of the monitor, so a
// stop request (Ctrl-C, a pause, a time limit) often comes after the target reached its
// goal or a breakpoint by itself: such a run is reported as reached, whatever the clock
// says. Both front ends word their stops from this one decision.
#pragma once

#include <cstdint>
#include <optional>

namespace t51::session {

enum class StopCause {
    Goal,       // at the run's stop address
    Breakpoint, // at an enabled breakpoint on the way
    Asked,      // elsewhere, after a stop request
    Ended,      // elsewhere, by itself (a step's end, a board that halted on its own)
};

enum class RunSort { Run, Step }; // a step ends by its count, on a breakpoint's address or not

// `goal` is the run's stop address (none for a go or a step); addresses are compared as
// code offsets.
StopCause stopCause(RunSort sort, std::optional<uint32_t> goal, uint32_t pc, bool atBreakpoint, bool stopAsked);

} // namespace t51::session
