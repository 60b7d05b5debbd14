// What a simulated board is made of: its program, its wire and its faults.
#pragma once

#include "sim/cpu/cpu51.h"
#include "sim/monitor/board_engine.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim {

struct BoardOptions {
    ChipModel chip = ChipModel::Board;     // the board's CPU (the caller makes the Cpu51 of it)
    uint8_t codeFill = Cpu51::kErasedCode; // code memory at power-on, before the program
    std::string hexFile;            // Intel HEX program loaded into code memory
    std::vector<uint8_t> code;      // or raw code bytes, placed at codeAddress
    uint16_t codeAddress = 0;
    std::string link;               // symlink to the slave side of the pty
    unsigned baud = 0;              // 0: no pacing
    unsigned latencyMs = 0;         // USB adapter latency timer
    uint32_t seed = 1;
    std::string faults;             // "drop,corrupt,delay,silent=N,status,garbage,late,truncate"
    unsigned faultRatePercent = 10;
    ReplyFaultHook replyFault;      // a test's pick of fault for each reply; empty: none
    bool trace = false;
    std::function<void(const std::string &)> traceSink; // default: standard error
};

// Resets the CPU, fills code memory as at power-on and loads the program. Returns false with error set when the HEX file is
// missing or malformed, or the fault list does not parse.
bool prepareBoard(Cpu51 &cpu, const BoardOptions &options, EngineOptions &engine, std::string &error);

} // namespace sim
