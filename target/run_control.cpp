// Stepping, running and stopping the target.
//
// Two host threads meet here: the run thread, which stays inside AG_GoStep until the
// target has stopped for good, and a stop thread, which writes the single stop byte and
// sets stopRequested. The flags they share are atomics; the port's exchanges are kept
// apart by the link's exchange lock, which the stop byte alone passes without.
#include "target/run_control.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "driver/driver_state.h"
#include "driver/host_link.h"
#include "link/monitor_link.h"
#include "target/breakpoints.h"
#include "target/register_file.h"
#include "tether51/host.h"

namespace t51 {
namespace {

using Clock = std::chrono::steady_clock;

// A poll (syncMonitor(1)) against a silent monitor lasts at most 50 one-byte reads of
// 10 ms each. A failed poll that came back sooner (no port open, or a device whose reads
// fail at once) is followed by a pause for the rest of that bound, so the wait never
// spins a core; the pause is cut into slices so that a stop or an exit ends it at once.
constexpr auto kPollBound = std::chrono::milliseconds(500);
constexpr auto kPauseSlice = std::chrono::milliseconds(10);

// The run thread and a stop thread both end with a register refresh and the hand-over
// of the program counter, and the run thread writes the RegisterRecord's program counter
// with every step and stop read. This lock keeps those touches of the RegisterRecord and
// of the host's program-counter variable whole: the two closing refreshes cannot
// interleave, and the stop thread never reads a program counter that a step is writing.
// It is never held across a poll, so a stop request is not kept waiting by a running
// target.
std::recursive_mutex &registerLock() { return registerFileLock(); }

int lockedStep() {
    std::lock_guard lock(registerLock());
    return stepTarget();
}

uint32_t lockedStopPc() {
    std::lock_guard lock(registerLock());
    return readStopPc();
}

void pauseAfterFailedPoll(Clock::time_point pollBegan) {
    DriverState &s = driverState();
    const Clock::time_point until = pollBegan + kPollBound;
    for (Clock::time_point now = Clock::now(); now < until && !s.stopRequested && s.connected; now = Clock::now())
        std::this_thread::sleep_for(std::min<Clock::duration>(kPauseSlice, until - now));
}

void stepSeries(uint32_t count) {
    DriverState &s = driverState();
    s.executing = 1;
    for (uint32_t i = 0; i < count; ++i) {
        if (s.stopRequested) break;
        if (!lockedStep()) break;
    }
    s.stopRequested = 0;
    s.registersValid = 0;
    s.executing = 0;
}

void goRun(uint32_t stopAddress) {
    DriverState &s = driverState();
    s.executing = 1;
    runUntilStop(stopAddress);
    s.stopRequested = 0;
    s.registersValid = 0;
    s.executing = 0;
}

uint32_t requestStop() {
    DriverState &s = driverState();
    uint32_t result = 1;
    if (s.executing) {
        sendStopByte();
        result = 0;
    }
    s.stopRequested = 1;
    // With nothing running, executing was found clear: storing 0 into it again could only
    // wipe out a go request that has begun since, so only the registers are let go.
    if (result == 1 || !s.executing) s.registersValid = 0;
    return result;
}

// The end of every AG_GoStep: the registers as the target holds them now, and the program
// counter for the host.
void handOverProgramCounter() {
    DriverState &s = driverState();
    std::lock_guard lock(registerLock());
    refreshRegisters();
    if (s.hostPcSlot) *s.hostPcSlot = s.registers.pc;
}

} // namespace

void waitForStop() {
    DriverState &s = driverState();
    if (s.stopRequested) {
        syncMonitor(10);
        return;
    }
    for (;;) {
        const Clock::time_point began = Clock::now();
        const int answered = syncMonitor(1);
        // An exit on another thread has closed the port: nothing will ever answer again.
        if (!s.connected) return;
        if (answered || s.stopRequested) {
            if (s.stopRequested) syncMonitor(10);
            return;
        }
        pauseAfterFailedPoll(began);
    }
}

void runUntilStop(uint32_t stopAddress) {
    DriverState &s = driverState();
    if (s.stopRequested) {
        s.stopRequested = 0;
        return;
    }
    // Never start the monitor on a loaded breakpoint: step off the one under the PC first.
    if (isEnabledBreakpointAt(s.currentPc)) lockedStep();
    loadBreakpointSlots(true);

    bool goOn = !s.stopRequested;
    while (goOn) {
        bool decided = false;
        if (isEnabledBreakpointAt(s.currentPc)) {
            // A breakpoint that let the run go on: step off it, and decide at once if the
            // step lands on another enabled breakpoint.
            lockedStep();
            s.registersValid = 0;
            if (checkBreakpointHit(s.currentPc) == BreakpointHit::Stop) break;
            decided = isEnabledBreakpointAt(s.currentPc);
        }
        if (!decided) {
            runTarget(stopAddress);
            waitForStop();
            if (!s.connected) return; // stopped on another thread: the slots stay as they are
            s.currentPc = lockedStopPc();
            if (checkBreakpointHit(s.currentPc) != BreakpointHit::GoOn) break;
        }
        goOn = !s.stopRequested;
    }
    loadBreakpointSlots(false);
}

uint32_t goStepExport(uint32_t code, uint32_t count, uint32_t *addressPointer) {
    DriverState &s = driverState();
    if (!s.connected) return 0;
    uint32_t result = 0;
    switch (code & 0xFFFF) {
    case T51_GO_STOP: result = requestStop(); break;
    case T51_GO_STEP: stepSeries(count); break;
    case T51_GO_UNTIL:
        // A go-until request without an address has nowhere to stop: it starts nothing.
        if (addressPointer) goRun(*addressPointer);
        break;
    case T51_GO: goRun(frame::kNoStopAddress); break;
    default: break;
    }
    if (!checkLink()) return result;
    handOverProgramCounter();
    return result;
}

} // namespace t51
