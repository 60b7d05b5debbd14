// Running the target: a run until it stops, the stepper's runs, the requests that come
// meanwhile (by their rules), and the stopped events.
#include "dap/adapter.h"
#include "program/mcs51/sfr.h"
#include "session/source_session.h"
#include "session/stop_cause.h"
#include "session/temporary_stops.h"

namespace t51::dap {

bool Adapter::pollWhileRunning(bool &interrupted) {
    while (std::optional<Incoming> incoming = channel_.take(0)) {
        Request request;
        std::string error;
        if (incoming->kind != Incoming::Kind::Message ||
            parseMessage(incoming->text, request, error) != MessageKind::Request) {
            handle(*incoming);
            continue;
        }
        const RequestRule *rule = findRequest(request.command);
        switch (rule ? rule->whileRunning : WhileRunning::Answer) {
        case WhileRunning::Answer: dispatch(request); break; // unknown requests are refused there
        case WhileRunning::HaltFirst:
            deferred_.push_back(request);
            interrupted = true;
            break;
        case WhileRunning::Refuse:
            respondError(request, session::refused("the target is running: pause it first"));
            break;
        }
    }
    // A client that has gone leaves the target halted.
    if (channel_.ended()) interrupted = true;
    return pauseAsked_ || interrupted || linkLost_;
}

bool Adapter::runDeferred() {
    bool ends = false;
    while (!deferred_.empty() && session_) {
        const Request request = deferred_.front();
        deferred_.pop_front();
        const RequestRule *rule = findRequest(request.command);
        ends = ends || (rule && rule->endsSession);
        dispatch(request);
    }
    deferred_.clear();
    return ends || !session_ || channel_.ended();
}

StopInfo Adapter::runOnce(RunKind kind, uint32_t until, bool &interrupted) {
    running_ = true;
    pauseAsked_ = false;
    interrupted = false;
    const StopInfo stop = session_->run(kind, until, [&] { return pollWhileRunning(interrupted); });
    running_ = false;
    if (session::linkLost(stop.end) || linkLost_)
        loseTarget(session::linkLost(stop.end) ? session_->lostText(stop.end)
                                               : "the link to the target is lost; the driver has stopped");
    return stop;
}

void Adapter::runTarget(RunKind kind, uint32_t until, StopReason reason) {
    forgetStop();
    for (;;) {
        bool interrupted = false;
        const StopInfo stop = runOnce(kind, until, interrupted);
        if (!session_) return;
        const bool pauseAsked = pauseAsked_;
        if (interrupted && runDeferred()) return;
        const session::StopCause cause =
            session::stopCause(kind == RunKind::Step ? session::RunSort::Step : session::RunSort::Run,
                               kind == RunKind::GoUntil ? std::optional<uint32_t>(until) : std::nullopt, stop.pc,
                               breakpointAt(stop.pc), pauseAsked || stop.end == session::RunEnd::StopAsked);
        // Stopped on the way only to take the requests: on to where the run was going.
        if (kind != RunKind::Step && cause == session::StopCause::Asked && !pauseAsked) continue;
        switch (cause) {
        case session::StopCause::Goal: reportStop(StopReason::Step, stop.pc); break;
        case session::StopCause::Breakpoint: reportStop(StopReason::Breakpoint, stop.pc); break;
        case session::StopCause::Asked: reportStop(pauseAsked ? StopReason::Pause : StopReason::Step, stop.pc); break;
        case session::StopCause::Ended: reportStop(kind == RunKind::Go ? reason : StopReason::Step, stop.pc); break;
        }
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

// One run of a step. A pause ends the step; a request that needs the target halted is
// answered and the step goes on, unless it ends the session.
session::Stop Adapter::run(session::RunKind kind, uint32_t until) {
    const RunKind ours = kind == session::RunKind::Step ? RunKind::Step : RunKind::GoUntil;
    for (;;) {
        bool interrupted = false;
        const StopInfo stop = runOnce(ours, until, interrupted);
        if (!session_) return {stop.pc, session::StopReason::LinkLost};
        if (pauseAsked_) return {stop.pc, session::StopReason::Interrupted};
        if (interrupted && runDeferred()) return {stop.pc, session::StopReason::Interrupted};
        // Stopped on the way only to take the requests: on to where the run was going.
        if (ours == RunKind::GoUntil && stop.end == session::RunEnd::StopAsked && stop.pc != (until & 0xFFFF) &&
            !breakpointAt(stop.pc))
            continue;
        return {stop.pc, session::StopReason::Done};
    }
}

std::optional<session::Stop> Adapter::runToAny(std::span<const uint32_t> stops) {
    if (!session_) return session::Stop{0, session::StopReason::LinkLost};
    return session::runToAnyOf(session_->breakpoints(), stops,
                               [this](uint32_t until) { return run(session::RunKind::GoUntil, until); });
}

void Adapter::step(session::StepMode mode, std::optional<session::ReturnPoint> caller) {
    using Why = session::StopReason;
    forgetStop();
    const session::Stop stop = session::Stepper(*this, source_ ? &source_->info() : nullptr).step(mode, caller);
    if (!session_) return; // the session ended on the way (a lost link, terminate, disconnect)
    // A pause that came as the step reached its end: the requests it held back come first.
    if (stop.reason != Why::Interrupted && stop.reason != Why::LinkLost && !deferred_.empty()) {
        runDeferred();
        if (!session_ || channel_.ended()) return;
    }
    switch (stop.reason) {
    case Why::LinkLost: return;
    case Why::Interrupted:
        runDeferred();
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
