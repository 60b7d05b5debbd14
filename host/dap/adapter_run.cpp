// continue, next, stepIn, stepOut, pause, and the stopped events.
#include <cstdio>

#include "dap/adapter.h"

namespace t51::dap {
namespace {

constexpr uint8_t kLcall = 0x12;
constexpr uint8_t kStackPointer = 0x81;
// Recursion: the return address is reached this many times at a deeper stack at most.
constexpr int kMaxReturnPasses = 1000;

bool byInstruction(const Json &arguments) { return optionalString(arguments, "granularity") == "instruction"; }

// ACALL is aaa10001: five low bits fixed, the page in the top three.
bool isCall(uint8_t opcode, uint32_t &length) {
    if (opcode == kLcall) length = 3;
    else if ((opcode & 0x1F) == 0x11) length = 2;
    else return false;
    return true;
}

} // namespace

void Adapter::onContinue(const Request &request) {
    respond(request, {{"allThreadsContinued", true}});
    runTarget(RunKind::Go, 0, StopReason::Pause);
}

// Over a call, "next" runs until the instruction after it (a breakpoint inside still
// stops it); anything else is one instruction.
void Adapter::onNext(const Request &request) {
    const uint32_t pc = session_->pc();
    if (!byInstruction(request.arguments) && lineAt(pc)) {
        respond(request);
        stepLine(LineStep::Over);
        return;
    }
    uint8_t opcode = 0;
    uint32_t length = 0;
    std::string error;
    if (session_->readMemory(T51_CLASS_CODE, pc, &opcode, 1, error) && isCall(opcode, length)) {
        respond(request);
        runTarget(RunKind::GoUntil, (pc + length) & 0xFFFF, StopReason::Step);
        return;
    }
    respond(request);
    runTarget(RunKind::Step, 0, StopReason::Step);
}

void Adapter::onStepIn(const Request &request) {
    if (!byInstruction(request.arguments) && lineAt(session_->pc())) {
        respond(request);
        stepLine(LineStep::Into);
        return;
    }
    respond(request);
    runTarget(RunKind::Step, 0, StopReason::Step);
}

// The return address of the running function sits on top of the stack, high byte at SP
// and low byte below it, as LCALL and ACALL push it.
void Adapter::onStepOut(const Request &request) {
    if (!byInstruction(request.arguments) && hasLines()) {
        const std::vector<FrameView> frames = unwind();
        if (frames.size() >= 2) {
            respond(request);
            forgetStop();
            StopInfo stop;
            if (!runToReturn(frames[1].pc, frames[1].stackAfterReturn, stop)) return;
            const bool there = stop.pc == frames[1].pc;
            reportStop(!there && session_->breakpoints().enabledAt(T51_ADDRESS(T51_CLASS_CODE, stop.pc))
                           ? StopReason::Breakpoint
                           : StopReason::Step,
                       stop.pc);
            return;
        }
    }
    uint8_t sp = 0;
    uint8_t bytes[2] = {};
    std::string error;
    if (!session_->readMemory(T51_CLASS_DIRECT_DATA, kStackPointer, &sp, 1, error)) {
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
    runTarget(RunKind::GoUntil, static_cast<uint32_t>(bytes[1]) << 8 | bytes[0], StopReason::Step);
}

void Adapter::onPause(const Request &request) {
    // Only reached while the target is halted: a pause during a run is taken by
    // pollWhileRunning. The target is where the client last saw it stop.
    respond(request);
}

// Requests that come while the target runs. Returns true to stop the target.
bool Adapter::pollWhileRunning(bool &pauseAsked, bool &interrupted) {
    while (std::optional<Incoming> incoming = channel_.take(0)) {
        if (incoming->kind == Incoming::Kind::BadHeader) {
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

bool Adapter::readStackPointer(uint8_t &sp) {
    std::string error;
    if (session_->readMemory(T51_CLASS_DIRECT_DATA, kStackPointer, &sp, 1, error)) return true;
    output(error + "\n", "stderr");
    reportStop(StopReason::Pause, session_->pc());
    return false;
}

// One run of a line step. False when the step ends early: a pause, a request that needs
// the target halted (handled here), or the link lost; the stop is then reported.
bool Adapter::stepRun(RunKind kind, uint32_t until, StopInfo &stop) {
    bool pauseAsked = false, interrupted = false;
    stop = session_->run(kind, until, [&] { return pollWhileRunning(pauseAsked, interrupted); });
    if (stop.linkLost || linkLost_) {
        deferred_.clear();
        output("the link to the target is lost; the driver has stopped\n", "stderr");
        endSession(true);
        return false;
    }
    if (!pauseAsked && !interrupted) return true;
    while (!deferred_.empty() && session_) {
        const Request request = deferred_.front();
        deferred_.pop_front();
        dispatch(request);
    }
    deferred_.clear();
    if (session_ && !channel_.ended()) reportStop(StopReason::Pause, stop.pc);
    return false;
}

bool Adapter::runToReturn(uint32_t back, uint8_t sp, StopInfo &stop) {
    for (int pass = 0; pass < kMaxReturnPasses; ++pass) {
        if (!stepRun(RunKind::GoUntil, back, stop)) return false;
        if (stop.pc != (back & 0xFFFF)) return true; // a breakpoint inside the call
        uint8_t now = 0;
        if (!readStackPointer(now)) return false;
        if (now == sp) return true;
    }
    return true;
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
