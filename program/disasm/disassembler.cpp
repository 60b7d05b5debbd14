// GCC 12 at -O3 (the win32 preset) reports std::string's own short appends as
// overlapping copies of 2 GB (its bug 105329); the code below copies nothing of the kind.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
#include "program/disasm/disassembler.h"

#include <cstdio>

namespace t51::program::disasm {

namespace {

std::string hex(unsigned value, int digits)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value & 0xFFFF);
    return text;
}

std::string directText(uint8_t address, const Style &style)
{
    if (address >= 0x80 && style.sfrName)
        if (const char *name = style.sfrName(address))
            return name;
    return hex(address, 2);
}

std::string bitText(uint8_t bit, const Style &style)
{
    if (bit >= 0x80 && style.sfrName)
        if (const char *name = style.sfrName(bit & 0xF8))
            return std::string(name) + "." + std::to_string(bit & 7);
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
    const OpcodeInfo &info = kOpcodes[opcode];
    in.opcode = opcode;
    in.length = info.length;
    const uint16_t next = static_cast<uint16_t>(address + info.length);

    // Operand bytes in code order; MOV direct,direct (0x85) stores the source first.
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
        case Operand::Rn: out = "R" + std::to_string(opcode & 7); break;
        case Operand::AtRi: out = "@R" + std::to_string(opcode & 1); break;
        case Operand::Direct: out = directText(take(), style); break;
        case Operand::Immediate: out = "#" + hex(take(), 2); break;
        case Operand::Immediate16: {
            unsigned high = take();
            out = "#" + hex(high << 8 | take(), 4);
            break;
        }
        case Operand::Bit: out = bitText(take(), style); break;
        case Operand::NotBit: out = "/" + bitText(take(), style); break;
        case Operand::Relative:
            in.target = static_cast<uint16_t>(next + static_cast<int8_t>(take()));
            out = codeText(*in.target, style);
            break;
        case Operand::Addr11:
            in.target = static_cast<uint16_t>((next & 0xF800) | (opcode >> 5) << 8 | take());
            out = codeText(*in.target, style);
            break;
        case Operand::Addr16: {
            unsigned high = take();
            in.target = static_cast<uint16_t>(high << 8 | take());
            out = codeText(*in.target, style);
            break;
        }
        case Operand::Reserved: out = hex(opcode, 2); break;
        }
    }
    if (opcode == 0x85)
        std::swap(operands[0], operands[1]);

    in.text = info.mnemonic;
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
