#include "program/mcs51/location.h"

#include <cctype>
#include <cstdio>

#include "program/mcs51/number.h"

namespace t51::program::mcs51 {

char spaceLetter(Space space) {
    switch (space) {
    case Space::Code: return 'C';
    case Space::External: return 'X';
    case Space::Direct: return 'D';
    case Space::Indirect: return 'I';
    }
    return '?';
}

bool parseLocation(std::string_view text, Space defaultSpace, const SymbolTable *labels, Location &location,
                   std::string &error) {
    const std::string whole(text);
    std::string_view rest = text;
    Space space = defaultSpace;
    if (rest.size() >= 2 && rest[1] == ':') {
        switch (std::toupper(static_cast<unsigned char>(rest[0]))) {
        case 'C': space = Space::Code; break;
        case 'X': space = Space::External; break;
        case 'D': space = Space::Direct; break;
        case 'I': space = Space::Indirect; break;
        default:
            error = "unknown memory class '" + whole.substr(0, 2) +
                    "' (use C: code, X: external, D: direct, I: indirect)";
            return false;
        }
        rest.remove_prefix(2);
    } else if (rest.find(':') != std::string_view::npos) {
        error = "bad address '" + whole + "' (a class is one letter: C:, X:, D: or I:)";
        return false;
    }
    if (rest.empty()) {
        error = "missing address after '" + whole + "'";
        return false;
    }
    uint32_t offset = 0;
    if (std::isdigit(static_cast<unsigned char>(rest[0]))) {
        if (!parseNumber(rest, offset)) {
            error = "bad address '" + whole + "' (numbers are decimal, or hex with 0x)";
            return false;
        }
    } else {
        const std::string name(rest);
        const auto found = labels ? labels->find(name) : SymbolTable::const_iterator{};
        if (!labels || found == labels->end()) {
            error = !labels || labels->empty() ? "unknown label '" + name + "' (no map file loaded)"
                                               : "unknown label '" + name + "'";
            return false;
        }
        offset = found->second;
    }
    if (offset >= spaceSize(space)) {
        char limit[16];
        std::snprintf(limit, sizeof limit, "0x%X", spaceSize(space) - 1);
        error = "address '" + whole + "' lies outside its space (0 to " + limit + ")";
        return false;
    }
    location = {space, offset};
    return true;
}

std::string formatLocation(Location location) {
    char text[16];
    if (spaceSize(location.space) == 0x100)
        std::snprintf(text, sizeof text, "%c:0x%02X", spaceLetter(location.space), location.offset & 0xFFu);
    else
        std::snprintf(text, sizeof text, "%c:0x%04X", spaceLetter(location.space), location.offset & 0xFFFFu);
    return text;
}

} // namespace t51::program::mcs51
