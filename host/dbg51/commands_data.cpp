// C data on the target: print, ptype, set var, info locals/args, display; and Tab
// completion of commands, symbols, labels and FILE:LINE.
#include <algorithm>
#include <cstdio>

#include "dbg51/debugger.h"
#include "harness/driver_memory.h"
#include "program/debug_info/expression.h"
#include "program/debug_info/frame_access.h"

namespace t51::dbg51 {

using namespace program::debug;

namespace {

bool needsDebugInfo(const SourceSession &source, std::string &error) {
    if (source.loaded() && !source.info().fromMapOnly) return true;
    error = "no debug information: load a program built with sdcc --debug (NAME.cdb beside NAME.hex)";
    return false;
}

} // namespace

// What print shows for `expression` here, or the error it fails with: the one check that
// print and display share, so that display never keeps what print refuses.
std::string Debugger::printedValue(const std::string &expression, bool hex) {
    std::string error;
    if (!needsDebugInfo(source_, error)) throw session::refused(error);
    host::DriverMemory bytes(harness_.driver());
    host::VariableMemory memory(bytes, symbols_);
    FrameAccess target(memory, frameZeroRegisters());
    Evaluator evaluator(source_.info(), target, currentPc());
    Value value;
    if (evaluator.evaluate(expression, value, error)) return evaluator.format(value, hex ? Format::Hex : Format::Natural);
    // gdb's answer for a variable with no value to show: a value, not a failed command.
    const std::string missing = source_.missingValue(expression, currentPc(), target);
    if (missing.empty()) throw session::targetError(error);
    return missing;
}

bool Debugger::cmdPrint(const std::vector<std::string> &words, const std::string &line) {
    if (words.size() < 2) return usage(*findCommand("print"));
    if (!commandSuffix_.empty() && commandSuffix_ != "x") throw session::argumentError("unknown format /" + commandSuffix_ + " (only /x)");
    const std::string expression = restAfterWords(line, 1);
    console_.result(expression + " = " + printedValue(expression, commandSuffix_ == "x"));
    return true;
}

bool Debugger::cmdPtype(const std::vector<std::string> &words, const std::string &line) {
    if (words.size() < 2) return usage(*findCommand("ptype"));
    std::string error;
    if (!needsDebugInfo(source_, error)) throw session::refused(error);
    const std::string expression = restAfterWords(line, 1);
    // An expression's type or a type name, worked out without reading the target.
    host::DriverMemory bytes(harness_.driver());
    host::VariableMemory memory(bytes, symbols_);
    FrameAccess target(memory, frameZeroRegisters());
    Evaluator evaluator(source_.info(), target, currentPc());
    Type type;
    if (!evaluator.typeOf(expression, type, error)) throw session::argumentError(error);
    std::string text = "type = " + typeName(type);
    if (!type.empty() && type.chain.back().kind == TypeKind::Struct)
        if (const Structure *s = source_.info().declaredStructure(type.chain.back().structName)) {
            text = "type = struct " + s->name + " {";
            for (const Member &m : s->members) text += "\n    " + typeName(m.type) + " " + m.name + ";";
            text += "\n}" + typeName(type).substr(std::string("struct " + s->name).size());
            if (!s->noLayout.empty()) text += "\n(" + s->noLayout + ")";
        }
    console_.result(text);
    return true;
}

bool Debugger::setVariable(const std::string &assignment) {
    std::string error;
    if (assignment.empty()) throw session::argumentError("usage: set var LVALUE = VALUE");
    if (!needsDebugInfo(source_, error)) throw session::refused(error);
    host::DriverMemory bytes(harness_.driver());
    host::VariableMemory memory(bytes, symbols_);
    FrameAccess target(memory, frameZeroRegisters());
    Evaluator evaluator(source_.info(), target, currentPc());
    Value written;
    std::string left;
    if (!evaluator.assign(assignment, written, error, &left)) throw session::argumentError(error);
    console_.note(left + " = " + evaluator.format(written, Format::Natural));
    return true;
}

std::string Debugger::frameArguments(const Frame &frame) {
    host::DriverMemory bytes(harness_.driver());
    host::VariableMemory memory(bytes, symbols_);
    FrameAccess target(memory, frame.registers);
    Evaluator evaluator(source_.info(), target, frame.pc);
    std::string text;
    for (const Symbol *s : source_.info().localsOf(*frame.function)) {
        if (!s->isParameter) continue;
        if (!text.empty()) text += ", ";
        text += s->name + "=";
        Value value;
        std::string error;
        // Looked up by name at the frame's program counter: the frame's own symbol, its
        // registers where the frame's code keeps them.
        if (const std::string missing = source_.missingValue(s->name, frame.pc, target); !missing.empty()) {
            text += missing;
            continue;
        }
        if (!evaluator.evaluate(s->name, value, error)) {
            text += "<" + error + ">";
            continue;
        }
        text += evaluator.format(value, Format::Natural);
    }
    return text;
}

FrameRegisters Debugger::frameZeroRegisters() {
    uint8_t sp = 0;
    if (!readStackPointer(sp)) return {};
    const uint32_t pc = currentPc();
    return unwindStack(
               source_.info(), pc, sp, {}, [this](uint32_t a, uint8_t *b, uint32_t n) { return readCode(a, b, n); }, 1,
               [this](const std::string &file, uint32_t line) { return source_.sourceLine(file, line); })
        .front()
        .registers;
}

bool Debugger::cmdInfo(const std::vector<std::string> &words, const std::string &line) {
    if (words.size() < 2) return usage(*findCommand("info"));
    const std::string what = words[1];
    auto is = [&](const char *full, size_t shortest) {
        return what.size() >= shortest && std::string(full).rfind(what, 0) == 0;
    };
    if (is("registers", 1)) return cmdRegs({"regs"}, "regs");
    if (is("breakpoints", 1)) return cmdBreak({"break", "list"}, "break list");
    if (is("display", 1)) return cmdDisplay({"display"}, "display");
    if (is("line", 2) || is("source", 2)) {
        const uint32_t pc = currentPc();
        const std::string place = source_.placeText(pc);
        console_.result(place.empty() ? "no line information at " + formatLocation(T51_ADDRESS(T51_CLASS_CODE, pc))
                                      : place + " (" + formatLocation(T51_ADDRESS(T51_CLASS_CODE, pc)) + ")");
        return true;
    }
    const bool locals = is("locals", 2), args = is("args", 1);
    if (!locals && !args) throw session::argumentError("info what? locals, args, breakpoints, registers, display, line");
    (void)line;
    std::string error;
    if (!needsDebugInfo(source_, error)) throw session::refused(error);
    const uint32_t pc = currentPc();
    const Function *function = source_.info().functionAt(pc);
    if (function == nullptr) throw session::notFound("no function with debug information at " + formatLocation(T51_ADDRESS(T51_CLASS_CODE, pc)));
    host::DriverMemory bytes(harness_.driver());
    host::VariableMemory memory(bytes, symbols_);
    FrameAccess target(memory, frameZeroRegisters());
    Evaluator evaluator(source_.info(), target, pc);
    size_t shown = 0;
    for (const Symbol *s : source_.info().localsOf(*function)) {
        if (s->isParameter != args) continue;
        Value value;
        std::string text = s->name + " = ";
        if (const std::string missing = source_.missingValue(s->name, pc, target); !missing.empty()) text += missing;
        else if (evaluator.evaluate(s->name, value, error)) text += evaluator.format(value, Format::Natural);
        else text += "<" + error + ">";
        console_.result(text);
        ++shown;
    }
    if (shown == 0) console_.result(args ? "no arguments" : "no locals");
    return true;
}

bool Debugger::cmdDisplay(const std::vector<std::string> &words, const std::string &line) {
    if (words.size() == 1) {
        showDisplays();
        return true;
    }
    if (!commandSuffix_.empty() && commandSuffix_ != "x") throw session::argumentError("unknown format /" + commandSuffix_ + " (only /x)");
    const bool hex = commandSuffix_ == "x";
    const std::string expression = restAfterWords(line, 1);
    // Kept only once it shows as print would: a refused expression fails the command.
    const std::string shown = printedValue(expression, hex);
    const Display display{nextDisplayId_++, expression, hex};
    displays_.push_back(display);
    console_.result(std::to_string(display.id) + ": " + display.expression + " = " + shown);
    return true;
}

bool Debugger::cmdUndisplay(const std::vector<std::string> &words, const std::string &) {
    if (words.size() == 1) {
        displays_.clear();
        return true;
    }
    uint32_t id = 0;
    if (words.size() != 2 || !parseNumber(words[1], id)) return usage(*findCommand("undisplay"));
    const auto it = std::find_if(displays_.begin(), displays_.end(), [&](const Display &d) { return d.id == static_cast<int>(id); });
    if (it == displays_.end()) throw session::notFound("no display " + words[1]);
    displays_.erase(it);
    return true;
}

void Debugger::showDisplays() {
    if (displays_.empty()) return;
    host::DriverMemory bytes(harness_.driver());
    host::VariableMemory memory(bytes, symbols_);
    FrameAccess target(memory, frameZeroRegisters());
    Evaluator evaluator(source_.info(), target, harness_.pcVariable() & 0xFFFF);
    for (const Display &d : displays_) {
        Value value;
        std::string error;
        const std::string shown = evaluator.evaluate(d.expression, value, error)
                                      ? evaluator.format(value, d.hex ? Format::Hex : Format::Natural)
                                      : "<" + error + ">";
        console_.result(std::to_string(d.id) + ": " + d.expression + " = " + shown);
    }
}

std::vector<std::string> Debugger::complete(const std::string &line) const {
    const size_t start = line.find_last_of(" \t") == std::string::npos ? 0 : line.find_last_of(" \t") + 1;
    const std::string word = line.substr(start);
    std::vector<std::string> candidates;
    auto offer = [&](const std::string &name) {
        if (name.rfind(word, 0) == 0 && std::find(candidates.begin(), candidates.end(), name) == candidates.end())
            candidates.push_back(name);
    };
    if (start == 0 || splitWords(line.substr(0, start)).empty()) {
        for (const Command &c : commands())
            if (*c.help) offer(c.name);
        return candidates;
    }
    const DebugInfo &info = source_.info();
    for (const std::string &name : info.names()) offer(name);
    for (const auto &[label, address] : symbols_) offer(label);
    // FILE: and then FILE:LINE for the lines that have code
    for (const std::string &file : info.files()) {
        if (word.rfind(file + ":", 0) != 0) {
            offer(file + ":");
        } else {
            std::vector<uint32_t> lines;
            for (const LineRecord &r : info.lines)
                if (r.file == file) lines.push_back(r.line);
            std::sort(lines.begin(), lines.end());
            lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
            for (uint32_t l : lines) offer(file + ":" + std::to_string(l));
        }
    }
    std::sort(candidates.begin(), candidates.end());
    return candidates;
}

} // namespace t51::dbg51
