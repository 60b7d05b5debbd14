// sim51: the simulated board. An 8051 core behind the monitor protocol, served on a
// pseudo-terminal (a named pipe on Windows) that the driver opens as its serial port; or,
// with --run, a program run headless with limits and an exit status.
#include "program/mcs51/baud.h"
#include "sim/runner/byte_sink.h"
#include "sim/runner/headless_session.h"
#include "sim/runner/instruction_trace.h"
#include "sim/runner/option_number.h"
#include "sim/runner/run_options.h"
#include "sim/transport/board_options.h"
#include "sim/transport/serve_board.h"
#include "tether51_version.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char kUsage[] =
    "Usage: sim51 [options]\n"
    "  --hex FILE       load an Intel HEX program into code memory\n"
    "  --fill-code BYTE code memory before the program is loaded (default 0xFF, erased flash)\n"
    "  --link PATH      make PATH a symlink to the pseudo-terminal\n"
    "                   (on Windows: serve on the pipe \\\\.\\pipe\\PATH, default a random name)\n"
    "  --baud N         model an N baud 8N1 line in both directions\n"
    "  --latency MS     model a USB adapter latency timer: replies held up to MS ms\n"
    "  --seed N         seed for fault injection (default 1)\n"
    "  --faults LIST    drop,corrupt,delay,silent=N,status,garbage,late,truncate\n"
    "  --fault-rate P   percent of replies that get a fault (default 10)\n"
    "  --trace          every instruction the program runs, to stderr\n"
    "  --trace-frames   every frame in hex with direction and time, to stderr\n"
    "  --quiet          no banner on stderr\n"
    "  --cpu NAME       the chip (see below)\n"
    "  --version        print the version and exit\n"
    "\n";

bool parseNumber(const char *text, unsigned long max, unsigned long &value) {
    uint64_t v = 0;
    if (!sim::parseOptionNumber(text, max, v)) return false;
    value = static_cast<unsigned long>(v);
    return true;
}

int usageError(const std::string &what) {
    std::fprintf(stderr, "sim51: %s\n%s%s%s", what.c_str(), kUsage, sim::kRunUsage, sim::chipUsage().c_str());
    return 2;
}

int runMode(int argc, char **argv) {
    sim::RunOptions options;
    const std::string error = sim::parseRunOptions(std::vector<std::string>(argv + 1, argv + argc), options);
    if (!error.empty()) {
        std::fprintf(stderr, "sim51: %s\n%s%s", error.c_str(), sim::kRunUsage, sim::chipUsage().c_str());
        return sim::kStatusUsage;
    }
    return sim::runHeadless(options);
}

} // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            t51::printVersion("sim51");
            return 0;
        }
        if (std::strcmp(argv[i], "--run") == 0) return runMode(argc, argv);
    }
    sim::BoardOptions options;
    bool quiet = false;
    bool traceInstructions = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char *&out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        const char *v = nullptr;
        unsigned long n = 0;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(sim::kRunUsage, stdout);
            std::fputs(sim::chipUsage().c_str(), stdout);
            return 0;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--trace") {
            traceInstructions = true;
        } else if (arg == "--trace-frames") {
            options.trace = true;
        } else if (arg == "--hex") {
            if (!value(v)) return usageError("--hex needs a file");
            options.hexFile = v;
        } else if (arg == "--cpu") {
            const sim::ChipProfile *chip = value(v) ? sim::findChip(v) : nullptr;
            if (!chip) return usageError("--cpu needs a chip: board, 8051 or 8052");
            options.chip = chip->model;
        } else if (arg == "--fill-code") {
            if (!value(v) || !parseNumber(v, 0xFF, n)) return usageError("--fill-code needs a byte, 0 to 0xFF");
            options.codeFill = static_cast<uint8_t>(n);
        } else if (arg == "--link") {
            if (!value(v)) return usageError("--link needs a path");
            options.link = v;
        } else if (arg == "--baud") {
            uint32_t baud = 0;
            if (!value(v) || !t51::program::mcs51::parseBaudRate(v, baud))
                return usageError("--baud needs a rate of " + t51::program::mcs51::baudRateRange());
            options.baud = baud;
        } else if (arg == "--latency") {
            if (!value(v) || !parseNumber(v, 1000, n)) return usageError("--latency needs 0 to 1000 ms");
            options.latencyMs = static_cast<unsigned>(n);
        } else if (arg == "--seed") {
            if (!value(v) || !parseNumber(v, 0xFFFFFFFFul, n)) return usageError("--seed needs a number");
            options.seed = static_cast<uint32_t>(n);
        } else if (arg == "--faults") {
            if (!value(v)) return usageError("--faults needs a list");
            options.faults = v;
        } else if (arg == "--fault-rate") {
            if (!value(v) || !parseNumber(v, 100, n)) return usageError("--fault-rate needs 0 to 100");
            options.faultRatePercent = static_cast<unsigned>(n);
        } else {
            return usageError("unknown option " + arg);
        }
    }

    auto cpu = std::make_unique<sim::Cpu51>(options.chip);
    sim::EngineOptions engine;
    std::string error;
    if (!sim::prepareBoard(*cpu, options, engine, error)) {
        std::fprintf(stderr, "sim51: %s\n", error.c_str());
        return 1;
    }
    sim::ByteSink traceSink(STDERR_FILENO, sim::SinkFlush::AtLineEnd);
    sim::InstructionTrace instructionTrace(traceSink, 0, cpu->chip());
    if (traceInstructions) {
        engine.instructionTrace = [&instructionTrace](const sim::Cpu51 &cpu, uint16_t pc, uint64_t cycles,
                                                      uint64_t instructions) {
            instructionTrace.record(cpu, pc, cycles, instructions);
        };
    }
    return sim::serveBoard(*cpu, std::move(engine), options, quiet);
}
