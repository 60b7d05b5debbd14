#include "sim/runner/instruction_trace.h"

#include "program/disasm/disassembler.h"
#include "sim/cpu/sfr_map.h"

#include <cinttypes>
#include <cstdio>

namespace sim {

namespace {

// The disassembler asks for names through a plain function: one per chip.
template <ChipModel Model> const char *sfrNameOf(uint8_t address)
{
    const SfrDefinition *d = findSfr(address, chipProfile(Model));
    return d ? d->name : nullptr;
}

using SfrNames = const char *(*)(uint8_t);

SfrNames sfrNames(const ChipProfile &chip)
{
    switch (chip.model) {
    case ChipModel::I8051: return sfrNameOf<ChipModel::I8051>;
    case ChipModel::I8052: return sfrNameOf<ChipModel::I8052>;
    case ChipModel::Board: break;
    }
    return sfrNameOf<ChipModel::Board>;
}

} // namespace

InstructionTrace::InstructionTrace(ByteSink &out, size_t last, const ChipProfile &chip)
    : out_(out), chip_(chip), ring_(last) {}

std::string InstructionTrace::format(const Entry &entry, const ChipProfile &chip)
{
    char head[40];
    std::snprintf(head, sizeof head, "%12" PRIu64 "  %04X  ", entry.cycle, entry.pc);
    if (entry.interruptEntry) {
        char text[40];
        std::snprintf(text, sizeof text, "interrupt to %04X", entry.vector);
        return std::string(head) + text;
    }
    namespace d = t51::program::disasm;
    const d::Instruction in = d::disassemble(entry.pc, entry.bytes, d::Style{sfrNames(chip), nullptr});
    return std::string(head) + d::hexBytes(in) + "  " + in.text;
}

void InstructionTrace::print(const Entry &entry)
{
    out_.write(format(entry, chip_));
    out_.put('\n');
}

void InstructionTrace::finish()
{
    if (ring_.empty())
        return;
    const size_t first = (next_ + ring_.size() - stored_) % ring_.size();
    for (size_t i = 0; i < stored_; ++i)
        print(ring_[(first + i) % ring_.size()]);
    stored_ = 0;
    out_.flush();
}

} // namespace sim
