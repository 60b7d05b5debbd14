#include "program/debug_info/call_stack.h"

#include "program/mcs51/flow.h"

namespace t51::program::debug {

std::vector<Frame> unwindStack(const DebugInfo &info, uint32_t pc, uint8_t sp, const std::vector<uint8_t> &idata,
                               const CodeReader &code, size_t maxFrames) {
    std::vector<Frame> frames;
    frames.push_back(Frame{pc, info.functionAt(pc), 0, 0, frameRegisters(info, pc, false, sp, code)});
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
                frames.push_back(Frame{ret, caller, static_cast<uint8_t>(high - 1), after,
                                       frameRegisters(info, ret, true, after, code)});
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
