#include "program/mcs51/number.h"

namespace t51::program::mcs51 {

bool parseNumber(std::string_view text, uint64_t &value) {
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    uint64_t v = 0;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        if (v > (UINT64_MAX - digit) / base) return false;
        v = v * base + digit;
    }
    value = v;
    return true;
}

bool parseNumber(std::string_view text, uint32_t &value) {
    uint64_t v = 0;
    if (!parseNumber(text, v) || v > UINT32_MAX) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool parseLineNumber(std::string_view text, uint32_t &line, std::string &error) {
    const std::string shown(text.substr(0, 40));
    const std::string quoted = "'" + shown + (text.size() > 40 ? "...'" : "'");
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        error = "bad line number " + quoted + " (decimal digits, 1 to " + std::to_string(kMaxLineNumber) + ")";
        return false;
    }
    uint64_t value = 0;
    for (const char c : text) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > kMaxLineNumber) break; // stops long before 64 bits could wrap
    }
    if (value == 0 || value > kMaxLineNumber) {
        error = "line number " + quoted + " is out of range (1 to " + std::to_string(kMaxLineNumber) + ")";
        return false;
    }
    line = static_cast<uint32_t>(value);
    return true;
}

} // namespace t51::program::mcs51
