#include "dbg51/parse.h"

#include <cctype>
#include <cstdio>

#include "tether51/host.h"

namespace t51::dbg51 {

bool parseNumber(const std::string &text, uint32_t &value) {
    size_t i = 0;
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        i = 2;
    }
    if (i >= text.size()) return false;
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else return false;
        v = v * base + digit;
        if (v > 0xFFFFFFFFull) return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

uint32_t spaceSize(uint8_t memoryClass) {
    switch (memoryClass) {
    case T51_CLASS_DIRECT_DATA:
    case T51_CLASS_INDIRECT_DATA: return 0x100;
    default: return 0x10000;
    }
}

char classLetter(uint8_t memoryClass) {
    switch (memoryClass) {
    case T51_CLASS_CODE: return 'C';
    case T51_CLASS_EXTERNAL_DATA: return 'X';
    case T51_CLASS_DIRECT_DATA: return 'D';
    case T51_CLASS_INDIRECT_DATA: return 'I';
    default: return '?';
    }
}

std::string formatLocation(uint32_t hostAddress) {
    const auto memoryClass = static_cast<uint8_t>(hostAddress >> 24);
    char text[32];
    if (spaceSize(memoryClass) == 0x100)
        std::snprintf(text, sizeof text, "%c:0x%02X", classLetter(memoryClass), hostAddress & 0xFFu);
    else
        std::snprintf(text, sizeof text, "%c:0x%04X", classLetter(memoryClass), hostAddress & 0xFFFFu);
    return text;
}

bool parseLocation(const std::string &text, uint8_t defaultClass, const SymbolTable &symbols, Location &location,
                   std::string &error) {
    std::string rest = text;
    uint8_t memoryClass = defaultClass;
    if (rest.size() >= 2 && rest[1] == ':') {
        switch (std::toupper(static_cast<unsigned char>(rest[0]))) {
        case 'C': memoryClass = T51_CLASS_CODE; break;
        case 'X': memoryClass = T51_CLASS_EXTERNAL_DATA; break;
        case 'D': memoryClass = T51_CLASS_DIRECT_DATA; break;
        case 'I': memoryClass = T51_CLASS_INDIRECT_DATA; break;
        default:
            error = "unknown memory class '" + rest.substr(0, 2) + "' (use C: code, X: external, D: direct, I: indirect)";
            return false;
        }
        rest = rest.substr(2);
    } else if (rest.find(':') != std::string::npos) {
        error = "bad address '" + text + "' (a class is one letter: C:, X:, D: or I:)";
        return false;
    }
    uint32_t offset = 0;
    if (rest.empty()) {
        error = "missing address after '" + text + "'";
        return false;
    }
    if (std::isdigit(static_cast<unsigned char>(rest[0]))) {
        if (!parseNumber(rest, offset)) {
            error = "bad address '" + text + "' (numbers are decimal, or hex with 0x)";
            return false;
        }
    } else {
        const auto found = symbols.find(rest);
        if (found == symbols.end()) {
            error = symbols.empty() ? "unknown label '" + rest + "' (no map file loaded)" : "unknown label '" + rest + "'";
            return false;
        }
        offset = found->second;
    }
    if (offset >= spaceSize(memoryClass)) {
        char limit[16];
        std::snprintf(limit, sizeof limit, "0x%X", spaceSize(memoryClass) - 1);
        error = "address '" + text + "' lies outside its space (0 to " + limit + ")";
        return false;
    }
    location.memoryClass = memoryClass;
    location.offset = offset;
    return true;
}

std::vector<std::string> splitWords(const std::string &line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        const size_t start = i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::string restAfterWords(const std::string &line, size_t count) {
    size_t i = 0;
    for (size_t w = 0; w < count; ++w) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    }
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    size_t end = line.size();
    while (end > i && std::isspace(static_cast<unsigned char>(line[end - 1]))) --end;
    return line.substr(i, end - i);
}

std::string lowerCase(std::string text) {
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

int comNumberOf(std::string name) {
    if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
    if (name.size() < 4 || name.size() > 6) return 0;
    if (lowerCase(name.substr(0, 3)) != "com") return 0;
    int n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
        n = n * 10 + (name[i] - '0');
    }
    return n;
}

bool parseBaudRate(const std::string &text, uint32_t &baud) {
    uint32_t value = 0;
    if (!parseNumber(text, value) || value < kMinBaudRate || value > kMaxBaudRate) return false;
    baud = value;
    return true;
}

std::string baudRateRange() { return std::to_string(kMinBaudRate) + " to " + std::to_string(kMaxBaudRate); }

} // namespace t51::dbg51
