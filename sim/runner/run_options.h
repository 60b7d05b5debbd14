// What `sim51 --run` is asked to do: the program, its limits, where its serial port and
// its prints go, the trace and the figures at the end.
#pragma once

#include "sim/runner/simulator_interface.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class UartTarget : uint8_t { None, Stdout, File, Pty };

// Which accesses to a marked external data address end the run (bits).
enum class MarkerAccess : uint8_t { Read = 1, Write = 2, Both = 3 };

// Ends of a run besides the program's own, each with its exit status.
struct StopConditions {
    // External data addresses the program reads or writes: status 0. Every --stop-on adds
    // to the address's accesses; each address is one mapped device in the core.
    std::map<uint16_t, MarkerAccess> xram;
    bool selfJump = false; // a jump to itself that no interrupt can leave: status 3
};
// The core's device slots, less one for the simulator interface.
inline constexpr size_t kMaxXramMarkers = Cpu51::kExternalDevices - 1;
inline constexpr int kStatusMarker = 0;
inline constexpr int kStatusSelfJump = 3;

struct RunOptions {
    std::string program;           // Intel HEX file
    uint64_t maxInstructions = 0;  // 0: no limit
    uint64_t maxCycles = 0;        // machine cycles; 0: no limit
    double timeoutSeconds = 0;     // host time; 0: no limit
    UartTarget uart = UartTarget::None;
    std::string uartFile;          // UartTarget::File
    std::string uartInput;         // file the program receives ("-": standard input)
    std::string uartLink;          // UartTarget::Pty: a symlink to the slave side
    std::optional<DevicePlace> simif;
    bool trace = false;
    size_t traceLast = 0;          // keep only the last N instructions, printed at the end
    bool stats = false;
    uint32_t clockHz = Cpu51::kDefaultClockHz;
    ChipModel chip = ChipModel::Board;
    uint8_t codeFill = Cpu51::kErasedCode; // code memory at power-on, before the program
    StopConditions stopOn;
    uint32_t codeRamFrom = 0x10000; // --code-ram: program RAM read as code, written by MOVX
    bool realTime = false;          // --real-time: simulated time kept to host time
    std::string coverage;           // --coverage: lcov tracefile by C line (needs the .cdb)
    std::string profile;            // --profile: callgrind profile by C line and function
};

// Exit statuses of a run besides the program's own.
inline constexpr int kStatusLimit = 124;   // like timeout(1)
inline constexpr int kStatusBadFile = 1;
inline constexpr int kStatusUsage = 2;

// Reads the options of a run (args without the program name). Returns an empty string, or
// what is wrong.
std::string parseRunOptions(const std::vector<std::string> &args, RunOptions &options);

// "11059200", "11.0592M", "24000k": hertz; 0 when it does not parse or is out of range.
uint32_t parseClock(const std::string &text);

// "xram-read:0xFFFF", "xram-write:ADDR" or "self-jump" added to stops; false if it does not parse.
bool parseStopCondition(const std::string &text, StopConditions &stops);

extern const char kRunUsage[];

// The --cpu line and one line per chip, for both modes' usage.
std::string chipUsage();

} // namespace sim
