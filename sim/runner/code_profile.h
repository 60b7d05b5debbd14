// What a run did at each code address, for `--coverage` and `--profile`: how often the
// instruction there ran, the machine cycles it took, how often a conditional jump there was
// taken, and each call with the cost of everything it ran. Interrupts are not calls: their
// cycles stay with the handler's own addresses and are not charged to any caller that the
// interrupt found running.
#pragma once

#include "sim/cpu/cpu51.h"

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace sim {

struct CallCost {
    uint64_t count = 0;
    uint64_t cycles = 0, instructions = 0; // inclusive: the callee and what it called
};

class CodeProfile {
public:
    CodeProfile();

    // After each step of the core: pc is where the step began, the counters as they stood.
    void record(const Cpu51 &cpu, uint16_t pc, uint64_t cyclesBefore, uint64_t instructionsBefore)
    {
        const uint64_t cycles = cpu.cycles() - cyclesBefore;
        if (cpu.instructions() == instructionsBefore) { // an interrupt's entry: the handler's cost
            cycles_[cpu.pc()] += cycles;
            enterInterrupt(cpu, cyclesBefore);
            return;
        }
        ++executions_[pc];
        cycles_[pc] += cycles;
        const uint8_t opcode = cpu.code(pc);
        const uint8_t kind = kOpcodeKind[opcode];
        if (kind == kPlain) [[likely]]
            return;
        followFlow(cpu, pc, opcode, kind);
    }

    // The program's functions (entry, last address), so that entries into each are counted:
    // arrivals at the entry from code outside the function (a call, a jump from startup code
    // or an interrupt vector), not its own loops back to it.
    void setFunctions(const std::vector<std::pair<uint16_t, uint16_t>> &ranges);
    uint64_t entries(uint16_t entry) const
    {
        auto it = entries_.find(entry);
        return it == entries_.end() ? 0 : it->second;
    }

    // At the end of the run: calls still open (a function that never returns, a limit that
    // came inside one) are counted with their cost so far.
    void finish(const Cpu51 &cpu);

    uint64_t executions(uint16_t address) const { return executions_[address]; }
    uint64_t cycles(uint16_t address) const { return cycles_[address]; }
    // How often the conditional jump at address jumped (it fell through executions - taken).
    uint64_t taken(uint16_t address) const
    {
        auto it = taken_.find(address);
        return it == taken_.end() ? 0 : it->second;
    }
    // Calls by (call site, callee entry).
    const std::map<std::pair<uint16_t, uint16_t>, CallCost> &calls() const { return calls_; }

private:
    enum : uint8_t { kPlain, kConditional, kJump, kCall, kReturn };
    static const std::array<uint8_t, 256> kOpcodeKind;
    struct Open {
        uint16_t site, callee;
        bool interrupt;
        uint64_t cycles, instructions, interruptCycles, interruptInstructions;
    };
    void followFlow(const Cpu51 &cpu, uint16_t pc, uint8_t opcode, uint8_t kind);
    void enterInterrupt(const Cpu51 &cpu, uint64_t cyclesBefore);
    void close(const Cpu51 &cpu);

    std::vector<uint64_t> executions_, cycles_;
    std::map<uint16_t, uint64_t> taken_;
    std::vector<uint16_t> owner_;        // per address: 1 + the function's number, 0 outside all
    std::vector<bool> isEntry_;
    std::map<uint16_t, uint64_t> entries_;
    std::map<std::pair<uint16_t, uint16_t>, CallCost> calls_;
    std::vector<Open> open_; // calls and interrupts not yet returned from, innermost last
    // Cost of interrupts so far, net of interrupts inside them: taken out of every call
    // that they interrupted.
    uint64_t interruptCycles_ = 0, interruptInstructions_ = 0;
};

} // namespace sim
