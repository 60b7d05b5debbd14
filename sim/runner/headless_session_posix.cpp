#include "sim/runner/headless_session.h"

#include "program/intel_hex.h"
#include "sim/runner/byte_sink.h"
#include "sim/runner/headless_run.h"
#include "sim/runner/instruction_trace.h"
#include "sim/runner/simulator_interface.h"
#include "sim/runner/uart_endpoint.h"
#include "sim/transport/pty.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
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

} // namespace

int runHeadless(const RunOptions &options)
{
    auto cpu = std::make_unique<Cpu51>();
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
        uartInput.fd = ::open(options.uartInput.c_str(), O_RDONLY | O_CLOEXEC);
        if (uartInput.fd < 0)
            return fail("cannot read " + options.uartInput + ": " + std::strerror(errno));
        inputFd = uartInput.fd;
    }
    UartEndpoint uart(uartOut, inputFd);
    cpu->setSerialLine(&uart);

    StopRequest stop;
    SimulatorInterface simif(standardOutput, stop);
    if (options.simif)
        cpu->mapDevice(options.simif->space, options.simif->address, &simif);

    std::optional<InstructionTrace> trace;
    if (options.trace)
        trace.emplace(standardError, options.traceLast);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    const RunLimits limits{options.maxInstructions, options.maxCycles, options.timeoutSeconds, options.realTime};
    const RunOutcome outcome = runToEnd(*cpu, limits, stop, trace ? &*trace : nullptr, &g_signal);

    if (outcome.end == RunEnd::ProgramStop)
        cpu->finishTransmission();
    if (trace)
        trace->finish();
    standardOutput.flush();
    if (uartSink)
        uartSink->flush();
    standardError.flush();

    int status = outcome.exitStatus;
    const uint64_t dropped = standardOutput.dropped() + (uartSink ? uartSink->dropped() : 0);
    if (dropped)
        std::fprintf(stderr, "sim51: %" PRIu64 " output bytes could not be written\n", dropped);
    if (uartSink && uartSink->failed() && options.uart == UartTarget::File) {
        std::fprintf(stderr, "sim51: writing %s failed\n", options.uartFile.c_str());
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
