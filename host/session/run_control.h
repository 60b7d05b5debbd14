// The seam between the stepper and a target: where it is, one read of its stack pointer
// and code, one run, and whether a breakpoint is set at an address. dbg51 and the debug
// adapter each put their target behind it; the tests put a scripted trace.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace t51::session {

enum class RunKind {
    Step,    // one instruction
    GoUntil, // until the code address `until`, or until a breakpoint stops it first
};

// Why a step ended. The stepper says what happened; each front end words it.
enum class StopReason {
    Done,        // it ended where it was meant to
    Breakpoint,  // a breakpoint stopped it on the way
    Interrupted, // the user stopped it, or a request that needs the target halted came
    LinkLost,    // the link to the target is gone; its state is unknown
    Unreadable,  // the target did not give its stack pointer
    LineLoops,   // the line jumps to itself and would never end
    LineLimit,   // still on the same line after kMaxInstructionsPerLine instructions
    NotReturned, // the return address was reached deeper in a recursion every time
    NoCaller,    // out of the outermost frame: nowhere to return to
};

struct Stop {
    uint32_t pc = 0; // a code address
    StopReason reason = StopReason::Done;
};

class RunControl {
public:
    virtual ~RunControl() = default;
    virtual uint32_t pc() = 0;
    virtual std::optional<uint8_t> stackPointer() = 0;
    // False when the code cannot be read.
    virtual bool readCode(uint32_t address, std::span<uint8_t> bytes) = 0;
    // Done, Interrupted or LinkLost, with the program counter it stopped at.
    virtual Stop run(RunKind kind, uint32_t until) = 0;
    virtual bool breakpointAt(uint32_t pc) = 0;
    // Runs until the program counter reaches one of `stops` (held as temporary
    // breakpoints, each stopping the run wherever it is reached) or a breakpoint of the
    // user's: Done, Interrupted or LinkLost, with where it stopped. None when the target
    // cannot hold them all (it has ten breakpoint slots and one stop address): the
    // stepper then goes by instruction.
    virtual std::optional<Stop> runToAny(std::span<const uint32_t> stops) {
        (void)stops;
        return std::nullopt;
    }
};

} // namespace t51::session
