// The opcode map, filled row by row like the chip's own table: columns 0-4 differ per row,
// column 5 is the direct form, 6-7 the @Ri forms and 8-F the Rn forms.
#include "program/disasm/opcode_table.h"

namespace t51::program::disasm {

namespace {

using O = Operand;

struct Form {
    const char *mnemonic;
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
    constexpr void row(unsigned base, const char *mnemonic, Operand before, Operand after, uint8_t directCycles,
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
        t.put(page << 5 | 0x01, {"AJMP", O::Addr11, O::None, O::None, 2, Flow::Jump});
        t.put(page << 5 | 0x11, {"ACALL", O::Addr11, O::None, O::None, 2, Flow::Call});
    }
    t.put(0x00, {"NOP", O::None, O::None, O::None, 1});
    t.put(0x02, {"LJMP", O::Addr16, O::None, O::None, 2, Flow::Jump});
    t.put(0x03, {"RR", O::A, O::None, O::None, 1});
    t.put(0x04, {"INC", O::A, O::None, O::None, 1});
    t.row(0x00, "INC", O::None, O::None, 1, 1);

    t.put(0x10, {"JBC", O::Bit, O::Relative, O::None, 2, Flow::Branch});
    t.put(0x12, {"LCALL", O::Addr16, O::None, O::None, 2, Flow::Call});
    t.put(0x13, {"RRC", O::A, O::None, O::None, 1});
    t.put(0x14, {"DEC", O::A, O::None, O::None, 1});
    t.row(0x10, "DEC", O::None, O::None, 1, 1);

    t.put(0x20, {"JB", O::Bit, O::Relative, O::None, 2, Flow::Branch});
    t.put(0x22, {"RET", O::None, O::None, O::None, 2, Flow::Return});
    t.put(0x23, {"RL", O::A, O::None, O::None, 1});
    t.put(0x24, {"ADD", O::A, O::Immediate, O::None, 1});
    t.row(0x20, "ADD", O::A, O::None, 1, 1);

    t.put(0x30, {"JNB", O::Bit, O::Relative, O::None, 2, Flow::Branch});
    t.put(0x32, {"RETI", O::None, O::None, O::None, 2, Flow::Return});
    t.put(0x33, {"RLC", O::A, O::None, O::None, 1});
    t.put(0x34, {"ADDC", O::A, O::Immediate, O::None, 1});
    t.row(0x30, "ADDC", O::A, O::None, 1, 1);

    const char *logic[] = {"ORL", "ANL", "XRL"};
    const char *conditional[] = {"JC", "JNC", "JZ"};
    for (unsigned i = 0; i < 3; ++i) {
        unsigned base = 0x40 + i * 0x10;
        t.put(base + 0, {conditional[i], O::Relative, O::None, O::None, 2, Flow::Branch});
        t.put(base + 2, {logic[i], O::Direct, O::A, O::None, 1});
        t.put(base + 3, {logic[i], O::Direct, O::Immediate, O::None, 2});
        t.put(base + 4, {logic[i], O::A, O::Immediate, O::None, 1});
        t.row(base, logic[i], O::A, O::None, 1, 1);
    }

    t.put(0x70, {"JNZ", O::Relative, O::None, O::None, 2, Flow::Branch});
    t.put(0x72, {"ORL", O::C, O::Bit, O::None, 2});
    t.put(0x73, {"JMP", O::AtADptr, O::None, O::None, 2, Flow::Jump});
    t.put(0x74, {"MOV", O::A, O::Immediate, O::None, 1});
    t.put(0x75, {"MOV", O::Direct, O::Immediate, O::None, 2});
    t.put(0x76, {"MOV", O::AtRi, O::Immediate, O::None, 1});
    t.put(0x77, {"MOV", O::AtRi, O::Immediate, O::None, 1});
    for (unsigned n = 8; n < 16; ++n)
        t.put(0x70 + n, {"MOV", O::Rn, O::Immediate, O::None, 1});

    t.put(0x80, {"SJMP", O::Relative, O::None, O::None, 2, Flow::Jump});
    t.put(0x82, {"ANL", O::C, O::Bit, O::None, 2});
    t.put(0x83, {"MOVC", O::A, O::AtAPc, O::None, 2});
    t.put(0x84, {"DIV", O::AB, O::None, O::None, 4});
    // MOV direct,direct: the source byte comes first in the code (see the disassembler).
    t.row(0x80, "MOV", O::Direct, O::None, 2, 2);
    t.put(0x85, {"MOV", O::Direct, O::Direct, O::None, 2});

    t.put(0x90, {"MOV", O::Dptr, O::Immediate16, O::None, 2});
    t.put(0x92, {"MOV", O::Bit, O::C, O::None, 2});
    t.put(0x93, {"MOVC", O::A, O::AtADptr, O::None, 2});
    t.put(0x94, {"SUBB", O::A, O::Immediate, O::None, 1});
    t.row(0x90, "SUBB", O::A, O::None, 1, 1);

    t.put(0xA0, {"ORL", O::C, O::NotBit, O::None, 2});
    t.put(0xA2, {"MOV", O::C, O::Bit, O::None, 1});
    t.put(0xA3, {"INC", O::Dptr, O::None, O::None, 2});
    t.put(0xA4, {"MUL", O::AB, O::None, O::None, 4});
    t.row(0xA0, "MOV", O::None, O::Direct, 2, 2);
    t.put(0xA5, {"DB", O::Reserved, O::None, O::None, 1});

    t.put(0xB0, {"ANL", O::C, O::NotBit, O::None, 2});
    t.put(0xB2, {"CPL", O::Bit, O::None, O::None, 1});
    t.put(0xB3, {"CPL", O::C, O::None, O::None, 1});
    t.put(0xB4, {"CJNE", O::A, O::Immediate, O::Relative, 2, Flow::Branch});
    t.put(0xB5, {"CJNE", O::A, O::Direct, O::Relative, 2, Flow::Branch});
    for (unsigned op : {0xB6u, 0xB7u})
        t.put(op, {"CJNE", O::AtRi, O::Immediate, O::Relative, 2, Flow::Branch});
    for (unsigned n = 8; n < 16; ++n)
        t.put(0xB0 + n, {"CJNE", O::Rn, O::Immediate, O::Relative, 2, Flow::Branch});

    t.put(0xC0, {"PUSH", O::Direct, O::None, O::None, 2});
    t.put(0xC2, {"CLR", O::Bit, O::None, O::None, 1});
    t.put(0xC3, {"CLR", O::C, O::None, O::None, 1});
    t.put(0xC4, {"SWAP", O::A, O::None, O::None, 1});
    t.row(0xC0, "XCH", O::A, O::None, 1, 1);

    t.put(0xD0, {"POP", O::Direct, O::None, O::None, 2});
    t.put(0xD2, {"SETB", O::Bit, O::None, O::None, 1});
    t.put(0xD3, {"SETB", O::C, O::None, O::None, 1});
    t.put(0xD4, {"DA", O::A, O::None, O::None, 1});
    t.put(0xD5, {"DJNZ", O::Direct, O::Relative, O::None, 2, Flow::Branch});
    t.put(0xD6, {"XCHD", O::A, O::AtRi, O::None, 1});
    t.put(0xD7, {"XCHD", O::A, O::AtRi, O::None, 1});
    for (unsigned n = 8; n < 16; ++n)
        t.put(0xD0 + n, {"DJNZ", O::Rn, O::Relative, O::None, 2, Flow::Branch});

    t.put(0xE0, {"MOVX", O::A, O::AtDptr, O::None, 2});
    t.put(0xE2, {"MOVX", O::A, O::AtRi, O::None, 2});
    t.put(0xE3, {"MOVX", O::A, O::AtRi, O::None, 2});
    t.put(0xE4, {"CLR", O::A, O::None, O::None, 1});
    t.row(0xE0, "MOV", O::A, O::None, 1, 1);

    t.put(0xF0, {"MOVX", O::AtDptr, O::A, O::None, 2});
    t.put(0xF2, {"MOVX", O::AtRi, O::A, O::None, 2});
    t.put(0xF3, {"MOVX", O::AtRi, O::A, O::None, 2});
    t.put(0xF4, {"CPL", O::A, O::None, O::None, 1});
    t.row(0xF0, "MOV", O::None, O::A, 1, 1);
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

} // namespace

const std::array<OpcodeInfo, 256> kOpcodes = kTable.entries;

} // namespace t51::program::disasm
