#include "program/debug_info/call_stack.h"

namespace t51::program::debug {
namespace {
constexpr uint8_t kLcall = 0x12;
}

bool decodeCall(uint32_t pc, const uint8_t bytes[3], uint32_t &length, uint32_t &target) {
    if (bytes[0] == kLcall) {
        length = 3;
        target = static_cast<uint32_t>(bytes[1]) << 8 | bytes[2];
        return true;
    }
    if ((bytes[0] & 0x1F) == 0x11) { // ACALL: 11 bits, within the 2 KB page after the call
        length = 2;
        target = ((pc + 2) & 0xF800) | static_cast<uint32_t>(bytes[0] >> 5) << 8 | bytes[1];
        return true;
    }
    return false;
}

std::vector<Frame> unwindStack(const DebugInfo &info, uint32_t pc, uint8_t sp, const std::vector<uint8_t> &idata,
                               const CodeReader &code, size_t maxFrames) {
    std::vector<Frame> frames;
    frames.push_back(Frame{pc, info.functionAt(pc), 0, 0});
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
                uint32_t callLength = 0, target = 0;
                if (!decodeCall(ret - length, bytes, callLength, target) || callLength != length) continue;
                // Into this frame's function; from a frame with no known function (a
                // library routine), any call will do.
                if (callee != nullptr && callee->entry && target != *callee->entry) continue;
                frames.push_back(Frame{ret, caller, static_cast<uint8_t>(high - 1), static_cast<uint8_t>(high - 2)});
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
