#include "program/debug_info/c_expr/format.h"

#include <cstdio>

#include "program/debug_info/c_expr/access.h"
#include "program/debug_info/c_expr/convert.h"
#include "program/debug_info/c_expr/pointers.h"

namespace t51::program::debug::cexpr {
namespace {

char spaceLetter(Space space) {
    switch (space) {
    case Space::Code: return 'C';
    case Space::Xdata: return 'X';
    case Space::Pdata: return 'P';
    case Space::Idata: return 'I';
    default: return 'D';
    }
}

std::string hexText(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

std::string placeText(Space space, uint32_t address) {
    char text[24];
    std::snprintf(text, sizeof text, "%c:0x%0*X", spaceLetter(space), space == Space::Code || space == Space::Xdata ? 4 : 2, address);
    return text;
}

// The part of an aggregate's bytes at `from`; empty when it was not read.
Value part(const Value &whole, const Type &type, uint32_t from, uint32_t size) {
    Value v;
    v.type = type;
    if (static_cast<uint64_t>(from) + size <= whole.bytes.size())
        v.bytes.assign(whole.bytes.begin() + from, whole.bytes.begin() + from + size);
    return v;
}

// A character as C writes it: C's named escapes where there is one, octal for other
// unprintable codes (the form gdb uses too).
std::string charLiteral(unsigned char c) {
    static const char named[][2] = {{'\a', 'a'}, {'\b', 'b'}, {'\t', 't'}, {'\n', 'n'}, {'\v', 'v'},
                                    {'\f', 'f'}, {'\r', 'r'}, {'\\', '\\'}, {'\'', '\''}};
    for (const auto &n : named)
        if (static_cast<unsigned char>(n[0]) == c) return std::string("'\\") + n[1] + "'";
    char quoted[8];
    if (c >= 0x20 && c < 0x7F) std::snprintf(quoted, sizeof quoted, "'%c'", c);
    else std::snprintf(quoted, sizeof quoted, "'\\%03o'", c);
    return quoted;
}

std::string number(const Value &value, Format format) {
    const Scalar s = decodeValue(value);
    if (s.type.isFloat) {
        if (format != Format::Hex) return s.text();
        const std::vector<uint8_t> b = encode(s, 4);
        return hexText(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint64_t>(b[3]) << 24);
    }
    if (format == Format::Hex) return hexText(s.raw);
    std::string text = s.text();
    if (!value.type.empty() && value.type.head().kind == TypeKind::Char) {
        const auto c = static_cast<unsigned char>(s.raw);
        text += " " + charLiteral(c);
    }
    return text;
}

} // namespace

std::string formatValue(const DebugInfo &info, const Value &value, Format format) {
    if (value.unavailable) return "<unavailable>";
    if (value.type.empty()) {
        uint64_t raw = 0;
        for (size_t i = 0; i < value.bytes.size() && i < 8; ++i) raw |= static_cast<uint64_t>(value.bytes[i]) << (8 * i);
        const std::string where = value.place.kind == Place::Kind::Memory ? " at " + placeText(value.place.space, value.place.address) : "";
        return "<no type recorded" + where + "> " + hexText(raw);
    }
    const TypeElement &head = value.type.head();
    if (head.kind != TypeKind::Function && head.kind != TypeKind::Void && value.bytes.empty()) return "...";
    switch (head.kind) {
    case TypeKind::Void: return "void";
    case TypeKind::Struct: {
        const Structure *s = info.structure(head.structName);
        if (s == nullptr) return "<struct " + head.structName + ">";
        std::string text = "{";
        for (size_t i = 0; i < s->members.size(); ++i) {
            const Member &m = s->members[i];
            uint32_t from = m.offset, size = info.sizeOf(m.type);
            if (!m.type.empty() && m.type.head().kind == TypeKind::BitField) {
                const BitFieldBytes field = bitFieldBytes(m.type.head());
                from += field.offset, size = field.count;
            }
            text += (i ? ", " : "") + m.name + " = " + formatValue(info, part(value, m.type, from, size), format);
        }
        return text + "}";
    }
    case TypeKind::Array: {
        Type elementType = value.type.inner();
        elementType.size = info.sizeOf(elementType);
        std::string text = "{";
        uint32_t shown = 0;
        for (; shown < head.count && shown < kMaxElementsShown; ++shown) {
            const uint64_t from = static_cast<uint64_t>(shown) * elementType.size;
            if (from + elementType.size > value.bytes.size() && shown > 0) break;
            text += (shown ? ", " : "") + formatValue(info, part(value, elementType, static_cast<uint32_t>(from), elementType.size), format);
        }
        if (shown < head.count) text += ", ...";
        return text + "}";
    }
    case TypeKind::Function: {
        const uint32_t entry = value.bytes.size() >= 2 ? value.bytes[0] | value.bytes[1] << 8 : 0;
        const Function *f = info.functionAt(entry);
        return "{" + typeName(value.type) + "} " + placeText(Space::Code, entry) + (f ? " <" + f->name + ">" : "");
    }
    default: break;
    }
    if (isPointer(head.kind)) {
        Space space;
        uint32_t address;
        std::string error;
        const std::string type = "(" + typeName(value.type) + ") ";
        if (!pointerTarget(value, space, address, error)) return type + "<" + error + ">";
        const std::string text = type + placeText(space, address);
        for (const Symbol &s : info.symbols)
            if (s.scope != ScopeKind::Local && s.address == address && s.space == space) return text + " <" + s.name + ">";
        if (space == Space::Code)
            if (const Function *f = info.functionAt(address); f && f->entry == address) return text + " <" + f->name + ">";
        return text;
    }
    return number(value, format);
}

} // namespace t51::program::debug::cexpr
