#include "session/line_exits.h"

#include <algorithm>

namespace t51::session {

using program::debug::Decoded;
using program::debug::Layout;
using program::mcs51::Flow;

std::vector<uint32_t> LineExits::all() const {
    std::vector<uint32_t> out = leave;
    out.insert(out.end(), resolve.begin(), resolve.end());
    out.insert(out.end(), enter.begin(), enter.end());
    return out;
}

std::optional<LineExits> lineExits(const program::debug::DebugInfo &info, uint32_t pc, LineCalls calls,
                                   const program::debug::CodeReader &code) {
    pc &= 0xFFFF;
    const auto place = info.placeAt(pc);
    if (!place || place->function == nullptr) return std::nullopt;
    Layout layout;
    if (!program::debug::layOut(*place->function, program::debug::cached(*place->function, code), layout))
        return std::nullopt;
    const auto inLine = [&](uint32_t address) {
        if (!layout.at.count(address)) return false;
        const auto there = info.placeAt(address);
        return there && there->function == place->function && there->line == place->line && there->file == place->file;
    };
    LineExits exits;
    const auto add = [](std::vector<uint32_t> &to, uint32_t address) {
        if (std::find(to.begin(), to.end(), address) == to.end()) to.push_back(address);
    };
    const auto goesTo = [&](uint32_t address) {
        address &= 0xFFFF;
        if (!inLine(address)) add(exits.leave, address);
    };
    for (const auto &[at, d] : layout.at) {
        if (!inLine(at)) continue;
        switch (d.flow) {
        case Flow::None: goesTo(at + d.length); break;
        case Flow::Jump:
            if (d.target) goesTo(*d.target);
            else add(exits.resolve, at); // JMP @A+DPTR
            break;
        case Flow::Branch:
            goesTo(*d.target);
            goesTo(at + d.length);
            break;
        case Flow::Call:
            if (calls == LineCalls::Into && d.target && info.placeAt(*d.target)) add(exits.enter, *d.target);
            else goesTo(at + d.length);
            break;
        case Flow::Return: add(exits.resolve, at); break;
        }
    }
    return exits;
}

} // namespace t51::session
