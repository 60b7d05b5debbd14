#include "program/mcs51/flow.h"

namespace t51::program::mcs51 {

FlowStep flowAt(uint16_t pc, std::span<const uint8_t> bytes) {
    auto at = [&bytes](size_t i) -> unsigned { return i < bytes.size() ? bytes[i] : 0; };
    const unsigned opcode = at(0);
    const OpcodeInfo &info = kOpcodes[opcode];
    FlowStep step{info.flow, info.length, std::nullopt};
    const auto next = static_cast<uint16_t>(pc + info.length);
    size_t cursor = 1; // the byte the next operand takes
    for (const Operand operand : info.operands) {
        switch (operand) {
        case Operand::Relative: step.target = static_cast<uint16_t>(next + static_cast<int8_t>(at(cursor))); break;
        // AJMP and ACALL: the high three bits of the page offset sit in the opcode, and the
        // target stays in the 2 KB page of the next instruction.
        case Operand::Addr11: step.target = static_cast<uint16_t>((next & 0xF800) | (opcode >> 5) << 8 | at(cursor)); break;
        case Operand::Addr16: step.target = static_cast<uint16_t>(at(cursor) << 8 | at(cursor + 1)); break;
        default: break;
        }
        cursor += operandBytes(operand);
    }
    return step;
}

} // namespace t51::program::mcs51
