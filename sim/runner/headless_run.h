// The loop of a headless run: steps the core until the program asks to stop or a limit
// passes, feeding the trace on the way.
#pragma once

#include "sim/cpu/cpu51.h"
#include "sim/runner/code_profile.h"
#include "sim/runner/instruction_trace.h"
#include "sim/runner/simulator_interface.h"

#include <atomic>
#include <cstdint>

namespace sim {

enum class RunEnd : uint8_t { ProgramStop, XramRead, XramWrite, SelfJump, InstructionLimit, CycleLimit, Timeout, Signal };

struct RunLimits {
    uint64_t maxInstructions = 0; // 0: none
    uint64_t maxCycles = 0;
    double timeoutSeconds = 0;
    bool selfJump = false; // end at an unconditional jump to itself that no interrupt can leave
    bool realTime = false; // simulated time kept to host time (RealTimePacer)
};

struct RunOutcome {
    RunEnd end = RunEnd::ProgramStop;
    int exitStatus = 0;
    double hostSeconds = 0;
};

// signal: set (to the signal number) from a handler to end the run; may be null. trace and
// profile, when given, see every step.
RunOutcome runToEnd(Cpu51 &cpu, const RunLimits &limits, const StopRequest &stop, InstructionTrace *trace,
                    const std::atomic<int> *signal, CodeProfile *profile = nullptr);

// "program exit", "instruction limit", ...: how the run ended, for the figures.
const char *describeEnd(RunEnd end);

// The program came to its end (by the interface or a stop condition), not a limit or signal.
bool endedByProgram(RunEnd end);

// The instruction at pc is SJMP, AJMP or LJMP to pc itself.
bool jumpsToItself(const Cpu51 &cpu, uint16_t pc);

} // namespace sim
