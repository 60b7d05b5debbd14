// Turns 8051 code bytes into text, one instruction at a time, from the 8051's one opcode
// table (program/mcs51/opcodes.h) and its flow.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace t51::program::disasm {

// How names are shown. Without names every operand is a number (0x..), the form an
// assembler reads back.
struct Style {
    // Name of the SFR at a direct address 0x80-0xFF, or null for a number. Bits of a named,
    // bit-addressable SFR are shown as NAME.n.
    const char *(*sfrName)(uint8_t address) = nullptr;
    // Code labels by address: jump and call targets are shown by name.
    const std::map<uint32_t, std::string> *labels = nullptr;
};

struct Instruction {
    uint16_t address = 0;
    uint8_t opcode = 0;
    uint8_t length = 1;
    std::array<uint8_t, 3> bytes{};
    std::string text;               // e.g. "MOV A,#0x12", "SJMP 0x0103"
    std::optional<uint16_t> target; // where a jump, call or branch goes
};

// The instruction at address. bytes holds the code from address on; bytes it lacks (at the
// end of a buffer) read as 0.
Instruction disassemble(uint16_t address, std::span<const uint8_t> bytes, const Style &style = {});

// "E5 81   " style: the instruction's bytes, padded to the width of three.
std::string hexBytes(const Instruction &instruction);

} // namespace t51::program::disasm
