// Source-level run control and views: step/next by C line, stepi/nexti, finish, until,
// advance, bt, list, directory; and the source line shown at each stop.
#include <cstdio>

#include "dbg51/debugger.h"
#include "dbg51/platform.h"
#include "harness/driver_memory.h"
#include "program/debug_info/call_stack.h"
#include "program/debug_info/return_value.h"
#include "program/mcs51/sfr.h"
#include "session/temporary_stops.h"

namespace t51::dbg51 {

using namespace program::debug;
namespace sfr = program::mcs51::sfr;

namespace {
constexpr uint32_t kListLines = 10;
} // namespace

uint32_t Debugger::currentPc() {
    // The refresh hands the program counter to our variable; the items are not read, so
    // `regs` still marks what changed since the user last looked.
    harness_.registers().refresh();
    return harness_.pcVariable() & 0xFFFF;
}

// Also asked by the stepper and the frame reader, which go on without SP: a failed read
// is shown here and answered with false rather than thrown through them.
bool Debugger::readStackPointer(uint8_t &sp) {
    try {
        return readMemory(T51_ADDRESS(T51_CLASS_DIRECT_DATA, sfr::kSp), &sp, 1);
    } catch (const session::Error &error) {
        report(error);
        return false;
    }
}

bool Debugger::unwindHere(std::vector<Frame> &frames) {
    const uint32_t pc = currentPc();
    uint8_t sp = 0;
    if (!readStackPointer(sp)) return false;
    std::vector<uint8_t> idata(static_cast<size_t>(sp) + 1);
    if (!readMemory(T51_ADDRESS(T51_CLASS_INDIRECT_DATA, 0), idata.data(), static_cast<uint32_t>(idata.size())))
        return false;
    frames = unwindStack(
        source_.info(), pc, sp, idata, [this](uint32_t a, uint8_t *b, uint32_t n) { return readCode(a, b, n); },
        kMaxFrames, [this](const std::string &file, uint32_t line) { return source_.sourceLine(file, line); });
    return true;
}

bool Debugger::readCode(uint32_t address, uint8_t *bytes, uint32_t count) {
    if (address + count > 0x10000) return false;
    T51AccessAddress where{T51_ADDRESS(T51_CLASS_CODE, address), 0};
    return harness_.driver().memAcc(T51_MEM_READ, bytes, &where, count) == T51_DONE;
}

bool Debugger::resolveCodeLocations(const std::string &text, std::vector<uint32_t> &addresses, std::string &described) {
    std::string error;
    // Only a bare line number needs to know where the target is (its file).
    const bool bareLine = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    switch (source_.resolve(text, bareLine && source_.hasLines() ? currentPc() : 0, addresses, described, error)) {
    case SourceSession::Resolved::Found:
        for (uint32_t &a : addresses) a = T51_ADDRESS(T51_CLASS_CODE, a);
        return true;
    case SourceSession::Resolved::Failed: throw session::notFound(error);
    case SourceSession::Resolved::NotSource: break;
    }
    uint32_t address = 0;
    if (!parseCodeLocation(text, address)) return false;
    addresses = {address};
    described = formatLocation(address);
    return true;
}

uint32_t Debugger::pc() { return currentPc(); }

std::optional<uint8_t> Debugger::stackPointer() {
    uint8_t sp = 0;
    if (!readStackPointer(sp)) return std::nullopt;
    return sp;
}

bool Debugger::readCode(uint32_t address, std::span<uint8_t> bytes) {
    return readCode(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool Debugger::breakpointAt(uint32_t pc) {
    return harness_.breakpoints().enabledAt(T51_ADDRESS(T51_CLASS_CODE, pc)) != 0;
}

// One instruction on this thread (a single step is short, and a message the driver sends
// meanwhile is handled at once); a run to an address on the worker, Ctrl-C stopping it.
session::Stop Debugger::run(session::RunKind kind, uint32_t until) {
    using session::StopReason;
    const host::DriverExports &driver = harness_.driver();
    bool interrupted = false;
    if (kind == session::RunKind::Step) {
        driver.goStep(T51_GO_STEP, 1, nullptr);
        harness_.pump(0);
        interrupted = takeInterrupt() || runLimitPassed();
    } else {
        uint32_t address = T51_ADDRESS(T51_CLASS_CODE, until);
        session::RunWatch watch;
        watch.boardAlive = boardAlive_;
        watch.stopWanted = [this] { return takeInterrupt() || runLimitPassed(); };
        const session::RunEnd end =
            session::watchedRun(harness_, [&] { driver.goStep(T51_GO_UNTIL, 0, &address); }, watch);
        if (session::linkLost(end)) {
            runError_ = session::runEndText(end, deviceLabel_);
            return {0, StopReason::LinkLost};
        }
        interrupted = end == session::RunEnd::StopAsked;
    }
    if (harness_.linkLost()) {
        runError_ = session::runEndText(session::RunEnd::DriverStopped, deviceLabel_);
        return {0, StopReason::LinkLost};
    }
    // Kept for the commands that step more than once: the stepper says whether this step
    // reached its end anyway, and no further step starts.
    if (interrupted) stopAsked_ = true;
    return {harness_.pcVariable() & 0xFFFF, interrupted ? StopReason::Interrupted : StopReason::Done};
}

std::optional<session::Stop> Debugger::runToAny(std::span<const uint32_t> stops) {
    return session::runToAnyOf(harness_.breakpoints(), stops,
                               [this](uint32_t until) { return run(session::RunKind::GoUntil, until); });
}

session::Stop Debugger::step(session::StepMode mode, std::optional<session::ReturnPoint> caller) {
    return session::Stepper(*this, &source_.info()).step(mode, caller);
}

bool Debugger::reportStepStop(const session::Stop &stop, const std::string &done, const std::string &onTheWay) {
    using session::StopReason;
    switch (stop.reason) {
    case StopReason::Done: reportStop(done); return true;
    case StopReason::Breakpoint: reportStop(onTheWay); return true;
    case StopReason::Interrupted:
        if (runLimitHit_) {
            reportStop("stopped after " + std::to_string(runLimitMs_) + " ms");
            return failIfRunLimitPassed();
        }
        reportStop("stopped by Ctrl-C");
        return true;
    case StopReason::LinkLost: throw session::linkLostError(runError_);
    case StopReason::Unreadable: return false; // the failed read said why
    case StopReason::LineLoops: reportStop("the line loops on itself"); return true;
    case StopReason::LineLimit: {
        const auto place = source_.info().placeAt(stop.pc);
        reportStop("still on line " + std::to_string(place ? place->line : 0) + " after " +
                   std::to_string(session::kMaxInstructionsPerLine) + " instructions");
        return true;
    }
    case StopReason::NotReturned: throw session::refused("the call did not return to its caller's frame");
    case StopReason::NoCaller: throw session::refused("finish: no caller found on the stack (the outermost frame)");
    }
    return false;
}

void Debugger::reportStop(const std::string &why) {
    const uint32_t pc = harness_.pcVariable();
    const int id = harness_.breakpoints().enabledAt(pc);
    console_.result("stopped at " + describe(pc) + ": " + (id ? "breakpoint #" + std::to_string(id) : why));
    showSourceStop(pc);
    refreshPeripheralWindows();
}

void Debugger::showSourceStop(uint32_t pc) {
    const auto place = source_.info().placeAt(pc & 0xFFFF);
    if (place) {
        console_.result(source_.placeText(pc));
        if (const auto text = source_.sourceLine(place->file, place->line))
            console_.result(std::to_string(place->line) + "\t" + *text);
        source_.listFile = place->file;
        source_.listNext = place->line > 5 ? place->line - 5 : 1;
    }
    showDisplays();
}

// Instruction steps; "over" runs a call to its return.
bool Debugger::stepInstructions(StepKind kind, uint32_t count) {
    clearInterrupt();
    stopAsked_ = false;
    for (uint32_t i = 0; i < count; ++i) {
        const session::Stop stop =
            step(kind == StepKind::Over ? session::StepMode::InstructionOver : session::StepMode::Instruction);
        if (stop.reason != session::StopReason::Done) return reportStepStop(stop, {}, "stopped in the call");
        if (stopAsked_ && i + 1 < count) return reportStepStop({stop.pc, session::StopReason::Interrupted}, {}, {});
    }
    reportStop(count == 1 ? "1 step" : std::to_string(count) + " steps");
    return true;
}

// One C line at a time, `count` times; by instruction where there is no line.
bool Debugger::stepLines(StepKind kind, uint32_t count) {
    clearInterrupt();
    stopAsked_ = false;
    for (uint32_t n = 0; n < count; ++n) {
        if (!source_.info().placeAt(currentPc())) break;
        const session::Stop stop =
            step(kind == StepKind::Over ? session::StepMode::LineOver : session::StepMode::LineInto);
        if (stop.reason != session::StopReason::Done) return reportStepStop(stop, {}, "stopped in the call");
        if (breakpointAt(stop.pc)) break;
        if (stopAsked_ && n + 1 < count) return reportStepStop({stop.pc, session::StopReason::Interrupted}, {}, {});
    }
    reportStop(kind == StepKind::Over ? "next" : "step");
    return true;
}

bool Debugger::cmdFinish(const std::vector<std::string> &given, const std::string &) {
    std::vector<std::string> words = given;
    uint32_t limitMs = 0;
    if (!takeTimeLimit(words, limitMs)) return false;
    if (words.size() != 1) return usage(*findCommand("finish"));
    startRunLimit(limitMs);
    std::vector<Frame> frames;
    if (!unwindHere(frames)) return false;
    if (frames.size() < 2) throw session::refused("finish: no caller found on the stack (the outermost frame)");
    const Frame &caller = frames[1];
    const std::string name = frames[0].function ? frames[0].function->name : "the current function";
    console_.note("run till exit from " + name + " ()");
    clearInterrupt();
    const session::Stop stop = step(session::StepMode::Out, session::ReturnPoint{caller.pc, caller.stackAfterReturn});
    if (!reportStepStop(stop, "returned from " + name, "stopped before the function returned")) return false;
    if (stop.reason == session::StopReason::Done && frames[0].function) showReturnedValue(*frames[0].function);
    return true;
}

// What the function that just returned gave back, where SDCC's convention leaves it.
void Debugger::showReturnedValue(const Function &function) {
    host::DriverMemory bytes(harness_.driver());
    host::VariableMemory memory(bytes, symbols_);
    Value value;
    std::string error;
    if (returnedValue(source_.info(), function, memory, value, error)) {
        Evaluator evaluator(source_.info(), memory, currentPc());
        console_.result("Value returned is " + evaluator.format(value, Format::Natural));
    } else if (!error.empty()) {
        console_.note("no returned value shown: " + error);
    }
}

// until LOCATION / advance LOCATION: run there (or to a breakpoint). until alone: next,
// but not back into a loop: run until a line later than this one in the same frame.
bool Debugger::cmdUntil(const std::vector<std::string> &given, const std::string &) {
    std::vector<std::string> words = given;
    uint32_t limitMs = 0;
    if (!takeTimeLimit(words, limitMs)) return false;
    if (words.size() > 2 || (words[0] == "advance" && words.size() != 2)) return usage(*findCommand(words[0]));
    startRunLimit(limitMs);
    std::vector<uint32_t> addresses;
    if (words.size() == 2) {
        std::string described;
        if (!resolveCodeLocations(words[1], addresses, described)) return false;
        uint32_t address = addresses.front();
        return runTarget(T51_GO_UNTIL, 0, &address, limitMs);
    }
    const auto start = source_.info().placeAt(currentPc());
    if (!start) return stepInstructions(StepKind::Over, 1);
    for (int guard = 0; guard < 1000; ++guard) {
        if (!stepLines(StepKind::Over, 1)) return false;
        // The line it stopped at is shown; a stop asked meanwhile ends the command there.
        const bool asked = stopAsked_;
        const auto now = source_.info().placeAt(currentPc());
        if (!now || now->function != start->function || now->line > start->line) return true;
        if (harness_.breakpoints().enabledAt(harness_.pcVariable())) return true;
        if (asked) return failIfRunLimitPassed();
    }
    return true;
}

bool Debugger::cmdBacktrace(const std::vector<std::string> &words, const std::string &) {
    if (words.size() != 1) return usage(*findCommand("bt"));
    std::vector<Frame> frames;
    if (!unwindHere(frames)) return false;
    for (size_t i = 0; i < frames.size(); ++i) {
        const Frame &f = frames[i];
        char head[48];
        std::snprintf(head, sizeof head, "#%-2zu C:0x%04X in ", i, f.pc);
        std::string text = head + (f.function ? f.function->name : "??") + " (";
        if (f.function != nullptr) text += frameArguments(f);
        text += ")";
        if (const auto place = source_.info().placeAt(f.linePc())) text += " at " + place->file + ":" + std::to_string(place->line);
        if (f.guessed) text += " (guessed: found by its return address alone)";
        console_.result(text);
    }
    return true;
}

bool Debugger::cmdList(const std::vector<std::string> &words, const std::string &) {
    if (words.size() > 2) return usage(*findCommand("list"));
    if (!source_.hasLines()) throw session::refused("no debug information: load a program built with sdcc --debug");
    std::string file = source_.listFile;
    uint32_t first = source_.listNext;
    if (words.size() == 2) {
        // The line asked for, whether it has code or not: lines before a file's first
        // statement can be listed too. A bare LINE is in the file listed last, else the
        // file where the target is.
        std::string current = file, error;
        const bool bareLine = words[1].find_first_not_of("0123456789") == std::string::npos;
        if (current.empty() && bareLine)
            if (const auto place = source_.info().placeAt(currentPc())) current = place->file;
        uint32_t line = 0;
        if (source_.sourcePlace(words[1], current, file, line, error) != SourceSession::Resolved::Found)
            throw session::argumentError(error.empty() ? "list needs FILE:LINE, LINE or FUNCTION" : error);
        first = line > 5 ? line - 5 : 1;
    } else if (file.empty()) {
        const auto place = source_.info().placeAt(currentPc());
        if (!place) throw session::notFound("no current source file: list FILE:LINE or FUNCTION");
        file = place->file;
        first = place->line > 5 ? place->line - 5 : 1;
    }
    std::vector<std::string> lines;
    std::string error;
    if (!source_.sourceLines(file, first, first + kListLines - 1, lines, error)) throw session::notFound(error);
    for (const std::string &l : lines) console_.result(l);
    source_.listFile = file;
    source_.listNext = first + kListLines;
    return true;
}

bool Debugger::cmdDirectory(const std::vector<std::string> &words, const std::string &line) {
    if (words.size() < 2) return usage(*findCommand("directory"));
    const std::string dir = restAfterWords(line, 1);
    source_.addDirectory(dir);
    console_.note("source directories: " + dir + " added");
    return true;
}

} // namespace t51::dbg51
