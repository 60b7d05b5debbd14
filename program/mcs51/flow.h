// Where an instruction can send the program counter, read from the one opcode table:
// the stepper asks it which instructions call and return, the call stack which call a
// return address comes after, the disassembler where a jump goes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "program/mcs51/opcodes.h"

namespace t51::program::mcs51 {

struct FlowStep {
    Flow flow = Flow::None;
    uint8_t length = 1;             // bytes: the next instruction is at pc + length
    std::optional<uint16_t> target; // the code address it names; none for RET, RETI, JMP @A+DPTR
};

// The instruction at `pc`; `bytes` holds the code from pc on (missing bytes read as 0).
FlowStep flowAt(uint16_t pc, std::span<const uint8_t> bytes);

} // namespace t51::program::mcs51
