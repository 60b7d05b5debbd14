// disasm: the target's code memory as instructions, with the labels of the map file.
#include <algorithm>
#include <cstdio>
#include <map>

#include "dbg51/debugger.h"
#include "program/disasm/disassembler.h"
#include "program/mcs51/sfr.h"

namespace t51::dbg51 {

namespace {
constexpr uint32_t kDefaultCount = 10;
constexpr uint32_t kMaxCount = 1000;
} // namespace

bool Debugger::cmdDisasm(const std::vector<std::string> &words, const std::string &) {
    if (words.size() > 3) return usage(*findCommand("disasm"));
    uint32_t start = harness_.pcVariable() & 0xFFFF;
    if (words.size() >= 2) {
        uint32_t hostAddress = 0;
        if (!parseCodeLocation(words[1], hostAddress)) return false;
        start = hostAddress & 0xFFFF;
    }
    uint32_t count = kDefaultCount;
    if (words.size() == 3 && (!parseNumber(words[2], count) || count == 0 || count > kMaxCount))
        throw session::argumentError("bad count '" + words[2] + "' (1 to " + std::to_string(kMaxCount) + ")");

    // Three bytes per instruction at most; code memory ends at 0xFFFF.
    const uint32_t length = std::min<uint32_t>(count * 3, 0x10000 - start);
    std::vector<uint8_t> code(length);
    if (!readMemory(T51_ADDRESS(T51_CLASS_CODE, start), code.data(), length)) return false;

    std::map<uint32_t, std::string> labels;
    for (const auto &[name, address] : codeSymbols_) labels.emplace(address & 0xFFFF, name);
    const program::disasm::Style style{program::mcs51::sfr::classicName, &labels};
    const uint32_t pc = harness_.pcVariable() & 0xFFFF;

    size_t offset = 0;
    for (uint32_t i = 0; i < count && offset < code.size(); ++i) {
        const uint16_t address = static_cast<uint16_t>(start + offset);
        // The source line of C programs goes here, before the first instruction of each
        // line, once the debug information of the program is read.
        if (auto label = labels.find(address); label != labels.end()) console_.result(label->second + ":");
        const std::span<const uint8_t> rest(code.data() + offset, code.size() - offset);
        const program::disasm::Instruction in = program::disasm::disassemble(address, rest, style);
        if (offset + in.length > code.size()) break; // the read ended inside this instruction
        char head[24];
        std::snprintf(head, sizeof head, "%sC:0x%04X  ", address == pc ? "=>" : "  ", address);
        console_.result(head + program::disasm::hexBytes(in) + "  " + in.text);
        offset += in.length;
    }
    return true;
}

} // namespace t51::dbg51
