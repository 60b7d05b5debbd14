// The instruction trace of a headless run: every instruction with its cycle count, address,
// bytes and text, or only the last N kept in a ring and printed when the run ends (the
// instructions that led to a crash or a hang).
#pragma once

#include "sim/cpu/cpu51.h"
#include "sim/runner/byte_sink.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

class InstructionTrace {
public:
    // last 0: print each instruction as it runs; else keep the last `last`. SFRs are shown
    // by the chip's names.
    InstructionTrace(ByteSink &out, size_t last, const ChipProfile &chip);

    // Called after each Cpu51::step with the PC and cycle count from before it.
    void record(const Cpu51 &cpu, uint16_t pc, uint64_t cyclesBefore, uint64_t instructionsBefore)
    {
        // A step that ran no instruction entered an interrupt: the PC is now its vector.
        const bool interruptEntry = cpu.instructions() == instructionsBefore;
        Entry e{cyclesBefore, pc, interruptEntry, {}, interruptEntry ? cpu.pc() : uint16_t{0}};
        for (unsigned i = 0; i < 3; ++i)
            e.bytes[i] = cpu.code(static_cast<uint16_t>(pc + i));
        if (ring_.empty()) {
            print(e);
        } else {
            ring_[next_] = e;
            next_ = (next_ + 1) % ring_.size();
            if (stored_ < ring_.size())
                ++stored_;
        }
    }
    // Prints what the ring holds, oldest first.
    void finish();

    struct Entry {
        uint64_t cycle = 0;
        uint16_t pc = 0;
        bool interruptEntry = false;
        std::array<uint8_t, 3> bytes{};
        uint16_t vector = 0;
    };
    // One trace line, without its line end.
    static std::string format(const Entry &entry, const ChipProfile &chip);

private:
    void print(const Entry &entry);
    ByteSink &out_;
    const ChipProfile &chip_;
    std::vector<Entry> ring_;
    size_t next_ = 0, stored_ = 0;
};

} // namespace sim
