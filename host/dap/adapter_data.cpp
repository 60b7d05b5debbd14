// Describing code addresses for stops and frames.
#include <algorithm>
#include <cstdio>

#include "dap/adapter.h"
#include "session/source_session.h"
#include "session/text.h"

namespace t51::dap {

std::string hexNumber(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

// "fill+0x12 (0x0345)": the C function there, else the nearest code label below.
std::string Adapter::describeCode(uint32_t address) const {
    const std::string at = hexNumber(address, 4);
    if (!session_) return at;
    const std::string name =
        program::debug::codeAddressName(source_ ? &source_->info() : nullptr, session_->codeLabels(), address);
    return name.empty() ? at : name + " (" + at + ")";
}

} // namespace t51::dap
