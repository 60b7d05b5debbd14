#include "sim/runner/run_options.h"

#include "sim/runner/option_number.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace sim {

const char kRunUsage[] =
    "usage: sim51 --run FILE.ihx [options]   run a program headless, without the monitor\n"
    "  --max-instructions N  stop after N instructions (exit status 124)\n"
    "  --max-cycles N        stop after N machine cycles (exit status 124)\n"
    "  --timeout SECONDS     stop after SECONDS of host time (exit status 124)\n"
    "  --uart stdout|FILE|pty  where serial port 0's output goes (default: nowhere)\n"
    "  --uart-in FILE        bytes the program receives (- for standard input)\n"
    "  --uart-link PATH      with --uart pty: a symlink to the pseudo-terminal\n"
    "  --simif SPACE[ADDR]   the simulator interface at xram[ADDR] or sfr[ADDR]\n"
    "  --clock HZ            oscillator frequency (default 11.0592M)\n"
    "  --fill-code BYTE      code memory before the program is loaded (default 0xFF, erased flash)\n"
    "  --stop-on COND        also end the run at: xram-read:ADDR or xram-write:ADDR (status 0),\n"
    "                        self-jump (status 3); every one counts, up to 15 addresses\n"
    "  --real-time           keep simulated time to host time at the --clock rate\n"
    "  --code-ram ADDR       program RAM from ADDR to 0xFFFF: MOVX reads and writes reach\n"
    "                        code memory (a board with PSEN and RD combined)\n"
    "  --coverage FILE       lcov tracefile of the C lines and branches run (from NAME.cdb)\n"
    "  --profile FILE        cycles and instructions per C line and function, with calls,\n"
    "                        in callgrind's format (from NAME.cdb)\n"
    "  --trace               every instruction on stderr\n"
    "  --trace-last N        keep the last N instructions, print them at the end\n"
    "  --stats               instructions, cycles, simulated and host time on stderr\n";

namespace {

bool parseCount(const std::string &text, uint64_t &value) { return parseOptionNumber(text, UINT64_MAX, value); }

} // namespace

std::string chipUsage()
{
    std::string text = "  --cpu NAME            the chip:\n";
    for (const ChipProfile &chip : chipProfiles()) {
        std::string name = chip.name;
        name.resize(8, ' ');
        text += "                          " + name + chip.description + "\n";
    }
    return text;
}

bool parseStopCondition(const std::string &text, StopConditions &stops)
{
    if (text == "self-jump") {
        stops.selfJump = true;
        return true;
    }
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string kind = text.substr(0, colon);
    uint64_t address = 0;
    if (!parseOptionNumber(std::string_view(text).substr(colon + 1), 0xFFFF, address))
        return false;
    MarkerAccess access;
    if (kind == "xram-read")
        access = MarkerAccess::Read;
    else if (kind == "xram-write")
        access = MarkerAccess::Write;
    else
        return false;
    MarkerAccess &marked = stops.xram.try_emplace(static_cast<uint16_t>(address), access).first->second;
    marked = static_cast<MarkerAccess>(static_cast<unsigned>(marked) | static_cast<unsigned>(access));
    return true;
}

uint32_t parseClock(const std::string &text)
{
    if (text.empty() || text[0] == '-')
        return 0;
    char *end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return 0;
    std::string suffix = end;
    if (suffix == "M" || suffix == "MHz")
        v *= 1e6;
    else if (suffix == "k" || suffix == "kHz")
        v *= 1e3;
    else if (!suffix.empty() && suffix != "Hz")
        return 0;
    if (!(v >= 1 && v <= 1e9))
        return 0;
    return static_cast<uint32_t>(std::llround(v));
}

std::string parseRunOptions(const std::vector<std::string> &args, RunOptions &options)
{
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        const bool hasValue = i + 1 < args.size();
        const std::string value = hasValue ? args[i + 1] : std::string();
        auto needs = [&](const char *what) { return arg + " needs " + what; };
        uint64_t n = 0;
        if (arg == "--run") {
            if (!hasValue) return needs("a HEX file");
            options.program = value;
        } else if (arg == "--max-instructions") {
            if (!hasValue || !parseCount(value, n) || n == 0) return needs("a count above 0");
            options.maxInstructions = n;
        } else if (arg == "--max-cycles") {
            if (!hasValue || !parseCount(value, n) || n == 0) return needs("a count above 0");
            options.maxCycles = n;
        } else if (arg == "--timeout") {
            char *end = nullptr;
            double s = hasValue ? std::strtod(value.c_str(), &end) : 0;
            if (!hasValue || end == value.c_str() || *end != '\0' || !(s > 0) || s > 1e7)
                return needs("seconds above 0");
            options.timeoutSeconds = s;
        } else if (arg == "--uart") {
            if (!hasValue || value.empty()) return needs("stdout, a file or pty");
            if (value == "stdout") {
                options.uart = UartTarget::Stdout;
            } else if (value == "pty") {
                options.uart = UartTarget::Pty;
            } else {
                options.uart = UartTarget::File;
                options.uartFile = value;
            }
        } else if (arg == "--uart-in") {
            if (!hasValue || value.empty()) return needs("a file");
            options.uartInput = value;
        } else if (arg == "--uart-link") {
            if (!hasValue || value.empty()) return needs("a path");
            options.uartLink = value;
        } else if (arg == "--simif") {
            auto place = hasValue ? parseDevicePlace(value) : std::nullopt;
            if (!place) return needs("xram[0x0000-0xFFFF] or sfr[0x80-0xFF]");
            options.simif = place;
        } else if (arg == "--clock") {
            uint32_t hz = hasValue ? parseClock(value) : 0;
            if (!hz) return needs("a frequency, e.g. 11059200, 11.0592M or 24000k");
            options.clockHz = hz;
        } else if (arg == "--cpu") {
            const ChipProfile *chip = hasValue ? findChip(value) : nullptr;
            if (!chip) return needs("a chip: board, 8051 or 8052");
            options.chip = chip->model;
        } else if (arg == "--fill-code") {
            if (!hasValue || !parseOptionNumber(value, 0xFF, n)) return needs("a byte, 0 to 0xFF");
            options.codeFill = static_cast<uint8_t>(n);
        } else if (arg == "--stop-on") {
            if (!hasValue || !parseStopCondition(value, options.stopOn))
                return needs("xram-read:ADDR, xram-write:ADDR or self-jump");
        } else if (arg == "--code-ram") {
            if (!hasValue || !parseOptionNumber(value, 0xFFFF, n)) return needs("an address of 0x0000 to 0xFFFF");
            options.codeRamFrom = static_cast<uint32_t>(n);
        } else if (arg == "--coverage" || arg == "--profile") {
            if (!hasValue || value.empty()) return needs("a file");
            (arg == "--coverage" ? options.coverage : options.profile) = value;
        } else if (arg == "--real-time") {
            options.realTime = true;
            continue;
        } else if (arg == "--trace-last") {
            if (!hasValue || !parseCount(value, n) || n == 0 || n > 10'000'000) return needs("a count of 1 to 10000000");
            options.traceLast = n;
            options.trace = true;
            ++i;
            continue;
        } else if (arg == "--trace") {
            options.trace = true;
            continue;
        } else if (arg == "--stats") {
            options.stats = true;
            continue;
        } else {
            return "unknown option " + arg;
        }
        ++i; // the option's value
    }
    if (options.program.empty()) return "--run needs a HEX file";
    if (!options.uartLink.empty() && options.uart != UartTarget::Pty) return "--uart-link needs --uart pty";
    if (options.simif && options.simif->space == DeviceSpace::External && options.stopOn.xram.count(options.simif->address))
        return "--stop-on cannot watch the simulator interface's address";
    if (options.stopOn.xram.size() > kMaxXramMarkers)
        return "--stop-on watches at most " + std::to_string(kMaxXramMarkers) + " external data addresses";
    if (!options.uartInput.empty() && options.uart == UartTarget::Pty)
        return "--uart-in cannot be used with --uart pty: the program reads the pseudo-terminal";
    return {};
}

} // namespace sim
