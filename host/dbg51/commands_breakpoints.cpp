// break LOCATION (and break add) / enable / disable / remove / list.
#include <cstdio>

#include "dbg51/debugger.h"

namespace t51::dbg51 {

// "#3" or "3" names breakpoint 3; anything else (0x.., C:.., a label) is an address.
int Debugger::breakpointId(const std::string &text) {
    const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    const bool plain = !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
    uint32_t value = 0;
    if (plain) {
        if (parseNumber(digits, value))
            for (const host::Breakpoint &b : harness_.breakpoints().list())
                if (static_cast<uint32_t>(b.id) == value) return b.id;
        throw session::notFound("no breakpoint #" + digits);
    }
    uint32_t address = 0;
    if (!parseCodeLocation(text, address)) return 0;
    const int id = harness_.breakpoints().idAt(address);
    if (id == 0) throw session::notFound("no breakpoint at " + formatLocation(address));
    return id;
}

bool Debugger::cmdBreak(const std::vector<std::string> &words, const std::string &line) {
    const Command &help = *findCommand("break");
    if (words.size() < 2) return usage(help);
    const std::string action = words[1];
    host::BreakpointList &list = harness_.breakpoints();

    if (action == "list") {
        if (words.size() != 2) return usage(help);
        const auto breakpoints = list.list();
        if (breakpoints.empty()) console_.result("no breakpoints");
        for (const host::Breakpoint &b : breakpoints) {
            char text[64];
            std::snprintf(text, sizeof text, "#%-3d %-26s %-8s count %u", b.id, describe(b.address).c_str(),
                          b.enabled ? "enabled" : "disabled", b.passCount);
            const std::string place = source_.placeText(b.address);
            console_.result(std::string(text) + (place.empty() ? "" : "  " + place.substr(place.find(" at ") + 4)) +
                            (b.command.empty() ? "" : "  command: " + b.command));
        }
        return true;
    }

    const bool gdbForm = action != "add" && action != "enable" && action != "disable" && action != "remove";
    if (action == "add" || gdbForm) {
        // "break add LOCATION ..." or gdb's "break LOCATION ..."
        const size_t at = gdbForm ? 1 : 2;
        if (words.size() <= at) return usage(help);
        std::vector<uint32_t> addresses;
        std::string described;
        if (!resolveCodeLocations(words[at], addresses, described)) return false;
        uint32_t count = 1;
        std::string command;
        size_t i = at + 1;
        if (i < words.size() && words[i] == "count") {
            if (i + 1 >= words.size() || !parseNumber(words[i + 1], count) || count == 0)
                throw session::argumentError("count needs a number of hits, 1 or more");
            i += 2;
        }
        if (i < words.size() && words[i] == "command") {
            command = restAfterWords(line, i + 1);
            if (command.empty()) throw session::argumentError("command needs the text of a dbg51 command");
            const auto commandWords = splitWords(command);
            const Command *known = findCommand(commandWords[0]);
            if (known == nullptr) throw session::argumentError("unknown command in the breakpoint command: '" + commandWords[0] + "'");
            if (known->runsTarget) throw session::argumentError("'" + commandWords[0] + "' cannot run as a breakpoint command");
            i = words.size();
        }
        if (i != words.size())
            throw session::argumentError("unexpected '" + words[i] + "' (break LOCATION [count N] [command TEXT])");
        // A line whose code starts in several places (a loop's start and its test) gets a
        // breakpoint at each; check the monitor's slots before setting any.
        if (addresses.size() > 1 && list.list().size() + addresses.size() > T51_MONITOR_BREAKPOINTS)
            throw session::targetError("the monitor keeps at most " + std::to_string(T51_MONITOR_BREAKPOINTS) +
                        " breakpoints: " + std::to_string(list.list().size()) + " are set and " + described +
                        " needs " + std::to_string(addresses.size()));
        for (const uint32_t address : addresses) {
            int id = 0;
            switch (list.add(address, count, command, id)) {
            case host::BreakpointOutcome::Done: break;
            case host::BreakpointOutcome::Duplicate:
                throw session::targetError("breakpoint #" + std::to_string(list.idAt(address)) + " is at " + formatLocation(address) +
                            " already");
            case host::BreakpointOutcome::Refused: throw session::refused("the driver refused the breakpoint: it keeps at most 10");
            case host::BreakpointOutcome::DriverInactive: throw session::refused("the driver is not started");
            case host::BreakpointOutcome::NoSuchBreakpoint: throw session::targetError("internal error");
            }
            std::string text = "breakpoint #" + std::to_string(id) + " at " + describe(address);
            const std::string place = source_.placeText(address);
            if (!place.empty()) text += ": " + place.substr(place.find(" at ") + 4);
            if (count != 1) text += ", fires at hit " + std::to_string(count);
            if (!command.empty()) text += ", runs: " + command;
            console_.note(text);
        }
        if (!described.empty() && described.find("has no code") != std::string::npos)
            console_.note("breakpoint at " + described);
        return true;
    }

    if (action == "enable" || action == "disable" || action == "remove") {
        if (words.size() != 3) return usage(help);
        const int id = breakpointId(words[2]);
        if (id == 0) return false;
        const auto outcome = action == "enable"    ? list.enable(id)
                             : action == "disable" ? list.disable(id)
                                                   : list.remove(id);
        if (outcome != host::BreakpointOutcome::Done) throw session::notFound("no breakpoint #" + std::to_string(id));
        console_.note("breakpoint #" + std::to_string(id) + " " +
                      (action == "enable" ? "enabled" : action == "disable" ? "disabled" : "removed"));
        return true;
    }
    return usage(help);
}

} // namespace t51::dbg51
