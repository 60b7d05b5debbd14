// Reading a function's machine code the way the frame analyses need it: one instruction
// at a time with its flow, and which of r0 to r7 it reads and writes (by number, through
// @Ri, and by their direct addresses in the function's bank), all from the one opcode table.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "program/debug_info/debug_info.h"
#include "program/mcs51/flow.h"

namespace t51::program::debug {

// `push _bp; mov _bp,sp` at `bytes` (five of them): a reentrant function's entry code
// saving its caller's frame pointer and setting its own.
bool savesFramePointer(const uint8_t *bytes);

// Reads `count` bytes of code memory.
using CodeReader = std::function<bool(uint32_t address, uint8_t *bytes, uint32_t count)>;

struct Decoded {
    std::array<uint8_t, 3> bytes{};
    uint8_t length = 1;
    mcs51::Flow flow = mcs51::Flow::None;
    std::optional<uint16_t> target;
};

std::optional<Decoded> decode(const CodeReader &code, uint32_t pc);

struct RegisterUse {
    std::array<bool, 8> reads{}, writes{};
};

// The registers of bank `bank` an instruction reads and writes. A register both read and
// written (INC R7, XCH A,R7, DJNZ ar7) counts as read first. Calls and returns are left
// to the caller, which knows what a callee does.
RegisterUse registerUse(const std::array<uint8_t, 3> &bytes, int bank);

// True for a call to the entry of a function of the program: SDCC's callee may change
// every register. A call elsewhere (its support routines) leaves them alone.
bool callsProgramFunction(const DebugInfo &info, const Decoded &d);

// The function's instructions from its entry to its end, each with the instructions that
// can come just before it.
struct Layout {
    std::map<uint32_t, Decoded> at;
    std::map<uint32_t, std::vector<uint32_t>> before;
};

// False when the code cannot be read or the function is too large to walk.
bool layOut(const Function &f, const CodeReader &code, Layout &layout);

// The function's code read once: each read may be a round trip to the target.
CodeReader cached(const Function &f, const CodeReader &code);

} // namespace t51::program::debug
