// Where a C line can be left, read from its code. The stepper puts a temporary breakpoint
// on each and runs the target once, instead of one exchange per instruction of the line.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "program/debug_info/code_walk.h"
#include "program/debug_info/debug_info.h"

namespace t51::session {

enum class LineCalls { Over, Into };

struct LineExits {
    // Addresses outside the line that its instructions go to.
    std::vector<uint32_t> leave;
    // Instructions of the line whose next address the code does not say (RET, RETI,
    // JMP @A+DPTR): the run stops on them and the stepper takes them by one step.
    std::vector<uint32_t> resolve;
    // Stepping into: the entries of functions with lines that the line calls.
    std::vector<uint32_t> enter;

    std::vector<uint32_t> all() const;
    bool none() const { return leave.empty() && resolve.empty() && enter.empty(); }
};

// The exits of the line that holds `pc` (the instructions of its function that placeAt()
// gives to the same line). None when `pc` has no line or the function's code cannot be
// read. A call is left to run (its return address is the next instruction of the line),
// unless stepping into a function that has lines.
std::optional<LineExits> lineExits(const program::debug::DebugInfo &info, uint32_t pc, LineCalls calls,
                                   const program::debug::CodeReader &code);

} // namespace t51::session
