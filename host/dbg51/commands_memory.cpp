// Registers and memory: regs, set, mem read, mem write.
#include <cctype>
#include <cstdio>

#include "dbg51/debugger.h"
#include "harness/driver_memory.h"

namespace t51::dbg51 {

bool Debugger::readMemory(uint32_t hostAddress, uint8_t *buffer, uint32_t length) {
    T51AccessAddress address{hostAddress, 0};
    const uint32_t result = harness_.driver().memAcc(T51_MEM_READ, buffer, &address, length);
    if (result != T51_DONE) throw session::targetError(host::memoryFailure(harness_.driver(), result, address, false));
    return true;
}

bool Debugger::cmdRegs(const std::vector<std::string> &words, const std::string &) {
    if (words.size() != 1) return usage(*findCommand("regs"));
    if (!harness_.registers().available()) throw session::notFound("the driver has announced no register view");
    std::string group, line;
    for (const host::RegisterValue &v : harness_.registers().read()) {
        if (v.group != group) {
            if (!line.empty()) console_.result(line);
            group = v.group;
            char head[16];
            std::snprintf(head, sizeof head, "%-5s", (group + ":").c_str());
            line = head;
        }
        line += " " + v.name + "=" + v.text + (v.changed ? "*" : "");
    }
    if (!line.empty()) console_.result(line);
    // The values shown are then the driver's last ones (marked old) or unknown (??).
    if (!harness_.registers().current())
        throw session::targetError("the registers could not be read: " + linkReason(harness_.driver(), "the target did not answer"));
    return true;
}

bool Debugger::cmdSet(const std::vector<std::string> &words, const std::string &line) {
    if (words.size() >= 2 && (words[1] == "var" || words[1] == "variable")) return setVariable(restAfterWords(line, 2));
    if (words.size() != 3) return usage(*findCommand("set"));
    host::RegisterView &view = harness_.registers();
    if (!view.available()) throw session::notFound("the driver has announced no register view");
    const long maximum = view.maximum(words[1]);
    if (maximum < 0) throw session::notFound("unknown register '" + words[1] + "' (R0-R7, A, B, SP, DPTR, PC, PSW, CY, AC, F0, RS, OV, F1, P)");
    uint32_t value = 0;
    if (!parseNumber(words[2], value) || value > static_cast<uint32_t>(maximum)) {
        char limit[24];
        std::snprintf(limit, sizeof limit, "0x%lX", maximum);
        throw session::argumentError("bad value '" + words[2] + "' for " + words[1] + " (0 to " + limit + ")");
    }
    switch (view.set(words[1], value)) {
    case host::RegisterSetOutcome::Done: return true;
    // The driver refuses while the target runs, and fails a write the target did not take.
    case host::RegisterSetOutcome::NotTaken:
        throw session::targetError(words[1] + " was not set: " + linkReason(harness_.driver(), "the target did not acknowledge it"));
    case host::RegisterSetOutcome::NoView: throw session::notFound("the driver has announced no register view");
    case host::RegisterSetOutcome::NoSuchRegister: throw session::notFound("unknown register '" + words[1] + "'");
    }
    return false;
}

bool Debugger::cmdMem(const std::vector<std::string> &words, const std::string &) {
    const Command &help = *findCommand("mem");
    if (words.size() < 3 || (words[1] != "read" && words[1] != "write")) return usage(help);
    Location location;
    std::string error;
    if (!parseLocation(words[2], T51_CLASS_CODE, symbols_, location, error)) throw session::argumentError(error);
    const uint32_t space = spaceSize(location.memoryClass);

    if (words[1] == "read") {
        if (words.size() != 4) return usage(help);
        uint32_t length = 0;
        if (!parseNumber(words[3], length) || length == 0 || length > space)
            throw session::argumentError("bad length '" + words[3] + "' (1 to " + std::to_string(space) + ")");
        if (location.offset + length > space)
            throw session::argumentError("the range runs past the end of its space at " +
                        formatLocation(location.hostAddress() - location.offset + space - 1));
        std::vector<uint8_t> bytes(length);
        if (!readMemory(location.hostAddress(), bytes.data(), length)) return false;
        for (uint32_t row = 0; row < length; row += 16) {
            std::string hex, ascii;
            for (uint32_t i = row; i < row + 16; ++i) {
                char cell[4];
                if (i < length) {
                    std::snprintf(cell, sizeof cell, "%02X ", bytes[i]);
                    ascii += std::isprint(bytes[i]) ? static_cast<char>(bytes[i]) : '.';
                } else {
                    std::snprintf(cell, sizeof cell, "   ");
                }
                hex += cell;
                if (i % 16 == 7) hex += ' ';
            }
            console_.result(formatLocation(location.hostAddress() + row) + "  " + hex + " |" + ascii + "|");
        }
        return true;
    }

    if (words.size() < 4) return usage(help);
    std::vector<uint8_t> bytes;
    for (size_t i = 3; i < words.size(); ++i) {
        uint32_t value = 0;
        if (!parseNumber(words[i], value) || value > 0xFF) throw session::argumentError("bad byte '" + words[i] + "' (0 to 255, or 0x00 to 0xFF)");
        bytes.push_back(static_cast<uint8_t>(value));
    }
    if (location.offset + bytes.size() > space)
        throw session::argumentError("the bytes run past the end of their space at " +
                    formatLocation(location.hostAddress() - location.offset + space - 1));
    T51AccessAddress address{location.hostAddress(), 0};
    const uint32_t result =
        harness_.driver().memAcc(T51_MEM_WRITE, bytes.data(), &address, static_cast<uint32_t>(bytes.size()));
    if (result != T51_DONE) throw session::targetError(host::memoryFailure(harness_.driver(), result, address, true));
    console_.note("wrote " + std::to_string(bytes.size()) + (bytes.size() == 1 ? " byte at " : " bytes at ") +
                  formatLocation(location.hostAddress()));
    return true;
}

} // namespace t51::dbg51
