#include "sim/runner/headless_session.h"

#include "program/debug_info/debug_info.h"
#include "program/intel_hex.h"
#include "sim/runner/access_marker.h"
#include "sim/runner/byte_sink.h"
#include "sim/runner/headless_run.h"
#include "sim/runner/instruction_trace.h"
#include "sim/runner/profile_reports.h"
#include "sim/runner/simulator_interface.h"
#include "sim/runner/uart_endpoint.h"
#include "sim/transport/end_signals.h"
#include "sim/transport/pty.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

std::atomic<int> g_signal{0};

void onSignal(int number) { g_signal = number; }

// A descriptor this run opened and closes.
struct OwnedFd {
    int fd = -1;
    ~OwnedFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

int fail(const std::string &message)
{
    std::fprintf(stderr, "sim51: %s\n", message.c_str());
    return kStatusBadFile;
}

bool loadProgram(Cpu51 &cpu, const std::string &path, std::string &error)
{
    t51::program::HexImage image;
    t51::program::HexError hexError;
    if (!t51::program::readIntelHexFile(path, image, hexError)) {
        error = hexError.message;
        return false;
    }
    for (const t51::program::CodeRange &range : image.ranges)
        for (size_t i = 0; i < range.bytes.size(); ++i)
            cpu.setCode(static_cast<uint16_t>(range.start + i), range.bytes[i]);
    return true;
}

// A report file, opened before the run so that a bad path fails at once.
struct Report {
    std::string path;
    std::ofstream out;
    bool open(const std::string &where, std::string &error)
    {
        path = where;
        out.open(where, std::ios::binary | std::ios::trunc);
        if (!out)
            error = "cannot write " + where + ": " + std::strerror(errno);
        return static_cast<bool>(out);
    }
    bool finish()
    {
        out.close();
        return !out.fail();
    }
};

// Source files as the line records name them: the path beside the program when the file is
// there (SDCC's records carry the bare name), else the name itself.
SourcePath sourcesBeside(const std::string &program)
{
    const std::filesystem::path dir = std::filesystem::absolute(program).parent_path();
    return [dir](const std::string &file) {
        std::error_code ec;
        const std::filesystem::path beside = dir / file;
        return std::filesystem::exists(beside, ec) ? beside.lexically_normal().string() : file;
    };
}

} // namespace

int runHeadless(const RunOptions &options)
{
    // A closed terminal or session (SIGHUP) ends the run as cleanly as SIGTERM: the last
    // buffered output and the figures are written before sim51 exits. Caught before anything
    // is printed, so that a caller that waits for the pseudo-terminal's name may signal.
    catchEndSignals(onSignal);

    auto cpu = std::make_unique<Cpu51>(options.chip);
    cpu->fillCode(options.codeFill);
    cpu->setClockHz(options.clockHz);
    cpu->setCodeRamFrom(options.codeRamFrom);
    std::string error;
    if (!loadProgram(*cpu, options.program, error))
        return fail(error);

    ByteSink standardOutput(STDOUT_FILENO, SinkFlush::AtLineEnd);
    ByteSink standardError(STDERR_FILENO, SinkFlush::WhenFull);

    // Serial port 0: output and input.
    OwnedFd uartFile, uartInput;
    Pty pty;
    std::optional<ByteSink> uartSink;
    ByteSink *uartOut = nullptr;
    int inputFd = -1;
    switch (options.uart) {
    case UartTarget::None:
        break;
    case UartTarget::Stdout:
        uartOut = &standardOutput;
        break;
    case UartTarget::File:
        uartFile.fd = ::open(options.uartFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (uartFile.fd < 0)
            return fail("cannot write " + options.uartFile + ": " + std::strerror(errno));
        uartSink.emplace(uartFile.fd, SinkFlush::WhenFull);
        uartOut = &*uartSink;
        break;
    case UartTarget::Pty:
        if (!pty.open(options.uartLink, error))
            return fail(error);
        std::printf("%s\n", pty.slavePath().c_str());
        std::fflush(stdout);
        uartSink.emplace(pty.master(), SinkFlush::EveryByte);
        uartOut = &*uartSink;
        inputFd = pty.master();
        break;
    }
    if (options.uartInput == "-") {
        inputFd = STDIN_FILENO;
    } else if (!options.uartInput.empty()) {
        // Without O_NONBLOCK opening a FIFO waits for its writer, before any limit runs; the
        // endpoint polls before it reads, so nothing needs a blocking descriptor.
        uartInput.fd = ::open(options.uartInput.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (uartInput.fd < 0)
            return fail("cannot read " + options.uartInput + ": " + std::strerror(errno));
        struct stat st {};
        if (::fstat(uartInput.fd, &st) == 0 && S_ISDIR(st.st_mode))
            return fail("cannot read " + options.uartInput + ": it is a directory");
        inputFd = uartInput.fd;
    }
    UartEndpoint uart(uartOut, inputFd);
    cpu->setSerialLine(&uart);

    StopRequest stop;
    SimulatorInterface simif(standardOutput, stop);
    if (options.simif)
        cpu->mapDevice(options.simif->space, options.simif->address, &simif);
    // Markers: one device per address, answering reads, writes or both.
    std::deque<AccessMarker> markers;
    for (const auto &[address, access] : options.stopOn.xram) {
        markers.emplace_back(*cpu, address, access, kStatusMarker, stop);
        if (!cpu->mapDevice(DeviceSpace::External, address, &markers.back()))
            return fail("too many --stop-on addresses");
    }

    // Coverage and profile by C line: the program's .cdb, read before the run.
    t51::program::debug::DebugInfo debugInfo;
    std::optional<CodeProfile> profile;
    Report coverageReport, profileReport;
    if (!options.coverage.empty() || !options.profile.empty()) {
        std::string source;
        debugInfo = t51::program::debug::loadDebugInfo(options.program, source);
        if (!debugInfo.hasLines())
            return fail("--coverage and --profile need the C line records of the .cdb beside " + options.program +
                        " (SDCC --debug)");
        if (!options.coverage.empty() && !coverageReport.open(options.coverage, error))
            return fail(error);
        if (!options.profile.empty() && !profileReport.open(options.profile, error))
            return fail(error);
        profile.emplace();
        std::vector<std::pair<uint16_t, uint16_t>> ranges;
        for (const t51::program::debug::Function &f : debugInfo.functions)
            if (f.entry && *f.end <= 0xFFFF)
                ranges.emplace_back(static_cast<uint16_t>(*f.entry), static_cast<uint16_t>(*f.end));
        profile->setFunctions(ranges);
    }

    std::optional<InstructionTrace> trace;
    if (options.trace)
        trace.emplace(standardError, options.traceLast, cpu->chip());

    const RunLimits limits{options.maxInstructions, options.maxCycles, options.timeoutSeconds, options.stopOn.selfJump,
                           options.realTime};
    const RunOutcome outcome = runToEnd(*cpu, limits, stop, trace ? &*trace : nullptr, &g_signal, profile ? &*profile : nullptr);

    if (endedByProgram(outcome.end))
        cpu->finishTransmission(); // what the program sent last belongs to its output
    if (trace)
        trace->finish();
    standardOutput.flush();
    if (uartSink)
        uartSink->flush();
    standardError.flush();

    int status = outcome.exitStatus;
    if (profile) {
        profile->finish(*cpu);
        const SourcePath sources = sourcesBeside(options.program);
        if (!options.coverage.empty())
            writeLcov(coverageReport.out, *profile, debugInfo, *cpu, sources);
        if (!options.profile.empty())
            writeCallgrind(profileReport.out, *profile, debugInfo, sources, "sim51 --run " + options.program);
        for (Report *report : {&coverageReport, &profileReport})
            if (!report->path.empty() && !report->finish()) {
                std::fprintf(stderr, "sim51: writing %s failed\n", report->path.c_str());
                if (status == 0)
                    status = kStatusBadFile;
            }
    }
    const uint64_t dropped = standardOutput.dropped() + (uartSink ? uartSink->dropped() : 0);
    if (dropped)
        std::fprintf(stderr, "sim51: %" PRIu64 " output bytes could not be written\n", dropped);
    // Output that could not be written is lost whatever it went to: the run has failed.
    const bool uartFailed = uartSink && uartSink->failed();
    if (uartFailed || standardOutput.failed()) {
        const std::string where = uartFailed ? (options.uart == UartTarget::File ? options.uartFile : pty.slavePath())
                                             : std::string("standard output");
        std::fprintf(stderr, "sim51: writing %s failed\n", where.c_str());
        if (status == 0)
            status = kStatusBadFile;
    }
    if (options.stats) {
        std::fprintf(stderr,
                     "sim51: %s, status %d: %" PRIu64 " instructions, %" PRIu64 " cycles, %.6f s simulated at "
                     "%.4f MHz, %.3f s host, %.1f million instructions per second\n",
                     describeEnd(outcome.end), status, cpu->instructions(), cpu->cycles(), cpu->seconds(),
                     options.clockHz / 1e6, outcome.hostSeconds,
                     outcome.hostSeconds > 0 ? cpu->instructions() / outcome.hostSeconds / 1e6 : 0.0);
    }
    pty.close();
    return status;
}

} // namespace sim
