#include "program/debug_info/stack_depth.h"

#include <deque>
#include <map>

#include "program/mcs51/opcodes.h"
#include "program/mcs51/sfr.h"

namespace t51::program::debug {
namespace {

using mcs51::Mnemonic;
using mcs51::Operand;

// What the walk knows on the way into an instruction.
struct Point {
    int depth = 0;
    bool known = true; // false: SP was moved in a way the walk does not follow
    // Where a `mov dir,sp` saved SP (SDCC's `mov _bp,sp`) and how deep the stack was then,
    // so that `mov sp,_bp` restores a known depth.
    std::optional<uint8_t> savedIn;
    int savedDepth = 0;
    // A holds SP plus this (`mov a,sp; add a,#n` before `mov sp,a`).
    std::optional<int> aHoldsSpPlus;

    bool operator==(const Point &) const = default;
};

// The direct address an instruction stores into, if any.
std::optional<uint8_t> directDestination(const Decoded &d) {
    const mcs51::OpcodeInfo &info = mcs51::kOpcodes[d.bytes[0]];
    if (d.bytes[0] == mcs51::op::kMovDirectDirect) return d.bytes[2]; // source byte first
    const Mnemonic m = info.mnemonic;
    if (info.operands[0] == Operand::Direct && m != Mnemonic::Push && m != Mnemonic::Cjne) return d.bytes[1];
    if (m == Mnemonic::Xch && info.operands[1] == Operand::Direct) return d.bytes[1];
    return std::nullopt;
}

Point after(const Decoded &d, Point p) {
    const mcs51::OpcodeInfo &info = mcs51::kOpcodes[d.bytes[0]];
    const Mnemonic m = info.mnemonic;
    const std::optional<int> aBefore = p.aHoldsSpPlus;
    p.aHoldsSpPlus.reset();
    if (!p.known) return p;
    if (m == Mnemonic::Push) return ++p.depth, p;
    if (m == Mnemonic::Pop && d.bytes[1] != mcs51::sfr::kSp) return --p.depth, p;
    if (d.bytes[0] == mcs51::op::kMovDirectDirect && d.bytes[1] == mcs51::sfr::kSp) {
        p.savedIn = d.bytes[2];
        p.savedDepth = p.depth;
        return p;
    }
    if (m == Mnemonic::Mov && info.operands[0] == Operand::A && info.operands[1] == Operand::Direct &&
        d.bytes[1] == mcs51::sfr::kSp) {
        p.aHoldsSpPlus = 0;
        return p;
    }
    if (m == Mnemonic::Add && info.operands[0] == Operand::A && info.operands[1] == Operand::Immediate && aBefore) {
        p.aHoldsSpPlus = *aBefore + static_cast<int8_t>(d.bytes[1]);
        return p;
    }
    const std::optional<uint8_t> stored = directDestination(d);
    if (stored && p.savedIn == *stored) p.savedIn.reset(); // the saved copy is gone
    if (stored != mcs51::sfr::kSp) return p;
    // Stores into SP itself.
    if (m == Mnemonic::Inc) return ++p.depth, p;
    if (m == Mnemonic::Dec) return --p.depth, p;
    if (d.bytes[0] == mcs51::op::kMovDirectDirect && p.savedIn == d.bytes[1]) return p.depth = p.savedDepth, p;
    if (m == Mnemonic::Mov && info.operands[1] == Operand::A && aBefore) return p.depth += *aBefore, p;
    p.known = false;
    return p;
}

} // namespace

std::optional<int> stackDepthAt(const Function &f, const CodeReader &code, uint32_t pc) {
    using mcs51::Flow;
    Layout layout;
    if (!layOut(f, code, layout)) return std::nullopt;
    pc &= 0xFFFF;
    if (!layout.at.count(pc)) return std::nullopt;
    std::map<uint32_t, Point> in;
    std::map<uint32_t, bool> disagree;
    std::deque<uint32_t> work;
    const uint32_t entry = *f.entry & 0xFFFF;
    in[entry] = Point{};
    work.push_back(entry);
    auto flowTo = [&](uint32_t to, const Point &p) {
        if (!layout.at.count(to) || disagree[to]) return;
        auto [it, fresh] = in.try_emplace(to, p);
        if (fresh) return work.push_back(to);
        if (it->second == p) return;
        // Two ways in: the depth must agree; what else they know, only where it agrees.
        if (it->second.depth != p.depth || it->second.known != p.known) {
            disagree[to] = true;
            return;
        }
        Point merged = it->second;
        if (merged.savedIn != p.savedIn || merged.savedDepth != p.savedDepth) merged.savedIn.reset();
        if (merged.aHoldsSpPlus != p.aHoldsSpPlus) merged.aHoldsSpPlus.reset();
        if (merged == it->second) return;
        it->second = merged;
        work.push_back(to);
    };
    while (!work.empty()) {
        const uint32_t at = work.front();
        work.pop_front();
        if (disagree[at]) continue;
        const Decoded &d = layout.at.at(at);
        const Point out = after(d, in.at(at));
        if (d.flow == Flow::Return) continue;
        // A call's callee gives back the stack as it found it.
        if (d.flow != Flow::Jump) flowTo(at + d.length, out);
        if ((d.flow == Flow::Jump || d.flow == Flow::Branch) && d.target) flowTo(*d.target, out);
    }
    if (disagree[pc]) return std::nullopt;
    const auto it = in.find(pc);
    if (it == in.end() || !it->second.known) return std::nullopt;
    return it->second.depth;
}

} // namespace t51::program::debug
