#include "program/debug_info/entry_code.h"

#include <array>

#include "program/mcs51/opcodes.h"
#include "program/mcs51/sfr.h"

namespace t51::program::debug {

namespace {

namespace op = mcs51::op;
using mcs51::isRnForm;
using mcs51::sfr::kAcc;
using mcs51::sfr::kB;
using mcs51::sfr::kDph;
using mcs51::sfr::kDpl;
using mcs51::sfr::kSp;
// More than any parameter stores and frame set-up take.
constexpr int kMaxEntryInstructions = 24;

bool parameterRegister(uint8_t direct) { return direct == kDpl || direct == kDph || direct == kB; }

// The first line record after the entry inside the function, if any.
const LineRecord *nextRecord(const DebugInfo &info, const Function &f, uint32_t entry) {
    for (const LineRecord &r : info.lines) // sorted by address
        if (r.address > entry) return f.end && r.address > *f.end ? nullptr : &r;
    return nullptr;
}

} // namespace

uint32_t bodyStart(const DebugInfo &info, const Function &function, const CodeReader &code) {
    if (!function.entry) return 0;
    const uint32_t entry = *function.entry & 0xFFFF;
    std::optional<uint32_t> entryLine;
    bool severalLines = false;
    for (const LineRecord &r : info.lines)
        if ((r.address & 0xFFFF) == entry) {
            severalLines = severalLines || (entryLine && *entryLine != r.line);
            entryLine = r.line;
        }
    const LineRecord *next = nextRecord(info, function, entry);
    // The header line alone at the entry: its code is the entry code.
    if (entryLine && !severalLines && next && next->line != *entryLine) return next->address & 0xFFFF;

    // Body at the entry: walk the parameter stores. `done` is the end of the last
    // complete one; A loaded from DPL..B is a store only once A is written somewhere.
    const uint32_t limit = next ? next->address & 0xFFFF : (function.end ? (*function.end & 0xFFFF) + 1 : entry + 64);
    uint32_t pc = entry, done = entry;
    bool aHoldsParameter = true; // a fourth parameter byte arrives in A
    for (int n = 0; n < kMaxEntryInstructions && pc < limit; ++n) {
        std::array<uint8_t, 6> b{};
        const uint32_t count = static_cast<uint32_t>(std::min<size_t>(b.size(), 0x10000 - pc));
        if (!code(pc, b.data(), count)) return entry;
        const uint8_t op = b[0];
        uint32_t length = 0;
        bool complete = true;
        if (op == op::kMovADirect && parameterRegister(b[1])) { // MOV A,DPL
            length = 2, aHoldsParameter = true, complete = false;
        } else if (isRnForm(op, op::kMovRnDirect) && parameterRegister(b[1])) { // MOV Rn,DPL
            length = 2;
        } else if (isRnForm(op, op::kMovRnA) && aHoldsParameter) { // MOV Rn,A
            length = 1;
        } else if (op == op::kMovDirectDirect && parameterRegister(b[1]) && b[2] != kSp) { // MOV dir,DPL
            length = 3;
        } else if (op == op::kMovDirectA && aHoldsParameter && b[1] != kSp) { // MOV dir,A
            length = 2;
        } else if (op == op::kPushDirect && (parameterRegister(b[1]) || (b[1] == kAcc && aHoldsParameter))) { // PUSH DPL
            length = 2;
        } else if (savesFramePointer(b.data())) {
            length = 5, aHoldsParameter = false;
        } else if (op == op::kIncDirect && b[1] == kSp) { // INC SP: a local's room
            length = 2;
        } else if (op == op::kMovADirect && b[1] == kSp && b[2] == op::kAddAImmediate && b[4] == op::kMovDirectA &&
                   b[5] == kSp) { // SP += n
            length = 6, aHoldsParameter = false;
        } else {
            break;
        }
        pc += length;
        if (complete) done = pc;
    }
    return done <= limit ? done : entry;
}

} // namespace t51::program::debug
