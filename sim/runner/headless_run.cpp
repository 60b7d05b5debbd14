#include "sim/runner/headless_run.h"

#include "sim/runner/real_time_pacer.h"
#include "sim/runner/run_options.h"

#include <chrono>

namespace sim {

namespace {

// Steps between looks at the host clock and at signals: cheap against the core's speed,
// a fraction of a millisecond apart.
constexpr unsigned kStepsPerClockCheck = 1u << 16;
// Paced, the core runs at a real chip's speed: look at the host clock about every 0.2 ms of
// simulated time, well inside a byte time. An instruction takes at least one machine cycle
// (12 clocks), so the step count of that time follows from the clock; at a slow clock every
// step is looked at.
constexpr unsigned kMostStepsPerPace = 1u << 8;
unsigned stepsPerPace(uint32_t clockHz)
{
    const uint32_t cyclesIn200us = clockHz / 12 / 5000;
    return cyclesIn200us < 1 ? 1 : cyclesIn200us > kMostStepsPerPace ? kMostStepsPerPace : cyclesIn200us;
}

} // namespace

const char *describeEnd(RunEnd end)
{
    switch (end) {
    case RunEnd::ProgramStop: return "program stop";
    case RunEnd::XramRead: return "xram read stop";
    case RunEnd::XramWrite: return "xram write stop";
    case RunEnd::SelfJump: return "self-jump stop";
    case RunEnd::InstructionLimit: return "instruction limit";
    case RunEnd::CycleLimit: return "cycle limit";
    case RunEnd::Timeout: return "timeout";
    case RunEnd::Signal: return "signal";
    }
    return "?";
}

bool endedByProgram(RunEnd end)
{
    return end == RunEnd::ProgramStop || end == RunEnd::XramRead || end == RunEnd::XramWrite || end == RunEnd::SelfJump;
}

bool jumpsToItself(const Cpu51 &cpu, uint16_t pc)
{
    const uint8_t opcode = cpu.code(pc);
    const uint8_t b1 = cpu.code(static_cast<uint16_t>(pc + 1)), b2 = cpu.code(static_cast<uint16_t>(pc + 2));
    if (opcode == 0x80) // SJMP rel
        return b1 == 0xFE;
    if (opcode == 0x02) // LJMP addr16
        return (b1 << 8 | b2) == pc;
    if ((opcode & 0x1F) == 0x01) // AJMP addr11 within the 2 KB page of the next instruction
        return ((static_cast<uint16_t>(pc + 2) & 0xF800) | (opcode >> 5) << 8 | b1) == pc;
    return false;
}

RunOutcome runToEnd(Cpu51 &cpu, const RunLimits &limits, const StopRequest &stop, InstructionTrace *trace,
                    const std::atomic<int> *signal, CodeProfile *profile)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    const uint64_t maxInstructions = limits.maxInstructions ? limits.maxInstructions : UINT64_MAX;
    const uint64_t maxCycles = limits.maxCycles ? limits.maxCycles : UINT64_MAX;

    RunOutcome outcome;
    RealTimePacer pacer;
    const bool observed = trace || profile; // one test per step whatever watches
    const unsigned stepsPerCheck = limits.realTime ? stepsPerPace(cpu.clockHz()) : kStepsPerClockCheck;
    unsigned untilClockCheck = stepsPerCheck;
    // A signal or the timeout: ends the run, whatever the simulation is doing.
    auto hostEnds = [&] {
        if (signal && signal->load(std::memory_order_relaxed)) {
            outcome.end = RunEnd::Signal;
            outcome.exitStatus = 128 + signal->load();
            return true;
        }
        if (limits.timeoutSeconds > 0 && elapsed() >= limits.timeoutSeconds) {
            outcome.end = RunEnd::Timeout;
            outcome.exitStatus = kStatusLimit;
            return true;
        }
        return false;
    };
    // Waits while the simulation is ahead of the host, in short waits with a look at the
    // host's ends between them; true when one of them came.
    auto paceEnds = [&] {
        for (double lead; (lead = pacer.lead(cpu.seconds())) > 0;) {
            RealTimePacer::wait(lead);
            if (hostEnds())
                return true;
        }
        return false;
    };
    for (;;) {
        const uint16_t pc = cpu.pc();
        if (observed) [[unlikely]] {
            const uint64_t cycles = cpu.cycles(), instructions = cpu.instructions();
            cpu.step();
            if (trace)
                trace->record(cpu, pc, cycles, instructions);
            if (profile)
                profile->record(cpu, pc, cycles, instructions);
        } else {
            cpu.step();
        }
        if (stop.requested) {
            outcome.end = stop.cause == StopCause::XramRead    ? RunEnd::XramRead
                          : stop.cause == StopCause::XramWrite ? RunEnd::XramWrite
                                                               : RunEnd::ProgramStop;
            outcome.exitStatus = stop.exitStatus;
            break;
        }
        if (limits.selfJump && cpu.pc() == pc && !cpu.interruptsEnabled() && jumpsToItself(cpu, pc)) {
            outcome.end = RunEnd::SelfJump;
            outcome.exitStatus = kStatusSelfJump;
            break;
        }
        if (cpu.instructions() >= maxInstructions) {
            outcome.end = RunEnd::InstructionLimit;
            outcome.exitStatus = kStatusLimit;
            break;
        }
        if (cpu.cycles() >= maxCycles) {
            outcome.end = RunEnd::CycleLimit;
            outcome.exitStatus = kStatusLimit;
            break;
        }
        if (--untilClockCheck == 0) {
            untilClockCheck = stepsPerCheck;
            if ((limits.realTime && paceEnds()) || hostEnds())
                break;
        }
    }
    outcome.hostSeconds = elapsed();
    return outcome;
}

} // namespace sim
