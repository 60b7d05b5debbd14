// The 8051 instruction set as data: one entry per opcode with its mnemonic, operand forms,
// length in bytes, machine cycles on the classic 12-clock core and how it changes the flow. The disassembler, the
// simulator's trace and the tests all read this one table.
#pragma once

#include <array>
#include <cstdint>

namespace t51::program::disasm {

// What an operand is and, for those that take bytes, how many.
enum class Operand : uint8_t {
    None,
    A,
    AB,
    C,
    Dptr,
    AtDptr,   // @DPTR
    AtADptr,  // @A+DPTR
    AtAPc,    // @A+PC
    Rn,       // R0-R7 from the low three bits of the opcode
    AtRi,     // @R0/@R1 from bit 0 of the opcode
    Direct,   // one byte: RAM below 0x80, an SFR from 0x80
    Immediate,   // #data, one byte
    Immediate16, // #data16
    Bit,      // one byte: bit address
    NotBit,   // /bit
    Relative, // signed offset from the next instruction
    Addr11,   // AJMP/ACALL: 3 bits in the opcode, 8 in the next byte, same 2 KB page
    Addr16,
    Reserved, // the undefined opcode 0xA5, shown as a data byte
};

// How an instruction changes the flow: not at all, always (jumps), on a condition
// (branches: the program counter goes on after it or to the target), into a subroutine
// (its return address pushed, low byte first), or back out of one.
enum class Flow : uint8_t { None, Jump, Branch, Call, Return };

struct OpcodeInfo {
    const char *mnemonic;
    std::array<Operand, 3> operands;
    uint8_t length; // bytes, opcode included
    uint8_t cycles; // machine cycles (12 oscillator clocks each)
    Flow flow;
};

// Bytes an operand takes after the opcode.
constexpr uint8_t operandBytes(Operand o)
{
    switch (o) {
    case Operand::Direct: case Operand::Immediate: case Operand::Bit: case Operand::NotBit:
    case Operand::Relative: case Operand::Addr11:
        return 1;
    case Operand::Immediate16: case Operand::Addr16:
        return 2;
    default:
        return 0;
    }
}

extern const std::array<OpcodeInfo, 256> kOpcodes;

} // namespace t51::program::disasm
