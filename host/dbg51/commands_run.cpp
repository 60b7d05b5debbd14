// Commands that move the target: load, step, go, go-until, reset.
#include <chrono>
#include <cstdio>

#include "dbg51/debugger.h"
#include "dbg51/platform.h"
#include "program/intel_hex.h"
#include "session/stop_cause.h"

namespace t51::dbg51 {
namespace {
constexpr uint32_t kMaxSteps = 1000000;
} // namespace

bool Debugger::parseCodeLocation(const std::string &text, uint32_t &address) {
    Location location;
    std::string error;
    if (!parseLocation(text, T51_CLASS_CODE, symbols_, location, error)) throw session::argumentError(error);
    if (location.memoryClass != T51_CLASS_CODE) throw session::argumentError("'" + text + "' is not a code address");
    address = location.hostAddress();
    return true;
}

bool Debugger::runTarget(uint32_t code, uint32_t count, const uint32_t *stopAddress, uint32_t limitMs) {
    enum class Asked { Nothing, CtrlC, TimeLimit };
    uint32_t until = stopAddress ? *stopAddress : 0;
    const host::DriverExports &driver = harness_.driver();
    clearInterrupt();
    if (code != T51_GO_STEP) console_.note("running (Ctrl-C stops the target)");
    Asked asked = Asked::Nothing;
    startRunLimit(limitMs);
    limitMs = runLimitMs_;
    session::RunWatch watch;
    watch.boardAlive = boardAlive_;
    watch.stopWanted = [&] {
        if (takeInterrupt()) asked = Asked::CtrlC;
        else if (runLimitPassed()) asked = Asked::TimeLimit;
        return asked != Asked::Nothing;
    };
    const session::RunEnd end =
        session::watchedRun(harness_, [&] { driver.goStep(code, count, stopAddress ? &until : nullptr); }, watch);
    if (end == session::RunEnd::NoAnswer && asked != Asked::Nothing)
        throw session::targetError("the target did not answer the stop: its state is unknown");
    if (session::linkLost(end)) throw session::linkLostError(session::runEndText(end, deviceLabel_));
    const uint32_t pc = harness_.pcVariable();
    const int breakpoint = harness_.breakpoints().enabledAt(pc);
    const session::StopCause cause =
        session::stopCause(code == T51_GO_STEP ? session::RunSort::Step : session::RunSort::Run,
                           stopAddress ? std::optional<uint32_t>(until) : std::nullopt, pc, breakpoint != 0,
                           asked != Asked::Nothing);
    std::string text = "stopped at " + describe(pc);
    switch (cause) {
    case session::StopCause::Goal: text += ": reached the stop address"; break;
    case session::StopCause::Breakpoint: text += ": breakpoint #" + std::to_string(breakpoint); break;
    case session::StopCause::Asked:
        text += asked == Asked::CtrlC ? ": stopped by Ctrl-C" : ": stopped after " + std::to_string(limitMs) + " ms";
        break;
    case session::StopCause::Ended:
        if (code == T51_GO_STEP) text += count == 1 ? ": 1 step" : ": " + std::to_string(count) + " steps";
        break;
    }
    console_.result(text);
    showSourceStop(pc);
    refreshPeripheralWindows();
    // A script that set a limit expected the run to end before it; a run that got where it
    // was going did, however late its end was noticed.
    if (cause != session::StopCause::Asked) return true;
    return failIfRunLimitPassed();
}

void Debugger::startRunLimit(uint32_t limitMs) {
    runLimitMs_ = limitMs ? limitMs : defaultRunLimitMs_;
    runLimitHit_ = false;
    runDeadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(runLimitMs_);
}

bool Debugger::runLimitPassed() {
    if (runLimitMs_ != 0 && std::chrono::steady_clock::now() >= runDeadline_) runLimitHit_ = true;
    return runLimitHit_;
}

// After a stop that the time limit asked for: the script expected the run to end before.
bool Debugger::failIfRunLimitPassed() {
    if (!runLimitHit_) return true;
    throw session::targetError("the time limit of " + std::to_string(runLimitMs_) + " ms passed before the run ended");
}

bool Debugger::takeTimeLimit(std::vector<std::string> &words, uint32_t &limitMs) {
    limitMs = 0;
    if (words.size() < 2 || lowerCase(words[words.size() - 2]) != "timeout") return true;
    if (!parseTimeLimit(words, words.size() - 2, limitMs)) return false;
    words.resize(words.size() - 2);
    return true;
}

// "timeout MS" at words[at], if present.
bool Debugger::parseTimeLimit(const std::vector<std::string> &words, size_t at, uint32_t &limitMs) {
    limitMs = 0;
    if (words.size() == at) return true;
    if (words.size() != at + 2 || lowerCase(words[at]) != "timeout") return usage(*findCommand(words[0]));
    if (!parseNumber(words[at + 1], limitMs) || limitMs == 0 || limitMs > kMaxRunLimitMs)
        throw session::argumentError("bad time limit '" + words[at + 1] + "' (1 to " + std::to_string(kMaxRunLimitMs) + " ms)");
    return true;
}

// step/next by C line where the program counter is in code with line information; by
// instruction elsewhere, so that scripts for programs without debug information keep
// their meaning. stepi/nexti always by instruction.
bool Debugger::cmdStep(const std::vector<std::string> &given, const std::string &) {
    std::vector<std::string> words = given;
    uint32_t limitMs = 0;
    if (!takeTimeLimit(words, limitMs)) return false;
    startRunLimit(limitMs);
    uint32_t count = 1;
    if (words.size() > 2) return usage(*findCommand(words[0]));
    if (words.size() == 2 && (!parseNumber(words[1], count) || count == 0 || count > kMaxSteps))
        throw session::argumentError("bad step count '" + words[1] + "' (1 to " + std::to_string(kMaxSteps) + ")");
    const StepKind kind = words[0] == "next" || words[0] == "nexti" ? StepKind::Over : StepKind::Into;
    if (words[0] == "step" || words[0] == "next") {
        if (source_.info().placeAt(currentPc())) return stepLines(kind, count);
        if (kind == StepKind::Into) return runTarget(T51_GO_STEP, count, nullptr, limitMs);
    }
    if (kind == StepKind::Into) return runTarget(T51_GO_STEP, count, nullptr, limitMs);
    return stepInstructions(kind, count);
}

bool Debugger::cmdNext(const std::vector<std::string> &words, const std::string &line) { return cmdStep(words, line); }
bool Debugger::cmdStepi(const std::vector<std::string> &words, const std::string &line) { return cmdStep(words, line); }

bool Debugger::cmdGo(const std::vector<std::string> &words, const std::string &) {
    uint32_t limitMs = 0;
    if (!parseTimeLimit(words, 1, limitMs)) return false;
    return runTarget(T51_GO, 0, nullptr, limitMs);
}

bool Debugger::cmdGoUntil(const std::vector<std::string> &words, const std::string &) {
    if (words.size() < 2) return usage(*findCommand("go-until"));
    uint32_t limitMs = 0;
    if (!parseTimeLimit(words, 2, limitMs)) return false;
    uint32_t address = 0;
    if (!parseCodeLocation(words[1], address)) return false;
    return runTarget(T51_GO_UNTIL, 0, &address, limitMs);
}

// The driver's reset sets the target's program counter to 0 but leaves its own copy of
// the registers alone; writing the PC through AG_RegAcc makes both agree before the
// driver's "U $" asks us to show where the target is.
bool Debugger::cmdReset(const std::vector<std::string> &words, const std::string &) {
    if (words.size() != 1) return usage(*findCommand("reset"));
    target_.reset();
    return true;
}

bool Debugger::cmdShowPc(const std::vector<std::string> &, const std::string &) {
    harness_.registers().refresh(); // hands the program counter to our variable
    console_.note("PC at " + describe(harness_.pcVariable()));
    return true;
}

bool Debugger::cmdLoad(const std::vector<std::string> &words, const std::string &line) {
    if (words.size() < 2) return usage(*findCommand("load"));
    const std::string path = restAfterWords(line, 1);
    switch (host::fileKind(path)) {
    case host::FileKind::Regular: break;
    case host::FileKind::Missing: throw session::notFound("no such file: " + path);
    case host::FileKind::Directory: throw session::notFound(path + " is a directory, not an Intel HEX file");
    case host::FileKind::Device: throw session::notFound(path + " is a device, not an Intel HEX file");
    case host::FileKind::Other: throw session::notFound(path + " is not a regular file");
    }
    program::HexImage image;
    program::HexError hexError;
    if (!program::readIntelHexFile(path, image, hexError)) throw session::argumentError(hexError.message + "; nothing was sent");
    if (image.ranges.empty()) throw session::argumentError(path + " holds no data to download");

    console_.note("downloading " + std::to_string(image.totalBytes()) + " bytes in " +
                  std::to_string(image.ranges.size()) + (image.ranges.size() == 1 ? " range" : " ranges") + " from " +
                  path);
    const uint32_t verified = target_.download(image);
    console_.note("verified " + std::to_string(verified) + " bytes");
    loadSymbols(path);
    return cmdReset({"reset"}, "reset");
}

} // namespace t51::dbg51
