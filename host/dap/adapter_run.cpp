// continue, next, stepIn, stepOut, pause, and the stopped events.
#include <cstdio>

#include "dap/adapter.h"
#include "session/source_session.h"
#include "program/mcs51/sfr.h"

namespace t51::dap {
namespace {

bool byInstruction(const Json &arguments) { return optionalString(arguments, "granularity") == "instruction"; }

} // namespace

void Adapter::onContinue(const Request &request) {
    respond(request, {{"allThreadsContinued", true}});
    runTarget(RunKind::Go, 0, StopReason::Pause);
}

// By line where the program counter is on one, else by instruction; over a call, next
// runs to its return (a breakpoint inside still stops it).
void Adapter::onNext(const Request &request) {
    respond(request);
    step(!byInstruction(request.arguments) && lineAt(session_->pc()) ? session::StepMode::LineOver
                                                                      : session::StepMode::InstructionOver);
}

void Adapter::onStepIn(const Request &request) {
    respond(request);
    step(!byInstruction(request.arguments) && lineAt(session_->pc()) ? session::StepMode::LineInto
                                                                      : session::StepMode::Instruction);
}

// To the caller's frame found on the stack; without line information, to the return
// address on top of the stack, high byte at SP and low byte below it, as LCALL and
// ACALL push it.
void Adapter::onStepOut(const Request &request) {
    if (!byInstruction(request.arguments) && hasLines()) {
        const std::vector<FrameView> frames = unwind();
        if (frames.size() >= 2) {
            respond(request);
            step(session::StepMode::Out, session::ReturnPoint{frames[1].pc, frames[1].stackAfterReturn});
            return;
        }
    }
    uint8_t sp = 0;
    uint8_t bytes[2] = {};
    std::string error;
    if (!session_->readMemory(T51_CLASS_DIRECT_DATA, program::mcs51::sfr::kSp, &sp, 1, error)) {
        fail(request, error);
        return;
    }
    if (sp < 1) {
        fail(request, "the stack holds no return address");
        return;
    }
    if (!session_->readMemory(T51_CLASS_INDIRECT_DATA, sp - 1u, bytes, 2, error)) {
        fail(request, error);
        return;
    }
    respond(request);
    step(session::StepMode::Out,
         session::ReturnPoint{static_cast<uint32_t>(bytes[1]) << 8 | bytes[0], static_cast<uint8_t>(sp - 2)});
}

void Adapter::onPause(const Request &request) {
    // Only reached while the target is halted: a pause during a run is taken by
    // pollWhileRunning. The target is where the client last saw it stop.
    respond(request);
}

// Requests that come while the target runs. Returns true to stop the target.
bool Adapter::pollWhileRunning(bool &pauseAsked, bool &interrupted) {
    while (std::optional<Incoming> incoming = channel_.take(0)) {
        if (incoming->kind != Incoming::Kind::Message) {
            handle(*incoming);
            continue;
        }
        Request request;
        std::string error;
        const MessageKind kind = parseMessage(incoming->text, request, error);
        if (kind != MessageKind::Request) {
            handle(*incoming);
            continue;
        }
        const std::string &c = request.command;
        if (c == "pause") {
            respond(request);
            pauseAsked = true;
        } else if (c == "threads") {
            onThreads(request);
        } else if (c == "disconnect" || c == "terminate" || c == "setBreakpoints" || c == "setFunctionBreakpoints" ||
                   c == "setInstructionBreakpoints") {
            // The driver changes breakpoints only while the target is halted: stop it,
            // answer, and run on unless the request ends the session.
            deferred_.push_back(request);
            interrupted = true;
        } else {
            fail(request, "the target is running: pause it first");
        }
    }
    // A client that has gone leaves the target halted.
    if (channel_.ended()) interrupted = true;
    return pauseAsked || interrupted || linkLost_;
}

void Adapter::runTarget(RunKind kind, uint32_t until, StopReason reason) {
    forgetStop();
    for (;;) {
        bool pauseAsked = false, interrupted = false;
        const StopInfo stop = session_->run(kind, until, [&] { return pollWhileRunning(pauseAsked, interrupted); });
        if (stop.linkLost || linkLost_) {
            deferred_.clear();
            output("the link to the target is lost; the driver has stopped\n", "stderr");
            endSession(true);
            return;
        }
        // The requests that needed the target halted, in the order they came.
        bool ends = false;
        while (!deferred_.empty()) {
            const Request request = deferred_.front();
            deferred_.pop_front();
            ends = ends || request.command == "disconnect" || request.command == "terminate";
            dispatch(request);
            if (!session_) break;
        }
        if (!session_ || ends || channel_.ended()) {
            deferred_.clear();
            return;
        }
        const bool atBreakpoint = session_->breakpoints().enabledAt(T51_ADDRESS(T51_CLASS_CODE, stop.pc)) != 0;
        const bool reachedGoal = kind == RunKind::GoUntil && stop.pc == (until & 0xFFFF);
        const bool stoppedForUs = stop.stopRequested && !pauseAsked;
        if (kind != RunKind::Step && stoppedForUs && !atBreakpoint && !reachedGoal) continue; // run on
        if (pauseAsked && !atBreakpoint) reportStop(StopReason::Pause, stop.pc);
        else if (atBreakpoint && !reachedGoal) reportStop(StopReason::Breakpoint, stop.pc);
        else reportStop(kind == RunKind::Go ? (atBreakpoint ? StopReason::Breakpoint : reason) : StopReason::Step,
                        stop.pc);
        return;
    }
}

std::optional<uint8_t> Adapter::stackPointer() {
    uint8_t sp = 0;
    std::string error;
    if (session_->readMemory(T51_CLASS_DIRECT_DATA, program::mcs51::sfr::kSp, &sp, 1, error)) return sp;
    output(error + "\n", "stderr");
    return std::nullopt;
}

bool Adapter::readCode(uint32_t address, std::span<uint8_t> bytes) {
    std::string error;
    return session_->readMemory(T51_CLASS_CODE, address, bytes.data(), static_cast<uint32_t>(bytes.size()), error);
}

bool Adapter::breakpointAt(uint32_t pc) {
    return session_->breakpoints().enabledAt(T51_ADDRESS(T51_CLASS_CODE, pc)) != 0;
}

// One run of a step. A pause, or a request that needs the target halted, ends the step.
session::Stop Adapter::run(session::RunKind kind, uint32_t until) {
    bool pauseAsked = false, interrupted = false;
    const StopInfo stop = session_->run(kind == session::RunKind::Step ? RunKind::Step : RunKind::GoUntil, until,
                                        [&] { return pollWhileRunning(pauseAsked, interrupted); });
    if (stop.linkLost || linkLost_) return {stop.pc, session::StopReason::LinkLost};
    if (pauseAsked || interrupted) return {stop.pc, session::StopReason::Interrupted};
    return {stop.pc, session::StopReason::Done};
}

void Adapter::step(session::StepMode mode, std::optional<session::ReturnPoint> caller) {
    using Why = session::StopReason;
    forgetStop();
    const session::Stop stop = session::Stepper(*this, source_ ? &source_->info() : nullptr).step(mode, caller);
    switch (stop.reason) {
    case Why::LinkLost:
        deferred_.clear();
        output("the link to the target is lost; the driver has stopped\n", "stderr");
        endSession(true);
        return;
    case Why::Interrupted:
        // The requests that needed the target halted, in the order they came.
        while (!deferred_.empty() && session_) {
            const Request request = deferred_.front();
            deferred_.pop_front();
            dispatch(request);
        }
        deferred_.clear();
        if (session_ && !channel_.ended()) reportStop(StopReason::Pause, stop.pc);
        return;
    case Why::Unreadable: reportStop(StopReason::Pause, session_->pc()); return;
    case Why::Breakpoint:
        reportStop(breakpointAt(stop.pc) ? StopReason::Breakpoint : StopReason::Step, stop.pc);
        return;
    case Why::NotReturned: output("the call did not return to its caller's frame\n", "stderr"); break;
    case Why::LineLoops:
    case Why::LineLimit:
    case Why::NoCaller:
    case Why::Done: break;
    }
    reportStop(StopReason::Step, stop.pc);
}

void Adapter::reportStop(StopReason reason, uint32_t pc) {
    static const char *const names[] = {"step", "breakpoint", "pause", "entry"};
    Json body = {{"reason", names[static_cast<int>(reason)]},
                 {"threadId", 1},
                 {"allThreadsStopped", true},
                 {"description", "stopped at " + describeCode(pc)}};
    if (reason == StopReason::Breakpoint)
        if (const int id = session_->breakpoints().enabledAt(T51_ADDRESS(T51_CLASS_CODE, pc)))
            body["hitBreakpointIds"] = Json::array({id});
    event("stopped", std::move(body));
}

} // namespace t51::dap
