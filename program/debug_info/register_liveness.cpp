#include "program/debug_info/register_liveness.h"

#include <set>
#include <vector>

namespace t51::program::debug {

namespace {

using mcs51::Flow;

// More instructions than any function this analysis is worth running on.
constexpr size_t kMaxVisited = 0x2000;

// Whether some way from `pc` reads register `r` before writing it.
bool neededFrom(const DebugInfo &info, const Function &f, uint32_t pc, size_t r, const CodeReader &code) {
    const uint32_t first = *f.entry & 0xFFFF;
    const uint32_t last = f.end ? *f.end & 0xFFFF : first;
    std::vector<uint32_t> pending{pc};
    std::set<uint32_t> seen;
    while (!pending.empty()) {
        const uint32_t at = pending.back();
        pending.pop_back();
        if (!seen.insert(at).second) continue;
        if (at < first || at > last || seen.size() > kMaxVisited) return true;
        const auto d = decode(code, at);
        if (!d) return true;
        if (d->flow == Flow::Return) continue;
        if (d->flow == Flow::Call) {
            if (callsProgramFunction(info, *d)) continue;
            pending.push_back(at + d->length);
            continue;
        }
        const RegisterUse use = registerUse(d->bytes, f.registerBank);
        if (use.reads[r]) return true;
        if (use.writes[r]) continue;
        switch (d->flow) {
        case Flow::Jump:
            if (!d->target) return true; // JMP @A+DPTR: anywhere
            pending.push_back(*d->target);
            break;
        case Flow::Branch:
            if (!d->target) return true;
            pending.push_back(*d->target);
            pending.push_back(at + d->length);
            break;
        default: pending.push_back(at + d->length); break;
        }
    }
    return false;
}

// Whether some way back from `pc` meets a call into the program (or the entry) before an
// instruction that touches register `r`.
bool leftFromOutside(const DebugInfo &info, const Function &f, const Layout &layout, uint32_t pc, size_t r) {
    const uint32_t entry = *f.entry & 0xFFFF;
    std::vector<uint32_t> pending{pc};
    std::set<uint32_t> seen{pc};
    while (!pending.empty()) {
        const uint32_t at = pending.back();
        pending.pop_back();
        if (at == entry) return true;
        const auto before = layout.before.find(at);
        if (before == layout.before.end()) continue; // reached from nowhere in the function
        for (const uint32_t from : before->second) {
            const Decoded &d = layout.at.at(from);
            if (d.flow == Flow::Call) {
                if (callsProgramFunction(info, d)) return true;
            } else {
                // A store may be the variable's own: only what comes from outside counts.
                const RegisterUse use = registerUse(d.bytes, f.registerBank);
                if (use.reads[r] || use.writes[r]) continue;
            }
            if (seen.insert(from).second) pending.push_back(from);
        }
    }
    return false;
}

} // namespace

std::array<bool, 8> registersLeftFromOutside(const DebugInfo &info, const Function &f, uint32_t pc,
                                             const CodeReader &code) {
    std::array<bool, 8> outside{};
    Layout layout;
    pc &= 0xFFFF;
    if (!f.entry || !layOut(f, code, layout) || !layout.at.count(pc)) return outside;
    for (size_t r = 0; r < 8; ++r) outside[r] = leftFromOutside(info, f, layout, pc, r);
    return outside;
}

std::array<bool, 8> registersStillNeeded(const DebugInfo &info, const Function &f, uint32_t pc, const CodeReader &code) {
    std::array<bool, 8> needed;
    needed.fill(true);
    if (!f.entry) return needed;
    for (size_t r = 0; r < 8; ++r) needed[r] = neededFrom(info, f, pc & 0xFFFF, r, code);
    return needed;
}

} // namespace t51::program::debug
