// The opcode map, filled row by row like the chip's own table: columns 0-4 differ per row,
// column 5 is the direct form, 6-7 the @Ri forms and 8-F the Rn forms.
#include "program/mcs51/opcodes.h"

#include <iterator>

namespace t51::program::mcs51 {

namespace {

using O = Operand;
using M = Mnemonic;

struct Form {
    Mnemonic mnemonic;
    Operand a, b, c;
    uint8_t cycles;
    Flow flow = Flow::None;
};

struct Table {
    std::array<OpcodeInfo, 256> entries{};
    std::array<bool, 256> filled{};
    constexpr void put(unsigned opcode, Form f)
    {
        uint8_t length = static_cast<uint8_t>(1 + operandBytes(f.a) + operandBytes(f.b) + operandBytes(f.c));
        entries[opcode] = {f.mnemonic, {f.a, f.b, f.c}, length, f.cycles, f.flow};
        filled[opcode] = true;
    }
    // Columns 5 to F of one row, given the operand that stands for the changing one.
    constexpr void row(unsigned base, Mnemonic mnemonic, Operand before, Operand after, uint8_t directCycles,
                       uint8_t otherCycles)
    {
        auto form = [&](Operand varying, uint8_t cycles) {
            Operand ops[3] = {O::None, O::None, O::None};
            unsigned n = 0;
            if (before != O::None)
                ops[n++] = before;
            ops[n++] = varying;
            if (after != O::None)
                ops[n++] = after;
            return Form{mnemonic, ops[0], ops[1], ops[2], cycles};
        };
        put(base + 5, form(O::Direct, directCycles));
        put(base + 6, form(O::AtRi, otherCycles));
        put(base + 7, form(O::AtRi, otherCycles));
        for (unsigned n = 8; n < 16; ++n)
            put(base + n, form(O::Rn, otherCycles));
    }
};

constexpr Table build()
{
    Table t;
    for (unsigned page = 0; page < 8; ++page) {
        t.put(page << 5 | 0x01, {M::Ajmp, O::Addr11, O::None, O::None, 2, Flow::Jump});
        t.put(page << 5 | 0x11, {M::Acall, O::Addr11, O::None, O::None, 2, Flow::Call});
    }
    t.put(0x00, {M::Nop, O::None, O::None, O::None, 1});
    t.put(0x02, {M::Ljmp, O::Addr16, O::None, O::None, 2, Flow::Jump});
    t.put(0x03, {M::Rr, O::A, O::None, O::None, 1});
    t.put(0x04, {M::Inc, O::A, O::None, O::None, 1});
    t.row(0x00, M::Inc, O::None, O::None, 1, 1);

    t.put(0x10, {M::Jbc, O::Bit, O::Relative, O::None, 2, Flow::Branch});
    t.put(0x12, {M::Lcall, O::Addr16, O::None, O::None, 2, Flow::Call});
    t.put(0x13, {M::Rrc, O::A, O::None, O::None, 1});
    t.put(0x14, {M::Dec, O::A, O::None, O::None, 1});
    t.row(0x10, M::Dec, O::None, O::None, 1, 1);

    t.put(0x20, {M::Jb, O::Bit, O::Relative, O::None, 2, Flow::Branch});
    t.put(0x22, {M::Ret, O::None, O::None, O::None, 2, Flow::Return});
    t.put(0x23, {M::Rl, O::A, O::None, O::None, 1});
    t.put(0x24, {M::Add, O::A, O::Immediate, O::None, 1});
    t.row(0x20, M::Add, O::A, O::None, 1, 1);

    t.put(0x30, {M::Jnb, O::Bit, O::Relative, O::None, 2, Flow::Branch});
    t.put(0x32, {M::Reti, O::None, O::None, O::None, 2, Flow::Return});
    t.put(0x33, {M::Rlc, O::A, O::None, O::None, 1});
    t.put(0x34, {M::Addc, O::A, O::Immediate, O::None, 1});
    t.row(0x30, M::Addc, O::A, O::None, 1, 1);

    const Mnemonic logic[] = {M::Orl, M::Anl, M::Xrl};
    const Mnemonic conditional[] = {M::Jc, M::Jnc, M::Jz};
    for (unsigned i = 0; i < 3; ++i) {
        unsigned base = 0x40 + i * 0x10;
        t.put(base + 0, {conditional[i], O::Relative, O::None, O::None, 2, Flow::Branch});
        t.put(base + 2, {logic[i], O::Direct, O::A, O::None, 1});
        t.put(base + 3, {logic[i], O::Direct, O::Immediate, O::None, 2});
        t.put(base + 4, {logic[i], O::A, O::Immediate, O::None, 1});
        t.row(base, logic[i], O::A, O::None, 1, 1);
    }

    t.put(0x70, {M::Jnz, O::Relative, O::None, O::None, 2, Flow::Branch});
    t.put(0x72, {M::Orl, O::C, O::Bit, O::None, 2});
    t.put(0x73, {M::Jmp, O::AtADptr, O::None, O::None, 2, Flow::Jump});
    t.put(0x74, {M::Mov, O::A, O::Immediate, O::None, 1});
    t.put(0x75, {M::Mov, O::Direct, O::Immediate, O::None, 2});
    t.put(0x76, {M::Mov, O::AtRi, O::Immediate, O::None, 1});
    t.put(0x77, {M::Mov, O::AtRi, O::Immediate, O::None, 1});
    for (unsigned n = 8; n < 16; ++n)
        t.put(0x70 + n, {M::Mov, O::Rn, O::Immediate, O::None, 1});

    t.put(0x80, {M::Sjmp, O::Relative, O::None, O::None, 2, Flow::Jump});
    t.put(0x82, {M::Anl, O::C, O::Bit, O::None, 2});
    t.put(0x83, {M::Movc, O::A, O::AtAPc, O::None, 2});
    t.put(0x84, {M::Div, O::AB, O::None, O::None, 4});
    // MOV direct,direct: the source byte comes first in the code (see the disassembler).
    t.row(0x80, M::Mov, O::Direct, O::None, 2, 2);
    t.put(0x85, {M::Mov, O::Direct, O::Direct, O::None, 2});

    t.put(0x90, {M::Mov, O::Dptr, O::Immediate16, O::None, 2});
    t.put(0x92, {M::Mov, O::Bit, O::C, O::None, 2});
    t.put(0x93, {M::Movc, O::A, O::AtADptr, O::None, 2});
    t.put(0x94, {M::Subb, O::A, O::Immediate, O::None, 1});
    t.row(0x90, M::Subb, O::A, O::None, 1, 1);

    t.put(0xA0, {M::Orl, O::C, O::NotBit, O::None, 2});
    t.put(0xA2, {M::Mov, O::C, O::Bit, O::None, 1});
    t.put(0xA3, {M::Inc, O::Dptr, O::None, O::None, 2});
    t.put(0xA4, {M::Mul, O::AB, O::None, O::None, 4});
    t.row(0xA0, M::Mov, O::None, O::Direct, 2, 2);
    t.put(0xA5, {M::Db, O::Reserved, O::None, O::None, 1});

    t.put(0xB0, {M::Anl, O::C, O::NotBit, O::None, 2});
    t.put(0xB2, {M::Cpl, O::Bit, O::None, O::None, 1});
    t.put(0xB3, {M::Cpl, O::C, O::None, O::None, 1});
    t.put(0xB4, {M::Cjne, O::A, O::Immediate, O::Relative, 2, Flow::Branch});
    t.put(0xB5, {M::Cjne, O::A, O::Direct, O::Relative, 2, Flow::Branch});
    for (unsigned op : {0xB6u, 0xB7u})
        t.put(op, {M::Cjne, O::AtRi, O::Immediate, O::Relative, 2, Flow::Branch});
    for (unsigned n = 8; n < 16; ++n)
        t.put(0xB0 + n, {M::Cjne, O::Rn, O::Immediate, O::Relative, 2, Flow::Branch});

    t.put(0xC0, {M::Push, O::Direct, O::None, O::None, 2});
    t.put(0xC2, {M::Clr, O::Bit, O::None, O::None, 1});
    t.put(0xC3, {M::Clr, O::C, O::None, O::None, 1});
    t.put(0xC4, {M::Swap, O::A, O::None, O::None, 1});
    t.row(0xC0, M::Xch, O::A, O::None, 1, 1);

    t.put(0xD0, {M::Pop, O::Direct, O::None, O::None, 2});
    t.put(0xD2, {M::Setb, O::Bit, O::None, O::None, 1});
    t.put(0xD3, {M::Setb, O::C, O::None, O::None, 1});
    t.put(0xD4, {M::Da, O::A, O::None, O::None, 1});
    t.put(0xD5, {M::Djnz, O::Direct, O::Relative, O::None, 2, Flow::Branch});
    t.put(0xD6, {M::Xchd, O::A, O::AtRi, O::None, 1});
    t.put(0xD7, {M::Xchd, O::A, O::AtRi, O::None, 1});
    for (unsigned n = 8; n < 16; ++n)
        t.put(0xD0 + n, {M::Djnz, O::Rn, O::Relative, O::None, 2, Flow::Branch});

    t.put(0xE0, {M::Movx, O::A, O::AtDptr, O::None, 2});
    t.put(0xE2, {M::Movx, O::A, O::AtRi, O::None, 2});
    t.put(0xE3, {M::Movx, O::A, O::AtRi, O::None, 2});
    t.put(0xE4, {M::Clr, O::A, O::None, O::None, 1});
    t.row(0xE0, M::Mov, O::A, O::None, 1, 1);

    t.put(0xF0, {M::Movx, O::AtDptr, O::A, O::None, 2});
    t.put(0xF2, {M::Movx, O::AtRi, O::A, O::None, 2});
    t.put(0xF3, {M::Movx, O::AtRi, O::A, O::None, 2});
    t.put(0xF4, {M::Cpl, O::A, O::None, O::None, 1});
    t.row(0xF0, M::Mov, O::None, O::A, 1, 1);
    return t;
}

constexpr Table kTable = build();

constexpr bool complete()
{
    for (bool f : kTable.filled)
        if (!f)
            return false;
    return true;
}
static_assert(complete(), "every opcode needs an entry");

// An instruction with a code address in it goes there; one that changes the flow
// without one is a return or JMP @A+DPTR.
constexpr bool flowsAgree()
{
    for (unsigned op = 0; op < 256; ++op) {
        const OpcodeInfo &e = kTable.entries[op];
        bool addressed = false;
        for (Operand o : e.operands)
            addressed = addressed || o == O::Relative || o == O::Addr11 || o == O::Addr16;
        const bool unaddressed = e.flow == Flow::Return || (e.flow == Flow::Jump && e.operands[0] == O::AtADptr);
        if (addressed != (e.flow != Flow::None && !unaddressed))
            return false;
    }
    return true;
}
static_assert(flowsAgree(), "every instruction with a code address changes the flow");

// The opcodes named for code that looks for them by number are what their names say.
constexpr bool is(unsigned opcode, Mnemonic m, Operand a, Operand b = O::None)
{
    const OpcodeInfo &e = kTable.entries[opcode];
    return e.mnemonic == m && e.operands[0] == a && e.operands[1] == b && e.operands[2] == O::None;
}
constexpr bool rnForm(uint8_t r0Form, Mnemonic m, Operand a, Operand b)
{
    for (unsigned n = 0; n < 8; ++n)
        if (!isRnForm(static_cast<uint8_t>(r0Form + n), r0Form) || rnOf(static_cast<uint8_t>(r0Form + n)) != static_cast<int>(n)
            || !is(r0Form + n, m, a, b))
            return false;
    return true;
}
static_assert(is(op::kIncDirect, M::Inc, O::Direct));
static_assert(is(op::kDecDirect, M::Dec, O::Direct));
static_assert(is(op::kAddAImmediate, M::Add, O::A, O::Immediate));
static_assert(is(op::kMovDirectDirect, M::Mov, O::Direct, O::Direct));
static_assert(is(op::kPushDirect, M::Push, O::Direct));
static_assert(is(op::kPopDirect, M::Pop, O::Direct));
static_assert(is(op::kMovADirect, M::Mov, O::A, O::Direct));
static_assert(is(op::kMovDirectA, M::Mov, O::Direct, O::A));
static_assert(rnForm(op::kMovRnDirect, M::Mov, O::Rn, O::Direct));
static_assert(rnForm(op::kMovRnA, M::Mov, O::Rn, O::A));

// In the order of Mnemonic.
constexpr const char *kMnemonicNames[] = {
    "ACALL", "ADD", "ADDC", "AJMP", "ANL", "CJNE", "CLR", "CPL",   "DA",   "DB",   "DEC",  "DIV",  "DJNZ", "INC", "JB",
    "JBC",   "JC",  "JMP",  "JNB",  "JNC", "JNZ",  "JZ",  "LCALL", "LJMP", "MOV",  "MOVC", "MOVX", "MUL",  "NOP", "ORL",
    "POP",   "PUSH", "RET", "RETI", "RL",  "RLC",  "RR",  "RRC",   "SETB", "SJMP", "SUBB", "SWAP", "XCH",  "XCHD", "XRL",
};
static_assert(std::size(kMnemonicNames) == static_cast<size_t>(Mnemonic::Xrl) + 1, "a name for every mnemonic");

} // namespace

const std::array<OpcodeInfo, 256> kOpcodes = kTable.entries;

const char *mnemonicName(Mnemonic mnemonic) { return kMnemonicNames[static_cast<size_t>(mnemonic)]; }

} // namespace t51::program::mcs51
