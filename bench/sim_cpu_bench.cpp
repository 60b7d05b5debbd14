// Speed of the 8051 core: instructions per second through Cpu51::step() on a long-running
// loop program, against the goal of 50 million per second. Prints figures; asserts nothing.
#include "sim/cpu/cpu51.h"

#include <ctime>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr double kGoalMips = 50.0;
constexpr double kClassicMachineCyclesPerSecond = 1e6; // 12 MHz crystal / 12 clocks

// Main loop at 0x0100: nested DJNZ loops doing ADD, MOVX both ways, ADDC, @Ri stores,
// CJNE and a direct XRL.
const std::vector<uint8_t> kLoop = {
    0x90, 0x10, 0x00, // 0100 MOV DPTR,#1000h
    0x7F, 0x00,       // 0103 MOV R7,#0
    0x7E, 0x00,       // 0105 outer: MOV R6,#0
    0x2E,             // 0107 inner: ADD A,R6
    0xF0,             // 0108 MOVX @DPTR,A
    0xA3,             // 0109 INC DPTR
    0xE0,             // 010A MOVX A,@DPTR
    0x34, 0x03,       // 010B ADDC A,#3
    0x78, 0x40,       // 010D MOV R0,#40h
    0xF6,             // 010F MOV @R0,A
    0xB4, 0x55, 0x00, // 0110 CJNE A,#55h,$+3
    0x62, 0x30,       // 0113 XRL 30h,A
    0xDE, 0xF0,       // 0115 DJNZ R6,inner
    0xDF, 0xEC,       // 0117 DJNZ R7,outer
    0x80, 0xE8,       // 0119 SJMP 0103h
};

struct Figures {
    double mips;
    double realTimeFactor;
};

// Processor time of this process, so that other work on a shared machine weighs less.
double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

Figures measure(sim::Cpu51 &cpu)
{
    const double start = cpuSeconds();
    const uint64_t instructionsBefore = cpu.instructions();
    const uint64_t cyclesBefore = cpu.cycles();
    double seconds = 0;
    do {
        for (int i = 0; i < 1'000'000; ++i)
            cpu.step();
        seconds = cpuSeconds() - start;
    } while (seconds < 1.0);
    double instructions = static_cast<double>(cpu.instructions() - instructionsBefore);
    double cycles = static_cast<double>(cpu.cycles() - cyclesBefore);
    return {instructions / seconds / 1e6, cycles / kClassicMachineCyclesPerSecond / seconds};
}

void load(sim::Cpu51 &cpu)
{
    cpu.setCode(0x0000, 0x02); // LJMP 0100h
    cpu.setCode(0x0001, 0x01);
    cpu.setCode(0x0002, 0x00);
    cpu.setCode(0x000B, 0x32); // timer 0 vector: RETI
    for (size_t i = 0; i < kLoop.size(); ++i)
        cpu.setCode(static_cast<uint16_t>(0x0100 + i), kLoop[i]);
}

void report(const char *what, Figures f)
{
    std::printf("%-44s %8.1f MIPS  %5.2fx the %.0f MIPS goal  %6.1fx a 12 MHz classic part\n", what, f.mips,
                f.mips / kGoalMips, kGoalMips, f.realTimeFactor);
}

} // namespace

int main()
{
    {
        sim::Cpu51 cpu;
        load(cpu);
        report("loop, timers stopped", measure(cpu));
    }
    {
        sim::Cpu51 cpu;
        load(cpu);
        cpu.setDirect(0x89, 0x02); // TMOD: timer 0 mode 2
        cpu.setDirect(0x8C, 0x00); // TH0 reload: overflow every 256 cycles
        cpu.setDirect(0xA8, 0x82); // IE: EA, ET0
        cpu.setDirect(0x88, 0x10); // TCON: TR0
        report("loop, timer 0 running with its interrupt", measure(cpu));
    }
    return 0;
}
