// The 8051 instruction set as data: one entry per opcode with its mnemonic, operand forms,
// length in bytes, machine cycles on the classic 12-clock core and how it changes the flow,
// and the opcodes that code reads by number named once. The disassembler, the flow
// analyses, the frame analyses and the tests all read this one table (sim51 keeps its own
// cycle table on purpose and a test holds it to this one).
#pragma once

#include <array>
#include <cstdint>

namespace t51::program::mcs51 {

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

enum class Mnemonic : uint8_t {
    Acall, Add, Addc, Ajmp, Anl, Cjne, Clr, Cpl, Da, Db, Dec, Div, Djnz, Inc, Jb, Jbc, Jc, Jmp, Jnb, Jnc, Jnz, Jz,
    Lcall, Ljmp, Mov, Movc, Movx, Mul, Nop, Orl, Pop, Push, Ret, Reti, Rl, Rlc, Rr, Rrc, Setb, Sjmp, Subb, Swap,
    Xch, Xchd, Xrl,
};

// "MOV", "ACALL": the name an assembler reads.
const char *mnemonicName(Mnemonic mnemonic);

struct OpcodeInfo {
    Mnemonic mnemonic;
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

// Opcodes that code looks for by number (the table checks each against its entry). A form
// with Rn has eight opcodes: the one named is R0's, R1 to R7 follow.
namespace op {
inline constexpr uint8_t kIncDirect = 0x05;
inline constexpr uint8_t kDecDirect = 0x15;
inline constexpr uint8_t kAddAImmediate = 0x24;
inline constexpr uint8_t kMovDirectDirect = 0x85; // the source byte comes first in the code
inline constexpr uint8_t kMovRnDirect = 0xA8;
inline constexpr uint8_t kPushDirect = 0xC0;
inline constexpr uint8_t kPopDirect = 0xD0;
inline constexpr uint8_t kMovADirect = 0xE5;
inline constexpr uint8_t kMovDirectA = 0xF5;
inline constexpr uint8_t kMovRnA = 0xF8;
} // namespace op

// True for any of the eight Rn opcodes of the form whose R0 opcode is `r0Form`.
constexpr bool isRnForm(uint8_t opcode, uint8_t r0Form) { return (opcode & 0xF8) == r0Form; }
// The register an Rn opcode names (its low three bits) and an @Ri opcode points through (bit 0).
constexpr int rnOf(uint8_t opcode) { return opcode & 7; }
constexpr int riOf(uint8_t opcode) { return opcode & 1; }

} // namespace t51::program::mcs51
