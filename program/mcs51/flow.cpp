#include "program/mcs51/flow.h"

#include "program/disasm/disassembler.h"

namespace t51::program::mcs51 {

FlowStep flowAt(uint16_t pc, std::span<const uint8_t> bytes) {
    const disasm::Instruction in = disasm::disassemble(pc, bytes);
    const Flow flow = disasm::kOpcodes[in.opcode].flow;
    return {flow, in.length, flow == Flow::None ? std::nullopt : in.target};
}

} // namespace t51::program::mcs51
