// Where a frame's r0 to r7 hold what its variables held. SDCC's calls may change every
// register; the caller keeps those it still needs on the stack around the call
// (`push ar7 ... lcall ... pop ar7`). At a return address, in a caller's frame and in
// frame 0 just after a call returned, a register the caller pushed is read from its stack
// slot; one it did not push cannot be placed and is lost. Found by reading the caller's
// code from the start of the line that holds the call, with the one opcode table.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "program/debug_info/debug_info.h"

namespace t51::program::debug {

// Reads `count` bytes of code memory.
using CodeReader = std::function<bool(uint32_t address, uint8_t *bytes, uint32_t count)>;

enum class RegisterHome {
    Live, // in the register itself
    Slot, // in internal RAM at `slot`, pushed before a call
    Lost, // changed by a call and saved nowhere
};

struct FrameRegisters {
    std::array<RegisterHome, 8> home{RegisterHome::Live, RegisterHome::Live, RegisterHome::Live, RegisterHome::Live,
                                     RegisterHome::Live, RegisterHome::Live, RegisterHome::Live, RegisterHome::Live};
    std::array<uint8_t, 8> slot{};
};

// The registers of the frame at `pc`. `caller`: pc is the return address of a call still
// running (a frame below the top). `top`: the top of the stack as this frame sees it (the
// stack pointer in frame 0, the stack pointer once the call returns in a caller's).
FrameRegisters frameRegisters(const DebugInfo &info, uint32_t pc, bool caller, uint8_t top, const CodeReader &code);

} // namespace t51::program::debug
