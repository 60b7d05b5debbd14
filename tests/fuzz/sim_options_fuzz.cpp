// sim51 --run's options on any argument list (one argument a line): they must never crash,
// what they accept must hold together (markers within the core's device slots and never on
// the simulator interface, a clock in range), every marker must read back from its own
// text, and a marker must only watch: a MOVX write and read at each marked address leave
// and see the same bytes as without it, in external RAM or in --code-ram's program RAM.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sim/runner/access_marker.h"
#include "sim/runner/run_options.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

std::vector<std::string> lines(const uint8_t *data, size_t size) {
    std::vector<std::string> args(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            args.emplace_back();
        else
            args.back() += static_cast<char>(data[i]);
    }
    return args;
}

// MOV DPTR,#address ; MOV A,#value ; MOVX @DPTR,A ; CLR A ; MOVX A,@DPTR, placed away from
// the address so that program RAM there cannot overwrite it.
uint8_t writeAndReadBack(sim::Cpu51 &cpu, uint16_t address, uint8_t value) {
    const uint16_t origin = address < 0x8000 ? 0xF000 : 0x0000;
    const uint8_t program[] = {0x90, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0x74, value, 0xF0,
                               0xE4, 0xE0};
    for (uint16_t i = 0; i < sizeof program; ++i) cpu.setCode(static_cast<uint16_t>(origin + i), program[i]);
    cpu.setPc(origin);
    for (int i = 0; i < 5; ++i) cpu.step();
    return cpu.acc();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 4096) return 0;
    sim::RunOptions options;
    if (!sim::parseRunOptions(lines(data, size), options).empty()) return 0;

    check(!options.program.empty());
    check(options.clockHz >= 1 && options.clockHz <= 1'000'000'000);
    check(options.codeRamFrom <= 0x10000);
    check(options.stopOn.xram.size() <= sim::kMaxXramMarkers);
    if (options.simif && options.simif->space == sim::DeviceSpace::External)
        check(!options.stopOn.xram.count(options.simif->address));

    sim::StopConditions again;
    for (const auto &[address, access] : options.stopOn.xram) {
        char text[32];
        if (static_cast<unsigned>(access) & static_cast<unsigned>(sim::MarkerAccess::Read)) {
            std::snprintf(text, sizeof text, "xram-read:0x%04X", address);
            check(sim::parseStopCondition(text, again));
        }
        if (static_cast<unsigned>(access) & static_cast<unsigned>(sim::MarkerAccess::Write)) {
            std::snprintf(text, sizeof text, "xram-write:%u", address);
            check(sim::parseStopCondition(text, again));
        }
    }
    check(again.xram == options.stopOn.xram);

    auto watched = std::make_unique<sim::Cpu51>(options.chip);
    auto plain = std::make_unique<sim::Cpu51>(options.chip);
    sim::StopRequest stop;
    std::vector<std::unique_ptr<sim::AccessMarker>> markers;
    for (auto *cpu : {watched.get(), plain.get()}) {
        cpu->fillCode(options.codeFill);
        cpu->setCodeRamFrom(options.codeRamFrom);
    }
    for (const auto &[address, access] : options.stopOn.xram) {
        markers.push_back(std::make_unique<sim::AccessMarker>(*watched, address, access, sim::kStatusMarker, stop));
        check(watched->mapDevice(sim::DeviceSpace::External, address, markers.back().get()));
    }
    uint8_t value = 0x5A;
    for (const auto &[address, access] : options.stopOn.xram) {
        stop = {};
        value = static_cast<uint8_t>(value * 5 + 1);
        check(writeAndReadBack(*watched, address, value) == writeAndReadBack(*plain, address, value));
        check(watched->movxMemory(address) == value && plain->movxMemory(address) == value);
        check(watched->code(address) == plain->code(address) && watched->external(address) == plain->external(address));
        check(stop.requested);
        check(stop.cause == (static_cast<unsigned>(access) & static_cast<unsigned>(sim::MarkerAccess::Write)
                                 ? sim::StopCause::XramWrite
                                 : sim::StopCause::XramRead));
    }
    return 0;
}
