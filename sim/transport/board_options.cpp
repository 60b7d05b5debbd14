#include "sim/transport/board_options.h"

#include "program/intel_hex.h"

#include <cstdio>

namespace sim {

bool prepareBoard(Cpu51 &cpu, const BoardOptions &options, EngineOptions &engine, std::string &error) {
    cpu.reset();
    cpu.fillCode(options.codeFill);
    if (!options.hexFile.empty()) {
        t51::program::HexImage image;
        t51::program::HexError hexError;
        if (!t51::program::readIntelHexFile(options.hexFile, image, hexError)) {
            error = hexError.message;
            return false;
        }
        for (const auto &range : image.ranges)
            for (size_t i = 0; i < range.bytes.size(); ++i) cpu.setCode(static_cast<uint16_t>(range.start + i), range.bytes[i]);
    }
    if (options.codeAddress + options.code.size() > 0x10000) {
        error = "code bytes run past the 64 KB code space";
        return false;
    }
    for (size_t i = 0; i < options.code.size(); ++i) cpu.setCode(static_cast<uint16_t>(options.codeAddress + i), options.code[i]);

    engine.baud = options.baud;
    engine.latencyMs = options.latencyMs;
    engine.faults = {};
    engine.faults.seed = options.seed;
    engine.faults.ratePercent = options.faultRatePercent;
    if (const std::string why = parseFaultList(options.faults, engine.faults); !why.empty()) {
        error = why;
        return false;
    }
    engine.replyFault = options.replyFault;
    if (options.trace) {
        engine.trace = options.traceSink ? options.traceSink : [](const std::string &line) {
            std::fprintf(stderr, "%s\n", line.c_str());
        };
    }
    return true;
}

} // namespace sim
