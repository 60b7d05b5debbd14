// Describing code addresses for stops and frames.
#include <algorithm>
#include <cstdio>

#include "dap/adapter.h"
#include "session/text.h"

namespace t51::dap {

std::string hexNumber(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

// "main+0x12 (0x0345)": the nearest code label at or below the address.
std::string Adapter::describeCode(uint32_t address) const {
    const std::string at = hexNumber(address, 4);
    if (!session_) return at;
    std::string best;
    uint32_t bestAddress = 0;
    for (const auto &[name, labelAddress] : session_->codeLabels()) {
        const uint32_t a = labelAddress & 0xFFFF;
        if (a <= address && (best.empty() || a > bestAddress)) {
            best = name;
            bestAddress = a;
        }
    }
    if (best.empty()) return at;
    return address == bestAddress ? best + " (" + at + ")" : best + "+" + hexNumber(address - bestAddress, 0) + " (" + at + ")";
}

} // namespace t51::dap
