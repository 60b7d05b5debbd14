#include "sim/runner/instruction_trace.h"

#include "program/disasm/disassembler.h"
#include "sim/cpu/sfr_map.h"

#include <cinttypes>
#include <cstdio>

namespace sim {

namespace {

const char *derivativeSfrName(uint8_t address)
{
    const SfrDefinition *d = findSfr(address);
    return d ? d->name : nullptr;
}

} // namespace

InstructionTrace::InstructionTrace(ByteSink &out, size_t last) : out_(out), ring_(last) {}

std::string InstructionTrace::format(const Entry &entry)
{
    char head[40];
    std::snprintf(head, sizeof head, "%12" PRIu64 "  %04X  ", entry.cycle, entry.pc);
    if (entry.interruptEntry) {
        char text[40];
        std::snprintf(text, sizeof text, "interrupt to %04X", entry.vector);
        return std::string(head) + text;
    }
    namespace d = t51::program::disasm;
    const d::Instruction in = d::disassemble(entry.pc, entry.bytes, d::Style{derivativeSfrName, nullptr});
    return std::string(head) + d::hexBytes(in) + "  " + in.text;
}

void InstructionTrace::print(const Entry &entry)
{
    out_.write(format(entry));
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
