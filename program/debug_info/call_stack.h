// The call stack of an 8051 program from its internal RAM: each caller's return address
// is found below the stack pointer as two bytes (low first) that point just after an
// LCALL or ACALL to the function of the frame above. Checking the call's target keeps a
// pushed register pair from passing for a return address.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "program/debug_info/debug_info.h"
#include "program/debug_info/frame_registers.h"

namespace t51::program::debug {

struct Frame {
    uint32_t pc = 0;
    const Function *function = nullptr;
    // Caller frames: where the return address into this frame sits (its low byte), and
    // the stack pointer once the callee has returned here.
    uint8_t returnSlot = 0;
    uint8_t stackAfterReturn = 0;
    // Where the frame's r0 to r7 are: read through a FrameAccess made with them.
    FrameRegisters registers;
    bool isCaller = false;
    // Found as the nearest bytes below that look like a return address, where the code of
    // the frame above could not say where its return address is.
    bool guessed = false;

    // The address whose C line the frame stands on. A caller is still inside its call: its
    // return address starts the next line when the call ends its line, so the byte before
    // it is asked (as gdb does).
    uint32_t linePc() const { return isCaller ? pc - 1 : pc; }
};

// The most frames a walk of the call stack shows.
constexpr size_t kMaxFrames = 32;

// Frame 0 is at `pc`; `idata` holds internal RAM 0x00 up to `sp` (at least sp + 1 bytes).
// With maxFrames 1, only frame 0 (its registers too) and `idata` may be empty.
// `lineText` (the program's source lines) lets each frame tell which variable a register
// SDCC gives several of them holds.
std::vector<Frame> unwindStack(const DebugInfo &info, uint32_t pc, uint8_t sp, const std::vector<uint8_t> &idata,
                               const CodeReader &code, size_t maxFrames = kMaxFrames, const LineText &lineText = {});

} // namespace t51::program::debug
