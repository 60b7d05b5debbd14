#include "program/debug_info/frame_registers.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "program/debug_info/frame_access.h"
#include "program/debug_info/register_liveness.h"
#include "program/mcs51/flow.h"
#include "program/mcs51/sfr.h"

namespace t51::program::debug {

namespace {

using mcs51::Flow;

using mcs51::Mnemonic;
using mcs51::Operand;
using mcs51::sfr::kAcc;
using mcs51::sfr::kSp;
namespace op = mcs51::op;

// The direct address an instruction writes, if any (POP is handled on its own): a direct
// destination in the opcode table, and XCH A,dir.
std::optional<uint8_t> writtenDirect(const std::array<uint8_t, 3> &b) {
    const mcs51::OpcodeInfo &info = mcs51::kOpcodes[b[0]];
    if (b[0] == op::kMovDirectDirect) return b[2]; // encoded source first
    if (info.operands[0] == Operand::Direct && info.mnemonic != Mnemonic::Push) return b[1];
    if (info.mnemonic == Mnemonic::Xch && info.operands[1] == Operand::Direct) return b[1];
    return std::nullopt;
}

// The registers the code after a call reads before it writes them: SDCC relies on the
// callee leaving them alone (its own support routines, such as __gptrput, do).
std::array<bool, 8> reliedOn(const CodeReader &code, uint32_t back, int bank) {
    std::array<bool, 8> relied{};
    std::array<bool, 8> decided{};
    uint32_t pc = back;
    for (int n = 0; n < 16; ++n) {
        const auto d = decode(code, pc);
        if (!d) break;
        const RegisterUse use = registerUse(d->bytes, bank);
        for (size_t r = 0; r < 8; ++r) {
            if (decided[r]) continue;
            relied[r] = use.reads[r];
            decided[r] = use.reads[r] || use.writes[r];
        }
        if (d->flow != Flow::None) break;
        pc += d->length;
    }
    return relied;
}

// What the sweep knows at one point: each register's home and the bytes pushed since the
// sweep began (the register whose value each holds, or -1).
struct Model {
    std::array<RegisterHome, 8> home{};
    std::vector<int> stack;
    std::optional<int> aFromSp; // A = SP + n, while SDCC moves the stack pointer through A

    Model() { fresh(); }
    void fresh() {
        home.fill(RegisterHome::Live);
        stack.clear();
        aFromSp.reset();
    }
    void written(int r) {
        home[static_cast<size_t>(r)] = RegisterHome::Live;
        // The copies pushed before hold an older value now.
        std::replace(stack.begin(), stack.end(), r, -1);
    }
    void moveSp(int by) {
        for (; by > 0; --by) stack.push_back(-1);
        for (; by < 0 && !stack.empty(); ++by) stack.pop_back();
        if (by < 0) stack.clear();
    }
};

class Sweep {
public:
    explicit Sweep(int bank) : base_(bank * 8) {}

    std::optional<int> reg(uint8_t direct) const {
        if (direct >= base_ && direct < base_ + 8) return direct - base_;
        return std::nullopt;
    }

    // `kept`: at a call, the registers the callee leaves alone.
    void apply(const Decoded &d, Model &m, const std::array<bool, 8> &kept = {}) const {
        const auto &b = d.bytes;
        const uint8_t opcode = b[0];
        const std::optional<int> aBefore = m.aFromSp;
        m.aFromSp.reset();
        if (d.flow == Flow::Call) {
            for (size_t r = 0; r < 8; ++r)
                if (!kept[r]) m.home[r] = RegisterHome::Lost;
            return;
        }
        if (opcode == op::kPushDirect) {
            const auto r = reg(b[1]);
            m.stack.push_back(r && m.home[static_cast<size_t>(*r)] == RegisterHome::Live ? *r : -1);
            return;
        }
        if (opcode == op::kPopDirect) {
            if (b[1] == kSp) return m.stack.clear();
            if (!m.stack.empty()) m.stack.pop_back();
            if (const auto r = reg(b[1])) m.written(*r);
            return;
        }
        const RegisterUse use = registerUse(b, base_ / 8);
        for (size_t r = 0; r < 8; ++r)
            if (use.writes[r]) m.written(static_cast<int>(r));
        if (opcode == op::kMovADirect && b[1] == kSp) m.aFromSp = 0;
        if (opcode == op::kAddAImmediate && aBefore) m.aFromSp = *aBefore + static_cast<int8_t>(b[1]);
        const std::optional<uint8_t> direct = writtenDirect(b);
        if (!direct) return;
        if (*direct == kSp) {
            if (opcode == op::kIncDirect) m.moveSp(1);
            else if (opcode == op::kDecDirect) m.moveSp(-1);
            else if (opcode == op::kMovDirectA && aBefore) m.moveSp(*aBefore);
            else m.stack.clear();
            return;
        }
        if (*direct == kAcc) m.aFromSp.reset();
        if (const auto r = reg(*direct)) m.written(*r);
    }

private:
    int base_;
};

// Jump and branch targets inside the function: code reached from more than one place.
std::set<uint32_t> joins(const Function &f, const CodeReader &code) {
    std::set<uint32_t> targets;
    if (!f.entry || !f.end) return targets;
    for (uint32_t pc = *f.entry & 0xFFFF; pc <= (*f.end & 0xFFFF);) {
        const auto d = decode(code, pc);
        if (!d) break;
        if ((d->flow == Flow::Jump || d->flow == Flow::Branch) && d->target) targets.insert(*d->target);
        pc += d->length;
    }
    return targets;
}

FrameRegisters allLost() {
    FrameRegisters r;
    r.home.fill(RegisterHome::Lost);
    return r;
}

// Where the registers are after the calls before pc on its line.
FrameRegisters placedRegisters(const DebugInfo &info, const Function *f, uint32_t pc, bool caller, uint8_t top,
                               const CodeReader &code) {
    // Without the caller's code the registers cannot be placed; frame 0 has its own.
    if (f == nullptr || !f->entry) return caller ? allLost() : FrameRegisters{};
    // The sweep starts where a line starts before pc: code there begins a statement, and
    // SDCC keeps a call's pushes, the call and its pops in one.
    uint32_t start = *f->entry & 0xFFFF;
    for (const LineRecord &r : info.lines)
        if ((r.address & 0xFFFF) < pc && (r.address & 0xFFFF) >= start) start = r.address & 0xFFFF;
    if (start >= pc) return caller ? allLost() : FrameRegisters{};
    const std::set<uint32_t> joinPoints = caller ? std::set<uint32_t>{} : joins(*f, code);
    const Sweep sweep(f->registerBank);
    Model m;
    bool lastWasCall = false;
    uint32_t at = start;
    while (at < pc) {
        if (at != start && joinPoints.count(at)) m.fresh();
        const auto d = decode(code, at);
        if (!d) return caller ? allLost() : FrameRegisters{};
        std::array<bool, 8> kept{};
        // A caller's own call is still running: only a routine without debug information
        // (a support routine SDCC knows) is taken to leave the registers it relies on.
        if (d->flow == Flow::Call && (!caller || at + d->length != pc || !info.functionAt(d->target.value_or(0))))
            kept = reliedOn(code, at + d->length, f->registerBank);
        sweep.apply(*d, m, kept);
        lastWasCall = d->flow == Flow::Call;
        // Code after an unconditional jump is reached from elsewhere.
        if (d->flow == Flow::Jump || d->flow == Flow::Return) m.fresh();
        at += d->length;
    }
    if (at != pc || (caller && !lastWasCall)) return caller ? allLost() : FrameRegisters{};

    FrameRegisters out;
    for (size_t r = 0; r < 8; ++r) {
        out.home[r] = m.home[r];
        if (m.home[r] != RegisterHome::Lost) continue;
        const auto pushed = std::find(m.stack.rbegin(), m.stack.rend(), static_cast<int>(r));
        if (pushed == m.stack.rend()) continue;
        const int depth = static_cast<int>(pushed - m.stack.rbegin());
        if (depth > top) continue;
        out.home[r] = RegisterHome::Slot;
        out.slot[r] = static_cast<uint8_t>(top - depth);
    }
    // Frame 0 at a place a jump also reaches: only what holds on both ways is known.
    if (!caller && joinPoints.count(pc))
        for (RegisterHome &h : out.home)
            if (h != RegisterHome::Live) h = RegisterHome::Lost;
    return out;
}

} // namespace

FrameRegisters frameRegisters(const DebugInfo &info, uint32_t pc, bool caller, uint8_t top, const CodeReader &reader,
                              const LineText &lineText) {
    pc &= 0xFFFF;
    const Function *f = info.functionAt(pc);
    const CodeReader code = f != nullptr && f->entry ? cached(*f, reader) : reader;
    FrameRegisters out = placedRegisters(info, f, pc, caller, top, code);
    if (f == nullptr || !f->entry) return out;
    // A caller's registers are what its own code kept around the call; frame 0's live
    // ones hold a variable only while the code still needs them.
    if (!caller) {
        const std::array<bool, 8> needed = registersStillNeeded(info, *f, pc, code);
        const std::array<bool, 8> outside = registersLeftFromOutside(info, *f, pc, code);
        for (size_t r = 0; r < 8; ++r)
            if (out.home[r] == RegisterHome::Live && !needed[r] && outside[r]) out.home[r] = RegisterHome::Dead;
    }
    // Only a register SDCC gives several variables needs an owner.
    std::array<int, 8> homes{};
    for (const Symbol *s : info.localsOf(*f))
        if (s->space == Space::Register)
            for (const std::string &name : s->registers)
                if (const int r = registerIndex(name); r >= 0) ++homes[static_cast<size_t>(r)];
    for (size_t r = 0; r < 8; ++r)
        if (homes[r] > 1 && (out.home[r] == RegisterHome::Live || out.home[r] == RegisterHome::Slot))
            out.owner[r] = registerOwner(info, *f, pc, r, out.home[r] == RegisterHome::Slot, code, lineText);
    return out;
}

} // namespace t51::program::debug
