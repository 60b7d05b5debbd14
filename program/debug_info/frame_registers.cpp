#include "program/debug_info/frame_registers.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "program/disasm/opcode_table.h"
#include "program/mcs51/flow.h"

namespace t51::program::debug {

namespace {

using mcs51::Flow;

constexpr uint8_t kSp = 0x81;
constexpr uint8_t kAcc = 0xE0;

struct Decoded {
    std::array<uint8_t, 3> bytes{};
    uint8_t length = 1;
    Flow flow = Flow::None;
    std::optional<uint16_t> target;
};

std::optional<Decoded> decode(const CodeReader &code, uint32_t pc) {
    Decoded d;
    const uint32_t count = std::min<uint32_t>(3, 0x10000 - (pc & 0xFFFF));
    if (!code(pc, d.bytes.data(), count)) return std::nullopt;
    const mcs51::FlowStep step = mcs51::flowAt(static_cast<uint16_t>(pc), d.bytes);
    d.length = step.length;
    d.flow = step.flow;
    d.target = step.target;
    return d;
}

// The register an instruction writes by number (Rn forms), if any.
std::optional<int> writtenRn(uint8_t op) {
    const uint8_t high = op & 0xF8;
    if ((op & 0x08) == 0) return std::nullopt;
    // INC, DEC, MOV Rn,#, MOV Rn,dir, XCH A,Rn, DJNZ Rn, MOV Rn,A
    if (high == 0x08 || high == 0x18 || high == 0x78 || high == 0xA8 || high == 0xC8 || high == 0xD8 || high == 0xF8)
        return op & 7;
    return std::nullopt;
}

// The direct address an instruction writes, if any (POP is handled on its own).
std::optional<uint8_t> writtenDirect(const std::array<uint8_t, 3> &b) {
    const uint8_t op = b[0];
    switch (op) {
    case 0x05: case 0x15: case 0x42: case 0x43: case 0x52: case 0x53: case 0x62: case 0x63:
    case 0x75: case 0x86: case 0x87: case 0xC5: case 0xD5: case 0xF5:
        return b[1];
    case 0x85: return b[2]; // MOV dst,src is encoded src first
    default: break;
    }
    if (op >= 0x88 && op <= 0x8F) return b[1];
    return std::nullopt;
}

// The registers the code after a call reads before it writes them: SDCC relies on the
// callee leaving them alone (its own support routines, such as __gptrput, do).
std::array<bool, 8> reliedOn(const CodeReader &code, uint32_t back, int bank) {
    std::array<bool, 8> relied{};
    std::array<bool, 8> decided{};
    auto read = [&](int r) {
        if (r >= 0 && r < 8 && !decided[static_cast<size_t>(r)]) relied[static_cast<size_t>(r)] = decided[static_cast<size_t>(r)] = true;
    };
    auto write = [&](int r) {
        if (r >= 0 && r < 8) decided[static_cast<size_t>(r)] = true;
    };
    auto direct = [&](uint8_t d) { return d >= bank * 8 && d < bank * 8 + 8 ? d - bank * 8 : -1; };
    uint32_t pc = back;
    for (int n = 0; n < 16; ++n) {
        const auto d = decode(code, pc);
        if (!d) break;
        const uint8_t op = d->bytes[0];
        const uint8_t row = op & 0xF8;
        if ((op & 0x08) != 0) {
            const int r = op & 7;
            if (row == 0x78 || row == 0xA8 || row == 0xF8) write(r);
            else read(r); // INC, DEC, ADD, ADDC, ORL, ANL, XRL, MOV dir,Rn, SUBB, CJNE, XCH, DJNZ, MOV A,Rn
        } else if ((op & 0x0E) == 0x06) {
            read(op & 1); // @R0, @R1
        }
        if (op == 0xC0 || op == 0xE5 || op == 0x85) read(direct(d->bytes[1]));
        if (op == 0xD0) write(direct(d->bytes[1]));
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
        const uint8_t op = b[0];
        const std::optional<int> aBefore = m.aFromSp;
        m.aFromSp.reset();
        if (d.flow == Flow::Call) {
            for (size_t r = 0; r < 8; ++r)
                if (!kept[r]) m.home[r] = RegisterHome::Lost;
            return;
        }
        if (op == 0xC0) { // PUSH dir
            const auto r = reg(b[1]);
            m.stack.push_back(r && m.home[static_cast<size_t>(*r)] == RegisterHome::Live ? *r : -1);
            return;
        }
        if (op == 0xD0) { // POP dir
            if (b[1] == kSp) return m.stack.clear();
            if (!m.stack.empty()) m.stack.pop_back();
            if (const auto r = reg(b[1])) m.written(*r);
            return;
        }
        if (const auto r = writtenRn(op)) m.written(*r);
        if (op == 0xE5 && b[1] == kSp) m.aFromSp = 0;                               // MOV A,SP
        if (op == 0x24 && aBefore) m.aFromSp = *aBefore + static_cast<int8_t>(b[1]); // ADD A,#n
        const std::optional<uint8_t> direct = writtenDirect(b);
        if (!direct) return;
        if (*direct == kSp) {
            if (op == 0x05) m.moveSp(1);                  // INC SP
            else if (op == 0x15) m.moveSp(-1);            // DEC SP
            else if (op == 0xF5 && aBefore) m.moveSp(*aBefore); // MOV SP,A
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

} // namespace

FrameRegisters frameRegisters(const DebugInfo &info, uint32_t pc, bool caller, uint8_t top, const CodeReader &code) {
    pc &= 0xFFFF;
    const Function *f = info.functionAt(pc);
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

} // namespace t51::program::debug
