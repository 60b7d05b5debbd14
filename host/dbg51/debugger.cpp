#include "dbg51/debugger.h"

#include <cstdio>

#include "harness/regular_file.h"
#include "program/map_text.h"

namespace t51::dbg51 {
namespace {
// The driver may hand over a command at every breakpoint hit of a long run; beyond this
// many waiting commands the rest are counted and dropped.
constexpr size_t kMaxQueuedCommands = 256;
} // namespace

Debugger::Debugger(Console &console) : console_(console), target_(*this), harness_(target_.harness()) {}

Debugger::~Debugger() { disconnect(); }

const std::vector<Debugger::Command> &Debugger::commands() {
    static const std::vector<Command> table = {
        {"help", "help", "list the commands", false, &Debugger::cmdHelp},
        {"load", "load FILE", "erase the flash and download an Intel HEX file, then reset", true, &Debugger::cmdLoad},
        {"step", "step [N] [timeout MS]", "N C lines, into calls (by instruction where the program has no line information)",
         true, &Debugger::cmdStep},
        {"next", "next [N] [timeout MS]", "N C lines, over calls (by instruction without line information)", true,
         &Debugger::cmdNext},
        {"stepi", "stepi [N] [timeout MS]", "execute N instructions (default 1)", true, &Debugger::cmdStepi},
        {"nexti", "nexti [N] [timeout MS]", "N instructions, running over calls", true, &Debugger::cmdStepi},
        {"finish", "finish [timeout MS]", "run until the current function returns", true, &Debugger::cmdFinish},
        {"until", "until [LOCATION] [timeout MS]", "run to LOCATION (FILE:LINE, FUNCTION, ADDR), or to a later line than this", true,
         &Debugger::cmdUntil},
        {"advance", "advance LOCATION [timeout MS]", "run to LOCATION or a breakpoint", true, &Debugger::cmdUntil},
        {"go", "go [timeout MS]", "run until a breakpoint fires (Ctrl-C, or MS ms, stops the target)", true,
         &Debugger::cmdGo},
        {"go-until", "go-until ADDR [timeout MS]", "run until the program reaches ADDR or a breakpoint fires", true,
         &Debugger::cmdGoUntil},
        {"break", "break LOCATION [count N] [command TEXT]",
         "set a breakpoint at FILE:LINE, FUNCTION or ADDR; it fires at its N-th hit (also: break add)", false,
         &Debugger::cmdBreak},
        {"break", "break enable|disable|remove ID|ADDR", "change a breakpoint", false, &Debugger::cmdBreak},
        {"break", "break list", "list the breakpoints with their counts", false, &Debugger::cmdBreak},
        {"list", "list [FILE:LINE|FUNCTION]", "show source lines (again: the next ones)", false, &Debugger::cmdList},
        {"directory", "directory DIR", "look for source files in DIR too", false, &Debugger::cmdDirectory},
        {"bt", "bt", "the call stack, with file:line per frame", false, &Debugger::cmdBacktrace},
        {"print", "print[/x] EXPR", "a C expression's value: variables, members, elements, *p, &v, casts", false,
         &Debugger::cmdPrint},
        {"ptype", "ptype EXPR", "the C type of an expression", false, &Debugger::cmdPtype},
        {"display", "display[/x] [EXPR]", "show EXPR at every stop (no EXPR: show them now)", false,
         &Debugger::cmdDisplay},
        {"undisplay", "undisplay [N]", "stop showing display N (no N: all)", false, &Debugger::cmdUndisplay},
        {"info", "info locals|args|line", "where the target stopped (also: info breakpoints|registers|display)", false,
         &Debugger::cmdInfo},
        {"regs", "regs", "show the registers (* marks a changed value)", false, &Debugger::cmdRegs},
        {"set", "set REG VALUE", "set R0-R7, A, B, SP, DPTR, PC, PSW or a PSW field (CY AC F0 RS OV F1 P)", false,
         &Debugger::cmdSet},
        {"set", "set var LVALUE = VALUE", "write a C variable, member or element on the target", false,
         &Debugger::cmdSet},
        {"mem", "mem read ADDR LEN", "hex dump of target memory (ADDR with C: X: D: or I:)", false, &Debugger::cmdMem},
        {"mem", "mem write ADDR BYTES...", "write bytes to target memory", false, &Debugger::cmdMem},
        {"disasm", "disasm [ADDR] [N]", "disassemble N instructions (default 10) from ADDR (default the PC)", false,
         &Debugger::cmdDisasm},
        {"periph", "periph [NAME]", "list the peripheral panels, or show one panel's registers", false,
         &Debugger::cmdPeriph},
        {"periph", "periph show|close [NAME]",
         "an open panel window (Windows): print it as shown, or close it (no NAME: every one)", false,
         &Debugger::cmdPeriph},
        {"setup", "setup [COMn BAUD [hold MS [FILE]]]",
         "the Target Setup dialog: COM port and baud rate, then reconnect (hold: keep it MS ms on screen)", true,
         &Debugger::cmdSetup},
        {"pause", "pause MS [FILE]", "handle window messages for MS ms, or until FILE exists", true,
         &Debugger::cmdPause},
        {"reset", "reset", "set the target's program counter to 0", true, &Debugger::cmdReset},
        {"quit", "quit", "leave dbg51", true, &Debugger::cmdQuit},
        // What the driver asks a host to run after a reset: show where the target is.
        {"U", "U $", "", false, &Debugger::cmdShowPc},
    };
    return table;
}

const Debugger::Command *Debugger::findCommand(const std::string &typed) {
    const std::string name = typed.substr(0, typed.find('/'));
    // gdb's short forms.
    static const std::pair<const char *, const char *> aliases[] = {
        {"b", "break"},   {"br", "break"},  {"c", "go"},       {"cont", "go"},     {"continue", "go"},
        {"n", "next"},    {"s", "step"},    {"si", "stepi"},   {"ni", "nexti"},    {"p", "print"},
        {"i", "info"},    {"l", "list"},    {"where", "bt"},   {"backtrace", "bt"}, {"fin", "finish"},
        {"u", "until"},   {"q", "quit"},    {"h", "help"},     {"disp", "display"}, {"dir", "directory"},
    };
    for (const Command &c : commands())
        if (name == c.name) return &c;
    for (const auto &[alias, full] : aliases)
        if (name == alias) return findCommand(full);
    // A unique prefix of one command's name.
    const Command *found = nullptr;
    for (const Command &c : commands()) {
        if (name.empty() || std::string(c.name).rfind(name, 0) != 0 || !*c.help) continue;
        if (found != nullptr && std::string(found->name) != c.name) return nullptr;
        found = &c;
    }
    return found;
}

bool Debugger::connect(const std::string &driverPath, int comNumber, uint32_t baud, const std::string &deviceLabel,
                       std::string &error) {
    deviceLabel_ = deviceLabel;
    try {
        target_.connect({driverPath, comNumber, baud, deviceLabel},
                        [this](const std::string &question, std::string &answer) { return ask_ && ask_(question, answer); },
                        [this](const std::string &line) { console_.result(line); });
    } catch (const session::Error &failure) {
        error = failure.message; // the start-up reports it with the board's own failures
        return false;
    }
    console_.note("connected to the target on " + deviceLabel + " at " + std::to_string(baud) + " baud");
    return true;
}

void Debugger::disconnect() {
    if (!harness_.started()) return;
    exiting_ = true;
    target_.disconnect();
}

void Debugger::loadSymbols(const std::string &hexPath) {
    std::vector<std::string> notes;
    source_.load(hexPath, notes);
    for (const std::string &note : notes) console_.note(note);
    const std::string map = program::mapFileFor(hexPath);
    std::string text;
    if (map.empty() || host::readRegularFile(map, text) != host::FileKind::Regular) {
        // The labels of the program that was there before name nothing in this one.
        if (!symbols_.empty()) console_.note("no map file beside " + hexPath + ": the earlier labels are dropped");
        symbols_.clear();
        codeSymbols_.clear();
        return;
    }
    program::MapSymbols read = program::readMapText(text);
    symbols_ = std::move(read.all);
    codeSymbols_ = std::move(read.code);
    if (!symbols_.empty()) console_.note(std::to_string(symbols_.size()) + " labels from " + map);
}

bool Debugger::probeTarget() { return harness_.probeMonitor(); }

CommandResult Debugger::execute(const std::string &line) {
    CommandResult result = dispatch(line, Origin::User);
    if (!runDriverCommands() && result == CommandResult::Ok) result = CommandResult::Failed;
    harness_.pump(0);
    return result;
}

CommandResult Debugger::dispatch(const std::string &typed, Origin origin) {
    std::string line = typed;
    if (origin == Origin::User && repeatOnEmptyLine_ && splitWords(line).empty() && !lastRepeatable_.empty())
        line = lastRepeatable_;
    std::vector<std::string> words = splitWords(line);
    if (words.empty() || words[0][0] == '#') return CommandResult::Ok;
    const Command *command = findCommand(words[0]);
    const size_t slash = words[0].find('/');
    commandSuffix_ = slash == std::string::npos ? "" : words[0].substr(slash + 1);
    if (command != nullptr) words[0] = command->name;
    if (origin == Origin::User) {
        const bool repeatable = command != nullptr && (command->handler == &Debugger::cmdStep ||
                                                       command->handler == &Debugger::cmdNext ||
                                                       command->handler == &Debugger::cmdStepi ||
                                                       command->handler == &Debugger::cmdList);
        // list goes on from where it stopped; a step repeats as typed
        lastRepeatable_ = repeatable ? (command->handler == &Debugger::cmdList ? "list" : line) : "";
    }
    // Commands fail by throwing session::Error; here, and only here, the failure is shown.
    try {
        if (command == nullptr) throw session::notFound("unknown command '" + words[0] + "' (type help for the list)");
        if (origin == Origin::Driver && command->runsTarget)
            throw session::refused("'" + words[0] + "' cannot run as a breakpoint command");
        quitRequested_ = false;
        const bool ok = (this->*command->handler)(words, line);
        if (quitRequested_) return CommandResult::Quit;
        return ok ? CommandResult::Ok : CommandResult::Failed;
    } catch (const session::Error &error) {
        report(error);
        return CommandResult::Failed;
    }
}

bool Debugger::runDriverCommands() {
    bool ok = true;
    for (;;) {
        std::string text;
        size_t dropped = 0;
        {
            std::lock_guard<std::mutex> lock(queueMutex_);
            if (driverCommands_.empty()) {
                dropped = droppedCommands_;
                droppedCommands_ = 0;
            } else {
                text = driverCommands_.front();
                driverCommands_.pop_front();
            }
        }
        if (text.empty()) {
            if (dropped) console_.note(std::to_string(dropped) + " more breakpoint commands were dropped");
            return ok;
        }
        const std::string trimmed = restAfterWords(text, 0);
        if (trimmed != "U $") console_.note("breakpoint command: " + trimmed);
        if (dispatch(trimmed, Origin::Driver) == CommandResult::Failed) ok = false;
    }
}

void Debugger::onProgress(const T51ProgressRecord &record) { console_.progress(record); }

void Debugger::onText(const std::string &text, bool) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) console_.note(line);
}

void Debugger::onLinkLost() {
    // The driver posts the notice from each call that finds it closed: one line is enough.
    if (exiting_ || linkLossShown_.exchange(true)) return;
    console_.error("the driver has stopped: the link to the target is closed");
}

void Debugger::onCommand(const std::string &text) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    if (driverCommands_.size() >= kMaxQueuedCommands) {
        ++droppedCommands_;
        return;
    }
    driverCommands_.push_back(text);
}

void Debugger::report(const session::Error &error) { console_.error(error.message); }

bool Debugger::usage(const Command &command) {
    std::string text = "usage:";
    for (const Command &c : commands())
        if (std::string(c.name) == command.name) text += std::string("\n  ") + c.usage;
    throw session::argumentError(text);
}

bool Debugger::cmdHelp(const std::vector<std::string> &, const std::string &) {
    for (const Command &c : commands()) {
        if (!*c.help) continue;
        char line[200];
        std::snprintf(line, sizeof line, "  %-42s %s", c.usage, c.help);
        console_.result(line);
    }
    console_.result("Numbers are decimal, or hex with 0x. ADDR is a number or a label from the map file, with an");
    console_.result("optional class: C: code (the default), X: external data, D: direct data/SFR, I: indirect data.");
    console_.result("LOCATION is FILE:LINE, LINE, a C function or an ADDR. Short forms: b c n s si ni p bt fin i r.");
    return true;
}

bool Debugger::cmdQuit(const std::vector<std::string> &words, const std::string &) {
    if (words.size() != 1) return usage(*findCommand("quit"));
    quitRequested_ = true;
    return true;
}

std::string Debugger::describe(uint32_t codeAddress) const {
    std::string text = formatLocation(T51_ADDRESS(T51_CLASS_CODE, codeAddress & 0xFFFF));
    for (const auto &[name, address] : codeSymbols_)
        if (address == (codeAddress & 0xFFFF)) return text + " (" + name + ")";
    return text;
}

} // namespace t51::dbg51
