/*
 * Turns raw 8051 code bytes into facts about a function: its instructions, the paths between them
 * and the registers they touch. A caller can wrap its reader with cached() and hand it to
 * layOut(), which calls decode() from the entry to the inclusive end; the bytes stored for each
 * instruction then serve registerUse(). No state is kept between calls: results go into the
 * caller's Layout or the returned value.
 */
#include "program/debug_info/code_walk.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "program/mcs51/opcodes.h"
#include "program/mcs51/sfr.h"

namespace t51::program::debug {

namespace {
// More code than any function these analyses are worth running on.
constexpr uint32_t kMaxFunctionBytes = 0x2000;
} // namespace

bool savesFramePointer(const uint8_t *b) {
    namespace op = mcs51::op;
    // The 8051 encodes `mov direct,direct` with its source first, so b[3] is the source and b[4]
    // the destination, which must be the address just pushed.
    return b[0] == op::kPushDirect && b[2] == op::kMovDirectDirect && b[3] == mcs51::sfr::kSp && b[4] == b[1];
}

std::optional<Decoded> decode(const CodeReader &code, uint32_t pc) {
    Decoded d;
    // At the top of the 64 KB code space fewer than three bytes remain: at 0xFFFE two are read and
    // the third keeps its initial zero.
    const uint32_t count = std::min<uint32_t>(3, 0x10000 - (pc & 0xFFFF));
    if (!code(pc, d.bytes.data(), count)) return std::nullopt;
    const mcs51::FlowStep step = mcs51::flowAt(static_cast<uint16_t>(pc), d.bytes);
    d.length = step.length;
    d.flow = step.flow;
    d.target = step.target;
    return d;
}

RegisterUse registerUse(const std::array<uint8_t, 3> &b, int bank) {
    using mcs51::Mnemonic;
    using mcs51::Operand;
    const uint8_t op = b[0];
    const mcs51::OpcodeInfo &info = mcs51::kOpcodes[op];
    const Mnemonic mnemonic = info.mnemonic;
    RegisterUse use;
    auto touch = [&use](int r, bool reads, bool writes) {
        // Direct addresses arrive here less the bank's base, and those outside the bank drop out:
        // in bank 1, 0x0F gives r7, while 0x07 gives -1 and is ignored.
        if (r < 0 || r > 7) return;
        use.reads[static_cast<size_t>(r)] = use.reads[static_cast<size_t>(r)] || reads;
        use.writes[static_cast<size_t>(r)] = use.writes[static_cast<size_t>(r)] || writes;
    };
    const int base = bank * 8;
    size_t at = 1; // the byte the next operand takes
    for (size_t i = 0; i < info.operands.size(); ++i) {
        const Operand operand = info.operands[i];
        const bool first = i == 0;
        switch (operand) {
        case Operand::AtRi: touch(mcs51::riOf(op), true, false); break; // a pointer: read
        case Operand::Rn: {
            // CJNE only compares its first operand, so that one is no destination.
            const bool destination = first && mnemonic != Mnemonic::Cjne;
            // MOV Rn,x only writes; INC, DEC and DJNZ read it first; XCH A,Rn does both.
            touch(mcs51::rnOf(op), !(destination && mnemonic == Mnemonic::Mov), destination || mnemonic == Mnemonic::Xch);
            break;
        }
        case Operand::Direct: {
            // `mov direct,direct` is encoded in the reverse of its operand order; for other
            // opcodes `at` has already stepped over the earlier operands' bytes.
            const uint8_t address = op == mcs51::op::kMovDirectDirect ? b[first ? 2 : 1] : b[std::min<size_t>(at, 2)];
            const bool onlyWritten = first && (mnemonic == Mnemonic::Mov || mnemonic == Mnemonic::Pop);
            const bool written =
                (first && mnemonic != Mnemonic::Push && mnemonic != Mnemonic::Cjne) || mnemonic == Mnemonic::Xch;
            touch(address - base, !onlyWritten, written);
            break;
        }
        default: break;
        }
        at += mcs51::operandBytes(operand);
    }
    return use;
}

bool callsProgramFunction(const DebugInfo &info, const Decoded &d) {
    if (d.flow != mcs51::Flow::Call || !d.target) return false;
    const Function *callee = info.functionAt(*d.target);
    return callee != nullptr && callee->entry && (*callee->entry & 0xFFFF) == *d.target;
}

bool layOut(const Function &f, const CodeReader &code, Layout &layout) {
    using mcs51::Flow;
    if (!f.entry) return false;
    const uint32_t first = *f.entry & 0xFFFF;
    const uint32_t last = f.end ? *f.end & 0xFFFF : first;
    if (last < first || last - first > kMaxFunctionBytes) return false;
    for (uint32_t pc = first; pc <= last;) {
        const auto d = decode(code, pc);
        if (!d) return false;
        layout.at[pc] = *d;
        // A conditional branch gets two edges, to the next instruction and to its target. Targets
        // outside the function get an entry in `before` too, though not in `at`.
        if (d->flow != Flow::Jump && d->flow != Flow::Return) layout.before[pc + d->length].push_back(pc);
        if ((d->flow == Flow::Jump || d->flow == Flow::Branch) && d->target) layout.before[*d->target].push_back(pc);
        pc += d->length;
    }
    return true;
}

CodeReader cached(const Function &f, const CodeReader &code) {
    if (!f.entry || !f.end || *f.end < *f.entry || *f.end - *f.entry > 0x2000) return code;
    const uint32_t from = *f.entry & 0xFFFF;
    // The end is inclusive, so +4 keeps three bytes beyond it, and decode() can read three bytes
    // at the last address without leaving the buffer.
    auto bytes = std::make_shared<std::vector<uint8_t>>(std::min<uint32_t>((*f.end & 0xFFFF) - from + 4, 0x10000 - from));
    if (!code(from, bytes->data(), static_cast<uint32_t>(bytes->size()))) return code;
    return [bytes, from, code](uint32_t address, uint8_t *out, uint32_t count) {
        // Reads not wholly inside the buffer go to the original reader. The buffer is a snapshot:
        // code changed later is not seen through it.
        if (address < from || address + count > from + bytes->size()) return code(address, out, count);
        std::copy_n(bytes->begin() + (address - from), count, out);
        return true;
    };
}

} // namespace t51::program::debug
