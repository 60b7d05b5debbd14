/*
 * Attributes executed cycles and instructions to calls, and counts function entries and taken
 * branches. Calls and interrupts push a snapshot of the CPU counters on a list of open entries; a
 * return pops the newest and charges the difference. Time spent in interrupts is kept in running
 * totals, so that it can be taken out of whatever was interrupted.
 */
#include "sim/runner/code_profile.h"

#include "program/mcs51/opcodes.h"

namespace sim {

namespace {

// Open calls kept at most: a program that leaves functions without returning (a reset of
// the stack pointer) must not grow the list for ever.
constexpr size_t kMostOpen = 1024;

} // namespace

const std::array<uint8_t, 256> CodeProfile::kOpcodeKind = [] {
    using t51::program::mcs51::Flow;
    std::array<uint8_t, 256> kinds{};
    for (unsigned op = 0; op < 256; ++op) {
        switch (t51::program::mcs51::kOpcodes[op].flow) {
        case Flow::Branch: kinds[op] = kConditional; break;
        case Flow::Jump: kinds[op] = kJump; break;
        case Flow::Call: kinds[op] = kCall; break;
        case Flow::Return: kinds[op] = kReturn; break;
        default: break;
        }
    }
    return kinds;
}();

CodeProfile::CodeProfile() : executions_(65536), cycles_(65536), owner_(65536), isEntry_(65536) {}

void CodeProfile::setFunctions(const std::vector<std::pair<uint16_t, uint16_t>> &ranges)
{
    // Owners are stored as k + 1, leaving 0 for addresses outside every range; the cap on k keeps
    // that number within 16 bits.
    for (size_t k = 0; k < ranges.size() && k < 0xFFFF; ++k) {
        isEntry_[ranges[k].first] = true;
        // The end is inclusive, so a 16-bit counter would wrap and never finish on a range ending
        // at 0xFFFF.
        for (uint32_t a = ranges[k].first; a <= ranges[k].second; ++a)
            owner_[a] = static_cast<uint16_t>(k + 1);
    }
}

void CodeProfile::followFlow(const Cpu51 &cpu, uint16_t pc, uint8_t opcode, uint8_t kind)
{
    // The instruction has already executed: pc is where it stood, to is where it led. A jump back
    // to a function's own start is not an entry.
    const uint16_t to = cpu.pc();
    if (isEntry_[to] && owner_[to] != owner_[pc])
        ++entries_[to];
    switch (kind) {
    case kConditional:
        if (cpu.pc() != static_cast<uint16_t>(pc + t51::program::mcs51::kOpcodes[opcode].length))
            ++taken_[pc];
        break;
    case kCall:
        if (open_.size() == kMostOpen)
            open_.erase(open_.begin());
        // The call instruction is the caller's own cost; the callee's starts after it.
        open_.push_back({pc, cpu.pc(), false, cpu.cycles(), cpu.instructions(), interruptCycles_, interruptInstructions_});
        break;
    case kReturn: // RET or RETI: either leaves what was entered last
        close(cpu);
        break;
    }
}

void CodeProfile::enterInterrupt(const Cpu51 &cpu, uint64_t cyclesBefore)
{
    if (open_.size() == kMostOpen)
        open_.erase(open_.begin());
    // Starting from cyclesBefore charges the cycles of the interrupt entry itself to the handler.
    open_.push_back({cpu.pc(), cpu.pc(), true, cyclesBefore, cpu.instructions(), interruptCycles_, interruptInstructions_});
}

void CodeProfile::finish(const Cpu51 &cpu)
{
    while (!open_.empty())
        close(cpu);
}

void CodeProfile::close(const Cpu51 &cpu)
{
    if (open_.empty())
        return;
    const Open o = open_.back();
    open_.pop_back();
    // A call opened at cycle 100 with an interrupt total of 20, closed at 180 with a total of 50,
    // costs 80 - 30 = 50 cycles. Nested ordinary calls stay included.
    const uint64_t cycles = cpu.cycles() - o.cycles - (interruptCycles_ - o.interruptCycles);
    const uint64_t instructions = cpu.instructions() - o.instructions - (interruptInstructions_ - o.interruptInstructions);
    if (o.interrupt) {
        // A nested handler has already added its share and the outer one's cost excludes it, so
        // each interrupt cycle enters the total once.
        interruptCycles_ += cycles;
        interruptInstructions_ += instructions;
        return;
    }
    CallCost &cost = calls_[{o.site, o.callee}];
    ++cost.count;
    cost.cycles += cycles;
    cost.instructions += instructions;
}

} // namespace sim
