#include "program/debug_info/call_stack.h"

#include <algorithm>
#include <span>

#include "program/debug_info/stack_depth.h"
#include "program/mcs51/flow.h"

namespace t51::program::debug {

namespace {

// Where a function's entry code saves its caller's frame pointer: `push _bp; mov _bp,sp`
// (SDCC's reentrant functions with locals on the stack), after the pushes an interrupt
// handler makes first.
struct FramePointerSave {
    uint32_t pushAt = 0;
    int pushesBefore = 0;
};

constexpr uint32_t kEntryBytesRead = 64;

enum class EntrySave { Nothing, FramePointer, Unreadable };

EntrySave framePointerSave(const Function &f, const CodeReader &code, FramePointerSave &save) {
    if (!f.entry) return EntrySave::Nothing;
    const uint32_t entry = *f.entry & 0xFFFF;
    std::vector<uint8_t> b(std::min<uint32_t>(kEntryBytesRead, 0x10000 - entry) + 4, 0);
    if (!code(entry, b.data(), static_cast<uint32_t>(b.size() - 4))) return EntrySave::Unreadable;
    for (size_t at = 0; at + 5 <= b.size();) {
        if (savesFramePointer(&b[at])) {
            save.pushAt = entry + static_cast<uint32_t>(at);
            return EntrySave::FramePointer;
        }
        const mcs51::FlowStep step = mcs51::flowAt(static_cast<uint16_t>(entry + at), std::span(b).subspan(at));
        if (step.flow != mcs51::Flow::None) break;
        if (b[at] == mcs51::op::kPushDirect) ++save.pushesBefore;
        at += step.length;
    }
    return EntrySave::Nothing;
}

// A caller's frame pointer: the callee's own unless the callee saved it on entry.
void callersFramePointer(const Frame &callee, bool calleeIsTop, uint8_t returnHigh, const CodeReader &code,
                         FrameRegisters &caller) {
    caller.framePointer = callee.registers.framePointer;
    caller.framePointerSlot = callee.registers.framePointerSlot;
    if (callee.function == nullptr) return;
    FramePointerSave save;
    switch (framePointerSave(*callee.function, code, save)) {
    case EntrySave::Nothing: return;
    case EntrySave::Unreadable: caller.framePointer = FramePointerHome::Unknown; return;
    case EntrySave::FramePointer: break;
    }
    // Frame 0 may stop before its entry code has saved anything.
    if (calleeIsTop && (callee.pc & 0xFFFF) <= save.pushAt) return;
    caller.framePointer = FramePointerHome::Slot;
    caller.framePointerSlot = static_cast<uint8_t>(returnHigh + 1 + save.pushesBefore);
}

} // namespace

std::vector<Frame> unwindStack(const DebugInfo &info, uint32_t pc, uint8_t sp, const std::vector<uint8_t> &idata,
                               const CodeReader &code, size_t maxFrames, const LineText &lineText) {
    std::vector<Frame> frames;
    frames.push_back(Frame{pc, info.functionAt(pc), 0, 0, frameRegisters(info, pc, false, sp, code, lineText)});
    // The caller whose return address sits at idata[high - 1] (low) and idata[high], when
    // those bytes point just after a call into the frame above.
    const auto callerAt = [&](int high, bool guessed) {
        if (high < 1 || static_cast<size_t>(high) >= idata.size()) return false;
        const Function *callee = frames.back().function;
        const uint32_t ret = static_cast<uint32_t>(idata[high]) << 8 | idata[high - 1];
        if (ret < 2) return false;
        // The call is the caller's: a call that ends its function returns past its end.
        const Function *caller = info.functionAt(ret - 1);
        if (caller == nullptr) return false;
        for (uint32_t length : {3u, 2u}) {
            if (ret < length) continue;
            uint8_t bytes[3] = {0, 0, 0};
            if (!code(ret - length, bytes, length)) continue;
            const mcs51::FlowStep call = mcs51::flowAt(static_cast<uint16_t>(ret - length), bytes);
            if (call.flow != mcs51::Flow::Call || call.length != length) continue;
            // Into this frame's function; from a frame with no known function (a library
            // routine), any call will do.
            if (callee != nullptr && callee->entry && call.target != *callee->entry) continue;
            const auto after = static_cast<uint8_t>(high - 2);
            FrameRegisters registers = frameRegisters(info, ret, true, after, code, lineText);
            callersFramePointer(frames.back(), frames.size() == 1, static_cast<uint8_t>(high), code, registers);
            frames.push_back(Frame{ret, caller, static_cast<uint8_t>(high - 1), after, registers, true, guessed});
            return true;
        }
        return false;
    };
    int cursor = sp;
    while (frames.size() < maxFrames) {
        const Frame &here = frames.back();
        const uint8_t spHere = frames.size() == 1 ? sp : here.stackAfterReturn;
        std::optional<int> depth;
        if (here.function != nullptr && here.function->entry)
            depth = stackDepthAt(*here.function, cached(*here.function, code), here.pc);
        if (depth) {
            // The code says where the return address is: there, or the chain ends.
            const int high = spHere - *depth;
            if (!callerAt(high, false)) break;
            cursor = high - 2;
            continue;
        }
        // Code the walk cannot follow (a library routine, SP moved by a value it does not
        // know): the nearest two bytes below that look like a return address, marked as
        // found that way.
        bool found = false;
        for (int high = cursor; high >= 1 && !found; --high) {
            found = callerAt(high, true);
            if (found) cursor = high - 2;
        }
        if (!found) break;
    }
    return frames;
}

} // namespace t51::program::debug
