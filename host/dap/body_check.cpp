#include "dap/body_check.h"

#include <algorithm>
#include <cctype>

namespace t51::dap {
namespace {

// The length of the UTF-8 sequence at `at` (RFC 3629: no overlong forms, no surrogates,
// nothing above U+10FFFF), or 0 when the bytes there are not one.
size_t utf8Sequence(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    const auto in = [](unsigned value, unsigned low, unsigned high) { return value >= low && value <= high; };
    const unsigned lead = byte(at);
    if (lead < 0x80) return 1;
    if (in(lead, 0xC2, 0xDF)) return in(byte(at + 1), 0x80, 0xBF) ? 2 : 0;
    if (in(lead, 0xE0, 0xEF)) {
        const unsigned low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return in(byte(at + 1), low, high) && in(byte(at + 2), 0x80, 0xBF) ? 3 : 0;
    }
    if (in(lead, 0xF0, 0xF4)) {
        const unsigned low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return in(byte(at + 1), low, high) && in(byte(at + 2), 0x80, 0xBF) && in(byte(at + 3), 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

// The first byte that is not part of valid UTF-8, or npos.
size_t firstBadUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8Sequence(text, at);
        if (length == 0) return at;
        at += length;
    }
    return std::string_view::npos;
}

// The four hex digits of a \u escape at `at`, or -1.
long hexQuad(std::string_view text, size_t at) {
    if (at + 4 > text.size()) return -1;
    long value = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
        value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    return value;
}

// Reads the string whose opening quote is at `at`; returns the index after its closing
// quote (or the end). `lone` is set when a \u escape names half a surrogate pair alone,
// which no Unicode text holds.
size_t skipString(std::string_view text, size_t at, std::string_view &content, bool &lone) {
    size_t i = at + 1;
    while (i < text.size() && text[i] != '"') {
        if (text[i] != '\\') {
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == 'u') {
            const long unit = hexQuad(text, i + 2);
            i += 6;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const long next = i + 1 < text.size() && text[i] == '\\' && text[i + 1] == 'u' ? hexQuad(text, i + 2) : -1;
                if (next >= 0xDC00 && next <= 0xDFFF) i += 6;
                else lone = true;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                lone = true;
            }
        } else {
            i += 2;
        }
    }
    const size_t end = std::min(i, text.size());
    content = text.substr(at + 1, end - (at + 1));
    return end + 1;
}

} // namespace

BodyCheck checkBody(std::string_view body) {
    BodyCheck check;
    if (const size_t bad = firstBadUtf8(body); bad != std::string_view::npos)
        check.fault = "the message is not valid UTF-8 (byte " + std::to_string(bad) + ")";

    // Where the scan is in the top-level object: the next string is a key, or the value of
    // `key` comes next.
    int depth = 0;
    bool topIsObject = false, seenTop = false, expectKey = false, valueNext = false;
    std::string_view key;
    for (size_t i = 0; i < body.size();) {
        const char c = body[i];
        const bool top = depth == 1 && topIsObject;
        if (c == '"') {
            std::string_view content;
            bool lone = false;
            i = skipString(body, i, content, lone);
            if (lone && check.fault.empty()) check.fault = "the message holds half a UTF-16 surrogate pair";
            if (top && expectKey) {
                key = content;
                expectKey = false;
            } else if (top && valueNext) {
                if (key == "type") check.type = content;
                if (key == "command") check.command = content;
                valueNext = false;
            }
            continue;
        }
        if (top && valueNext && (c == '-' || std::isdigit(static_cast<unsigned char>(c)))) {
            size_t end = i + 1;
            while (end < body.size() && std::isdigit(static_cast<unsigned char>(body[end]))) ++end;
            const bool integer = end == body.size() || (body[end] != '.' && body[end] != 'e' && body[end] != 'E');
            // 18 digits always fit; a longer seq is no seq a client sends.
            if (key == "seq" && integer && c != '-' && end - i <= 18) check.seq = std::stoll(std::string(body.substr(i, end - i)));
            valueNext = false;
            i = end;
            continue;
        }
        switch (c) {
        case '{':
        case '[':
            if (!seenTop) topIsObject = c == '{';
            seenTop = true;
            if (++depth > kMaxNesting && check.fault.empty())
                check.fault = "the message nests deeper than " + std::to_string(kMaxNesting) + " levels";
            expectKey = depth == 1 && topIsObject;
            valueNext = false;
            break;
        case '}':
        case ']':
            if (depth > 0) --depth;
            break;
        case ',':
            if (top) expectKey = true;
            valueNext = false;
            break;
        case ':':
            if (top) valueNext = true;
            break;
        default: break;
        }
        ++i;
    }
    return check;
}

} // namespace t51::dap
