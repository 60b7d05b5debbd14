// GCC 12 at -O3 (the win32 preset) reports std::string's own short appends as
// overlapping copies of 2 GB (its bug 105329); the code below copies nothing of the kind.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include "program/disasm/disassembler.h"

#include <cstdio>

#include "program/mcs51/flow.h"
#include "program/mcs51/sfr.h"

namespace t51::program::disasm {

namespace {

using mcs51::Operand;

std::string hex(unsigned value, int digits)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value & 0xFFFF);
    return text;
}

std::string directText(uint8_t address, const Style &style)
{
    if (mcs51::sfr::isSfr(address) && style.sfrName)
        if (const char *name = style.sfrName(address))
            return name;
    return hex(address, 2);
}

std::string bitText(uint8_t bit, const Style &style)
{
    if (mcs51::sfr::isSfrBit(bit) && style.sfrName)
        if (const char *name = style.sfrName(static_cast<uint8_t>(mcs51::sfr::byteOfBit(bit))))
            return std::string(name) + "." + std::to_string(mcs51::sfr::bitInByte(bit));
    return hex(bit, 2);
}

std::string codeText(uint16_t address, const Style &style)
{
    if (style.labels) {
        auto it = style.labels->find(address);
        if (it != style.labels->end())
            return it->second;
    }
    return hex(address, 4);
}

} // namespace

Instruction disassemble(uint16_t address, std::span<const uint8_t> bytes, const Style &style)
{
    Instruction in;
    in.address = address;
    for (size_t i = 0; i < in.bytes.size() && i < bytes.size(); ++i)
        in.bytes[i] = bytes[i];
    const uint8_t opcode = in.bytes[0];
    const mcs51::OpcodeInfo &info = mcs51::kOpcodes[opcode];
    const mcs51::FlowStep step = mcs51::flowAt(address, in.bytes);
    in.opcode = opcode;
    in.length = step.length;
    in.target = step.target;

    // Operand bytes in code order; MOV direct,direct stores the source first.
    size_t cursor = 1;
    auto take = [&] { return in.bytes[cursor++]; };
    std::string operands[3];
    for (size_t i = 0; i < 3; ++i) {
        std::string &out = operands[i];
        switch (info.operands[i]) {
        case Operand::None: break;
        case Operand::A: out = "A"; break;
        case Operand::AB: out = "AB"; break;
        case Operand::C: out = "C"; break;
        case Operand::Dptr: out = "DPTR"; break;
        case Operand::AtDptr: out = "@DPTR"; break;
        case Operand::AtADptr: out = "@A+DPTR"; break;
        case Operand::AtAPc: out = "@A+PC"; break;
        case Operand::Rn: out = "R" + std::to_string(mcs51::rnOf(opcode)); break;
        case Operand::AtRi: out = "@R" + std::to_string(mcs51::riOf(opcode)); break;
        case Operand::Direct: out = directText(take(), style); break;
        case Operand::Immediate: out = "#" + hex(take(), 2); break;
        case Operand::Immediate16: {
            unsigned high = take();
            out = "#" + hex(high << 8 | take(), 4);
            break;
        }
        case Operand::Bit: out = bitText(take(), style); break;
        case Operand::NotBit: out = "/" + bitText(take(), style); break;
        // The flow read the code address; its bytes are only passed over.
        case Operand::Relative:
        case Operand::Addr11:
        case Operand::Addr16:
            cursor += mcs51::operandBytes(info.operands[i]);
            out = codeText(*in.target, style);
            break;
        case Operand::Reserved: out = hex(opcode, 2); break;
        }
    }
    if (opcode == mcs51::op::kMovDirectDirect)
        std::swap(operands[0], operands[1]);

    in.text = mcs51::mnemonicName(info.mnemonic);
    for (size_t i = 0; i < 3 && !operands[i].empty(); ++i)
        in.text += (i == 0 ? " " : ",") + operands[i];
    return in;
}

std::string hexBytes(const Instruction &instruction)
{
    std::string text;
    for (size_t i = 0; i < 3; ++i) {
        char cell[4];
        if (i < instruction.length)
            std::snprintf(cell, sizeof cell, "%02X ", instruction.bytes[i]);
        else
            std::snprintf(cell, sizeof cell, "   ");
        text += cell;
    }
    text.pop_back();
    return text;
}

} // namespace t51::program::disasm
