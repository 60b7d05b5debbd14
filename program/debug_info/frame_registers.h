// Where a frame's r0 to r7 hold what its variables held. SDCC's calls may change every
// register; the caller keeps those it still needs on the stack around the call
// (`push ar7 ... lcall ... pop ar7`). At a return address, in a caller's frame and in
// frame 0 just after a call returned, a register the caller pushed is read from its stack
// slot; one it did not push cannot be placed and is lost. Found by reading the caller's
// code from the start of the line that holds the call, with the one opcode table. In
// frame 0, a register that holds what a call left, untouched since, and is set again
// before any read holds no variable's value.
// A reentrant function's frame pointer (_bp) likewise: the current one in the frames up
// to the first reentrant callee, then the one each such callee saved on its entry.
#pragma once

#include <array>
#include <cstdint>

#include <string>

#include "program/debug_info/code_walk.h"
#include "program/debug_info/debug_info.h"
#include "program/debug_info/register_owner.h"

namespace t51::program::debug {

enum class RegisterHome {
    Live, // in the register itself
    Slot, // in internal RAM at `slot`, pushed before a call
    Lost, // changed by a call and saved nowhere
    Dead, // frame 0: what a callee or the caller left, and set before any read: no variable's
};

enum class FramePointerHome {
    Current, // _bp as it is now
    Slot,    // saved by a reentrant callee in internal RAM at `framePointerSlot`
    Unknown, // a reentrant callee whose entry code could not be read
};

struct FrameRegisters {
    std::array<RegisterHome, 8> home{RegisterHome::Live, RegisterHome::Live, RegisterHome::Live, RegisterHome::Live,
                                     RegisterHome::Live, RegisterHome::Live, RegisterHome::Live, RegisterHome::Live};
    std::array<uint8_t, 8> slot{};
    FramePointerHome framePointer = FramePointerHome::Current;
    uint8_t framePointerSlot = 0;
    // A register SDCC gives several variables: the one whose value it holds here, when
    // the line of its last store says so; empty when that is not known.
    std::array<std::string, 8> owner;
};

// The registers of the frame at `pc`. `caller`: pc is the return address of a call still
// running (a frame below the top). `top`: the top of the stack as this frame sees it (the
// stack pointer in frame 0, the stack pointer once the call returns in a caller's).
// `lineText`, when given, lets the owners of shared registers be told.
FrameRegisters frameRegisters(const DebugInfo &info, uint32_t pc, bool caller, uint8_t top, const CodeReader &code,
                              const LineText &lineText = {});

} // namespace t51::program::debug
