// Stepping, once for every front end: by instruction (into or over calls), by C line
// (into or over calls) and out of the current function.
#pragma once

#include <cstdint>
#include <optional>

#include "program/debug_info/debug_info.h"
#include "session/run_control.h"

namespace t51::session {

enum class StepMode { Instruction, InstructionOver, LineInto, LineOver, Out };

// Instructions one C line may take before a step gives up (a tight loop on one line):
// each is a round trip on the link, so a person waits seconds at most.
inline constexpr uint32_t kMaxInstructionsPerLine = 20000;
// Times a run to a return address may arrive there deeper in a recursion.
inline constexpr int kMaxReturnPasses = 1000;

// Where a function returns to: the caller's address and the stack pointer once it is
// back there.
struct ReturnPoint {
    uint32_t pc = 0;
    uint8_t stackAfterReturn = 0;
};

class Stepper {
public:
    // `info` may be null (no debug information): line steps then go by instruction.
    Stepper(RunControl &target, const program::debug::DebugInfo *info) : target_(target), info_(info) {}

    // Out runs to `caller`; without one it ends at once with NoCaller. A line step where
    // no line is steps by instruction.
    Stop step(StepMode mode, std::optional<ReturnPoint> caller = std::nullopt);

    // Runs to `back` until it is reached with the stack pointer at `sp` or below (the
    // call's return; a deeper recursion passes the same address first).
    Stop runToReturn(uint32_t back, uint8_t sp);

private:
    Stop instruction(bool overCalls);
    Stop line(bool overCalls);
    // Entered `function` at its entry: on past the code that stores its parameters, to
    // where a breakpoint on the function stops.
    Stop skipEntryCode(const program::debug::Function &function);

    RunControl &target_;
    const program::debug::DebugInfo *info_;
};

} // namespace t51::session
