#include "session/stepper.h"

#include <algorithm>
#include <array>

#include "program/debug_info/entry_code.h"
#include "program/mcs51/flow.h"
#include "session/line_exits.h"

namespace t51::session {

using program::mcs51::Flow;
using program::mcs51::FlowStep;

namespace {

// The target as a step sees it. A run that a stop request ended (Ctrl-C, a pause, a time
// limit) is judged by where the target stands: the driver notices that its target has
// stopped only at its next poll of the monitor, so the target may have reached the run's
// goal well before the request came. Such a run comes back Done where it stopped; the
// request is remembered, no further run starts, and the step ends Interrupted only where
// it has not reached what it was for.
class JudgedRuns final : public RunControl {
public:
    explicit JudgedRuns(RunControl &target) : target_(target) {}
    bool stopAsked() const { return asked_; }

    uint32_t pc() override { return target_.pc(); }
    std::optional<uint8_t> stackPointer() override { return target_.stackPointer(); }
    bool readCode(uint32_t address, std::span<uint8_t> bytes) override { return target_.readCode(address, bytes); }
    bool breakpointAt(uint32_t pc) override { return target_.breakpointAt(pc); }
    Stop run(RunKind kind, uint32_t until) override {
        Stop stop = target_.run(kind, until);
        if (stop.reason == StopReason::Interrupted) {
            asked_ = true;
            stop.reason = StopReason::Done;
        }
        return stop;
    }
    std::optional<Stop> runToAny(std::span<const uint32_t> stops) override {
        std::optional<Stop> stop = target_.runToAny(stops);
        if (stop && stop->reason == StopReason::Interrupted) {
            asked_ = true;
            stop->reason = StopReason::Done;
        }
        return stop;
    }

private:
    RunControl &target_;
    bool asked_ = false;
};

// A stepper's target is judged once, at its outermost call.
JudgedRuns *judged(RunControl &target) { return dynamic_cast<JudgedRuns *>(&target); }
bool stopAsked(RunControl &target) { return judged(target)->stopAsked(); }

FlowStep flowAt(RunControl &target, uint32_t pc) {
    std::array<uint8_t, 3> bytes{};
    const size_t count = std::min<size_t>(bytes.size(), 0x10000 - (pc & 0xFFFF));
    if (!target.readCode(pc, std::span<uint8_t>(bytes.data(), count))) return {};
    return program::mcs51::flowAt(static_cast<uint16_t>(pc), bytes);
}

} // namespace

Stop Stepper::step(StepMode mode, std::optional<ReturnPoint> caller) {
    if (!judged(target_)) {
        JudgedRuns runs(target_);
        return Stepper(runs, info_).step(mode, caller);
    }
    switch (mode) {
    case StepMode::Instruction: return instruction(false);
    case StepMode::InstructionOver: return instruction(true);
    case StepMode::LineInto: return line(false);
    case StepMode::LineOver: return line(true);
    case StepMode::Out:
        if (!caller) return {target_.pc(), StopReason::NoCaller};
        return runToReturn(caller->pc, caller->stackAfterReturn);
    }
    return {target_.pc(), StopReason::Done};
}

Stop Stepper::runToReturn(uint32_t back, uint8_t sp) {
    if (!judged(target_)) {
        JudgedRuns runs(target_);
        return Stepper(runs, info_).runToReturn(back, sp);
    }
    back &= 0xFFFF;
    for (int pass = 0; pass < kMaxReturnPasses; ++pass) {
        const Stop stop = target_.run(RunKind::GoUntil, back);
        if (stop.reason != StopReason::Done) return stop;
        if (stop.pc != back) return {stop.pc, stopAsked(target_) ? StopReason::Interrupted : StopReason::Breakpoint};
        const std::optional<uint8_t> now = target_.stackPointer();
        if (!now) return {stop.pc, StopReason::Unreadable};
        // At the caller's frame or outside it: a frame that is gone cannot be returned to.
        if (*now <= sp) return stop;
        if (stopAsked(target_)) return {stop.pc, StopReason::Interrupted};
    }
    return {target_.pc(), StopReason::NotReturned};
}

Stop Stepper::instruction(bool overCalls) {
    const uint32_t pc = target_.pc();
    if (overCalls) {
        const FlowStep at = flowAt(target_, pc);
        if (at.flow == Flow::Call) {
            const std::optional<uint8_t> sp = target_.stackPointer();
            if (!sp) return {pc, StopReason::Unreadable};
            return runToReturn(pc + at.length, *sp);
        }
    }
    return target_.run(RunKind::Step, 0);
}

Stop Stepper::skipEntryCode(const program::debug::Function &function) {
    const uint32_t entry = *function.entry & 0xFFFF;
    const uint32_t body = program::debug::bodyStart(*info_, function, [this](uint32_t a, uint8_t *b, uint32_t n) {
        return target_.readCode(a, std::span<uint8_t>(b, n));
    });
    uint32_t pc = entry;
    // The entry code runs straight through; anything else ends the skip where it is.
    while (pc != body && pc >= entry && pc < body) {
        if (stopAsked(target_)) return {pc, StopReason::Interrupted};
        const Stop stepped = instruction(true);
        if (stepped.reason != StopReason::Done) return stepped;
        pc = stepped.pc;
        if (pc != body && target_.breakpointAt(pc)) return {pc, StopReason::Breakpoint};
    }
    return {pc, StopReason::Done};
}

// Until the program counter reaches the start of a different line, or of the same line in
// another frame. Where the target can hold the line's exits as temporary breakpoints, the
// line runs at once to the first one it reaches (a line that loops runs until it leaves);
// otherwise, and from code outside the line, one instruction at a time. Calls into code
// without line information, and every call when stepping over, run at full speed.
Stop Stepper::line(bool overCalls) {
    uint32_t pc = target_.pc();
    std::optional<program::debug::SourcePlace> start;
    if (info_) start = info_->placeAt(pc);
    if (!start) return instruction(overCalls);
    std::optional<uint8_t> startSp = target_.stackPointer();
    if (!startSp) return {pc, StopReason::Unreadable};
    const auto sameLine = [&](const program::debug::SourcePlace &now) {
        return now.line == start->line && now.file == start->file && now.function == start->function;
    };
    const auto code = [this](uint32_t a, uint8_t *b, uint32_t n) { return target_.readCode(a, std::span<uint8_t>(b, n)); };
    const std::optional<LineExits> exits =
        lineExits(*info_, pc, overCalls ? LineCalls::Over : LineCalls::Into, code);
    if (exits && exits->none()) return {pc, StopReason::LineLoops}; // no instruction of it leads out
    const std::vector<uint32_t> stops = exits ? exits->all() : std::vector<uint32_t>{};
    bool byRange = exits.has_value();
    bool deeper = false; // stopped at an exit in a deeper frame of a recursion: run on
    for (uint32_t i = 0; i < kMaxInstructionsPerLine; ++i) {
        FlowStep at = flowAt(target_, pc);
        const auto here = info_->placeAt(pc);
        const bool inLine = here && sameLine(*here);
        bool moved = false;
        const bool onResolve =
            exits && std::find(exits->resolve.begin(), exits->resolve.end(), pc) != exits->resolve.end();
        if (byRange && (deeper || (inLine && !onResolve))) {
            deeper = false;
            const std::optional<Stop> ran = target_.runToAny(stops);
            if (!ran) {
                byRange = false; // more exits than the target holds: by instruction
            } else {
                if (ran->reason != StopReason::Done) return *ran;
                pc = ran->pc;
                if (std::find(stops.begin(), stops.end(), pc) == stops.end()) {
                    // Stopped elsewhere: a breakpoint of the user's, inside the line or out.
                    if (target_.breakpointAt(pc)) return {pc, StopReason::Breakpoint};
                    if (stopAsked(target_)) return {pc, StopReason::Interrupted};
                    continue;
                }
                // A recursion met the exit in a deeper frame: on until this frame gets there.
                if (std::find(exits->leave.begin(), exits->leave.end(), pc) != exits->leave.end()) {
                    const std::optional<uint8_t> sp = target_.stackPointer();
                    if (!sp) return {pc, StopReason::Unreadable};
                    if (*sp > *startSp) {
                        if (stopAsked(target_)) return {pc, StopReason::Interrupted};
                        deeper = true;
                        continue;
                    }
                }
                if (std::find(exits->resolve.begin(), exits->resolve.end(), pc) != exits->resolve.end()) {
                    if (stopAsked(target_)) return {pc, StopReason::Interrupted};
                    continue;
                }
                const program::debug::Function *f = info_->functionAt(pc);
                if (std::find(exits->enter.begin(), exits->enter.end(), pc) != exits->enter.end() && f)
                    return skipEntryCode(*f);
                moved = true;
                at = FlowStep{}; // it left the line by a jump or by running on
            }
        }
        if (!moved) {
            if (at.flow == Flow::Call && (overCalls || !info_->placeAt(at.target.value_or(0)))) {
                const std::optional<uint8_t> sp = target_.stackPointer();
                if (!sp) return {pc, StopReason::Unreadable};
                const Stop back = runToReturn(pc + at.length, *sp);
                if (back.reason != StopReason::Done) return back;
                pc = back.pc;
            } else {
                const uint32_t before = pc;
                const Stop stepped = target_.run(RunKind::Step, 0);
                if (stepped.reason != StopReason::Done) return stepped;
                pc = stepped.pc;
                // A jump to itself never ends; a branch to itself (DJNZ R7,$) ends in time.
                if (pc == before && at.flow != Flow::Branch) return {pc, StopReason::LineLoops};
                // Back in a caller without line information (main returning to the start-up
                // code): stop there.
                if (at.flow == Flow::Return && !info_->placeAt(pc)) return {pc, StopReason::Done};
            }
        }
        if (!info_->isLineStart(pc)) {
            if (stopAsked(target_)) return {pc, StopReason::Interrupted};
            continue;
        }
        const auto now = info_->placeAt(pc);
        if (!now) return {pc, StopReason::Done};
        if (!sameLine(*now)) {
            const program::debug::Function *f = now->function;
            if (!overCalls && f && f->entry && (*f->entry & 0xFFFF) == pc && at.flow == Flow::Call) return skipEntryCode(*f);
            return {pc, StopReason::Done};
        }
        const std::optional<uint8_t> sp = target_.stackPointer();
        if (!sp) return {pc, StopReason::Unreadable};
        if (*sp != *startSp) return {pc, StopReason::Done}; // the same line in another frame
        // Back at the start of the same line (a loop) with a breakpoint there: it counts.
        if (target_.breakpointAt(pc)) return {pc, StopReason::Breakpoint};
        if (stopAsked(target_)) return {pc, StopReason::Interrupted};
    }
    return {pc, info_->placeAt(pc) ? StopReason::LineLimit : StopReason::Done};
}

} // namespace t51::session
