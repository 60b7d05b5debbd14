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
// How many times a stop byte goes out for one stop request whose closing sync finds the
// target still running.
constexpr int kStopSends = 3;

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

// Claims the target for one step series or run. One atomic claim, so that a second go or
// step from another thread is refused instead of clearing the flags of the one in
// progress; under the register lock, so that a register export that found nothing
// running finishes its exchanges before the target moves.
bool claimTarget() {
    std::lock_guard lock(registerLock());
    int idle = 0;
    return driverState().executing.compare_exchange_strong(idle, 1);
}

void stepSeries(uint32_t count) {
    DriverState &s = driverState();
    for (uint32_t i = 0; i < count; ++i) {
        if (s.stopRequested) break;
        if (!lockedStep()) break;
    }
}

enum class StepOff { GoOn, Due, Failed };

// Steps off the breakpoint under the program counter and decides the breakpoint it lands
// on, if any. A step that fails leaves the target where it was: deciding the same
// breakpoint again would count its pass count down, or ask the host for its command, once
// more for the same hit, and without a pause.
StepOff stepOffBreakpoint() {
    DriverState &s = driverState();
    if (!lockedStep()) return StepOff::Failed;
    s.registersValid = 0;
    return checkBreakpointHit(s.currentPc) == BreakpointHit::Stop ? StepOff::Due : StepOff::GoOn;
}

// The monitor drops a stop byte that finds it halted, and a stop can come while the run
// thread is between a step and its run frame: the byte is lost and the target then runs
// on without answering. Such a target gets the byte again, a bounded number of times.
void syncAfterStop() {
    for (int sent = 1; !syncMonitor(10) && sent < kStopSends; ++sent) {
        if (!driverState().connected) return;
        sendStopByte();
    }
}

uint32_t requestStop() {
    DriverState &s = driverState();
    const bool running = s.executing != 0;
    // The flag before the byte: a run thread about to start the target again sees it first.
    s.stopRequested = 1;
    if (running) sendStopByte();
    // With nothing running, executing was found clear: storing 0 into it again could only
    // wipe out a go request that has begun since, so only the registers are let go.
    if (!running || !s.executing) s.registersValid = 0;
    return running ? 0 : 1;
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
        syncAfterStop();
        return;
    }
    for (;;) {
        const Clock::time_point began = Clock::now();
        const int answered = syncMonitor(1);
        // An exit on another thread has closed the port: nothing will ever answer again.
        if (!s.connected) return;
        if (answered || s.stopRequested) {
            if (s.stopRequested) syncAfterStop();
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
    // The slots are still empty, so a due breakpoint that the step lands on ends the go
    // with nothing to clear.
    if (isEnabledBreakpointAt(s.currentPc) && stepOffBreakpoint() != StepOff::GoOn) return;
    loadBreakpointSlots(true);

    while (!s.stopRequested) {
        if (isEnabledBreakpointAt(s.currentPc)) {
            // A breakpoint that let the run go on.
            if (stepOffBreakpoint() != StepOff::GoOn) break;
            // Landed on another one that has just let the run go on: step off that first.
            if (isEnabledBreakpointAt(s.currentPc)) continue;
            // A stop that came during the step found the monitor halted and was dropped.
            if (s.stopRequested) break;
        }
        runTarget(stopAddress);
        waitForStop();
        if (!s.connected) return; // stopped on another thread: the slots stay as they are
        s.currentPc = lockedStopPc();
        if (checkBreakpointHit(s.currentPc) != BreakpointHit::GoOn) break;
    }
    loadBreakpointSlots(false);
}

bool awaitRunEnd(std::chrono::milliseconds bound) {
    const Clock::time_point until = Clock::now() + bound;
    while (driverState().executing) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(kPauseSlice);
    }
    return true;
}

uint32_t goStepExport(uint32_t code, uint32_t count, uint32_t *addressPointer) {
    DriverState &s = driverState();
    if (!s.connected) return 0;
    const uint32_t request = code & 0xFFFF;
    // A go-until request without an address has nowhere to stop: it starts nothing.
    const bool moves = request == T51_GO_STEP || request == T51_GO || (request == T51_GO_UNTIL && addressPointer);
    uint32_t result = 0;
    if (moves) {
        if (!claimTarget()) return T51_REFUSED;
        if (request == T51_GO_STEP) stepSeries(count);
        else runUntilStop(request == T51_GO ? frame::kNoStopAddress : *addressPointer);
        s.stopRequested = 0;
        s.registersValid = 0;
        // The target is let go only after checkLink: after an exit during the run, the
        // start that waits for this run must find checkLink's close and notice done, not
        // still to come against its new port.
        const int linked = checkLink();
        s.executing = 0;
        if (!linked) return result;
    } else {
        if (request == T51_GO_STOP) result = requestStop();
        if (!checkLink()) return result;
    }
    handOverProgramCounter();
    return result;
}

} // namespace t51
