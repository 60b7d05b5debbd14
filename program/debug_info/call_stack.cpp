#include "program/debug_info/call_stack.h"

#include <algorithm>
#include <span>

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
    int cursor = sp;
    while (frames.size() < maxFrames) {
        const Function *callee = frames.back().function;
        bool found = false;
        for (int high = cursor; high >= 1 && !found; --high) {
            if (static_cast<size_t>(high) >= idata.size()) continue;
            const uint32_t ret = static_cast<uint32_t>(idata[high]) << 8 | idata[high - 1];
            const Function *caller = info.functionAt(ret);
            if (caller == nullptr || ret < 2) continue;
            for (uint32_t length : {3u, 2u}) {
                if (ret < length) continue;
                uint8_t bytes[3] = {0, 0, 0};
                if (!code(ret - length, bytes, length)) continue;
                const mcs51::FlowStep call = mcs51::flowAt(static_cast<uint16_t>(ret - length), bytes);
                if (call.flow != mcs51::Flow::Call || call.length != length) continue;
                // Into this frame's function; from a frame with no known function (a
                // library routine), any call will do.
                if (callee != nullptr && callee->entry && call.target != *callee->entry) continue;
                const auto after = static_cast<uint8_t>(high - 2);
                FrameRegisters registers = frameRegisters(info, ret, true, after, code, lineText);
                callersFramePointer(frames.back(), frames.size() == 1, static_cast<uint8_t>(high), code, registers);
                frames.push_back(Frame{ret, caller, static_cast<uint8_t>(high - 1), after, registers});
                cursor = high - 2;
                found = true;
                break;
            }
        }
        if (!found) break;
    }
    return frames;
}

} // namespace t51::program::debug
