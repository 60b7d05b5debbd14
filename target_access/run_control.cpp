// Stepping, running and stopping the target.
//
// Two host threads meet here: the run thread, which stays inside AG_GoStep until the
// target has stopped for good, and a stop thread, which writes the single stop byte and
// sets stopRequested. The flags they share are atomics; the port's exchanges are kept
// apart by the link's exchange lock, which the stop byte alone passes without.
#include "target_access/run_control.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include "state/driver_state.h"
#include "state/host_link.h"
#include "target_access/breakpoints.h"
#include "target_access/register_file.h"

namespace t51 {
namespace {

using Clock = std::chrono::steady_clock;

// A poll (sync(1)) against a silent monitor lasts at most 50 one-byte reads of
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
// with every step and stop read. The register lock keeps those touches of the
// RegisterRecord and of the host's program-counter variable whole: the two closing
// refreshes cannot interleave, and the stop thread never reads a program counter that a
// step is writing. It is never held across a poll, so a stop request is not kept waiting
// by a running target.
LinkResult lockedStep(DriverState &s) {
    std::lock_guard lock(s.registerLock);
    const StepResult step = s.link.step();
    if (step.result) {
        s.editRegisters([&step](RegisterRecord &r) { r.pc = step.pc; });
        s.currentPc = step.pc;
    }
    return step.result;
}

void pauseAfterFailedPoll(DriverState &s, Clock::time_point pollBegan) {
    const Clock::time_point until = pollBegan + kPollBound;
    for (Clock::time_point now = Clock::now(); now < until && !s.stopRequested && s.connected; now = Clock::now())
        std::this_thread::sleep_for(std::min<Clock::duration>(kPauseSlice, until - now));
}

// Claims the target for one step series or run. One atomic claim, so that a second go or
// step from another thread is refused instead of clearing the flags of the one in
// progress; under the register lock, so that a register export that found nothing
// running finishes its exchanges before the target moves.
bool claimTarget(DriverState &s) {
    std::lock_guard lock(s.registerLock);
    int idle = 0;
    return s.executing.compare_exchange_strong(idle, 1);
}

void stepSeries(DriverState &s, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (s.stopRequested) break;
        if (!lockedStep(s)) break;
    }
}

enum class StepOff { GoOn, Due, Failed };

// Steps off the breakpoint under the program counter and decides the breakpoint it lands
// on, if any. A step that fails leaves the target where it was: deciding the same
// breakpoint again would count its pass count down, or ask the host for its command, once
// more for the same hit, and without a pause.
StepOff stepOffBreakpoint(DriverState &s) {
    if (!lockedStep(s)) return StepOff::Failed;
    s.registersValid = 0;
    return checkBreakpointHit(s, s.currentPc) == BreakpointHit::Stop ? StepOff::Due : StepOff::GoOn;
}

// The monitor drops a stop byte that finds it halted, and a stop can come while the run
// thread is between a step and its run frame: the byte is lost and the target then runs
// on without answering. Such a target gets the byte again, a bounded number of times.
void syncAfterStop(DriverState &s) {
    for (int sent = 1; !s.link.sync(10) && sent < kStopSends; ++sent) {
        if (!s.connected) return;
        s.link.sendStopByte();
    }
}

} // namespace

StopRequest requestStop(DriverState &s) {
    const bool running = s.executing != 0;
    // The flag before the byte: a run thread about to start the target again sees it first.
    s.stopRequested = 1;
    if (running) s.link.sendStopByte();
    // With nothing running, executing was found clear: storing 0 into it again could only
    // wipe out a go request that has begun since, so only the registers are let go.
    if (!running || !s.executing) s.registersValid = 0;
    return running ? StopRequest::SentToRun : StopRequest::NothingRan;
}

void handOverProgramCounter(DriverState &s) {
    std::lock_guard lock(s.registerLock);
    refreshRegisters(s);
    s.handPcToHost();
}

void waitForStop(DriverState &s) {
    if (s.stopRequested) {
        syncAfterStop(s);
        return;
    }
    for (;;) {
        const Clock::time_point began = Clock::now();
        const bool answered = static_cast<bool>(s.link.sync(1));
        // An exit on another thread has closed the port: nothing will ever answer again.
        if (!s.connected) return;
        if (answered || s.stopRequested) {
            if (s.stopRequested) syncAfterStop(s);
            return;
        }
        pauseAfterFailedPoll(s, began);
    }
}

void runUntilStop(DriverState &s, uint32_t stopAddress) {
    if (s.stopRequested) {
        s.stopRequested = 0;
        return;
    }
    // Never start the monitor on a loaded breakpoint: step off the one under the PC first.
    // The slots are still empty, so a due breakpoint that the step lands on ends the go
    // with nothing to clear.
    if (isEnabledBreakpointAt(s, s.currentPc) && stepOffBreakpoint(s) != StepOff::GoOn) return;
    loadBreakpointSlots(s, BreakpointMode::Load);

    while (!s.stopRequested) {
        if (isEnabledBreakpointAt(s, s.currentPc)) {
            // A breakpoint that let the run go on.
            if (stepOffBreakpoint(s) != StepOff::GoOn) break;
            // Landed on another one that has just let the run go on: step off that first.
            if (isEnabledBreakpointAt(s, s.currentPc)) continue;
            // A stop that came during the step found the monitor halted and was dropped.
            if (s.stopRequested) break;
        }
        s.link.run(s.currentPc, stopAddress);
        waitForStop(s);
        if (!s.connected) return; // stopped on another thread: the slots stay as they are
        s.currentPc = readStopPc(s);
        if (checkBreakpointHit(s, s.currentPc) != BreakpointHit::GoOn) break;
    }
    loadBreakpointSlots(s, BreakpointMode::Clear);
}

bool awaitRunEnd(const DriverState &s, std::chrono::milliseconds bound) {
    const Clock::time_point until = Clock::now() + bound;
    while (s.executing) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(kPauseSlice);
    }
    return true;
}

RunOutcome executeRun(DriverState &s, const RunRequest &request) {
    if (!claimTarget(s)) return RunOutcome::Refused;
    if (request.kind == RunRequest::Kind::Step) stepSeries(s, request.count);
    else runUntilStop(s, request.stopAddress);
    s.stopRequested = 0;
    s.registersValid = 0;
    // The target is let go only after checkLink: after an exit during the run, the start
    // that waits for this run must find checkLink's close and notice done, not still to
    // come against its new port.
    const int linked = checkLink(s);
    s.executing = 0;
    return linked ? RunOutcome::Finished : RunOutcome::LinkGone;
}

} // namespace t51
