// The .cdb text, one record a line: "M:" module, "F:" function, "S:" symbol, "T:"
// structure, "L:" linker record (a symbol's or function's address, a C or assembler
// line's address, a function's end).
#include <cstdlib>
#include <sstream>

#include "program/debug_info/debug_info.h"

namespace t51::program::debug {
namespace {

struct ScopedName {
    ScopeKind scope = ScopeKind::Global;
    std::string scopeText; // the module (F) or "module.function" / "function" (L)
    std::string name;
    int level = 0, block = 0, sequence = -1;
};

bool readInt(const std::string &text, int &value) {
    if (text.empty()) return false;
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0') return false;
    value = static_cast<int>(v);
    return true;
}

std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// "G$name$1_0$5", "Fmodule$name$0_0$0", "Lmodule.function$name$1_0$5", and the older
// "Lfunction$name$1$0" with level and block as separate fields.
bool parseScopedName(const std::string &text, ScopedName &out, std::string &error) {
    const std::vector<std::string> parts = split(text, '$');
    if (parts.size() < 3 || parts[0].empty()) return error = "bad scoped name '" + text + "'", false;
    switch (parts[0][0]) {
    case 'G': out.scope = ScopeKind::Global; break;
    case 'F': out.scope = ScopeKind::File; break;
    case 'L': out.scope = ScopeKind::Local; break;
    case 'S': out.scope = ScopeKind::Global; break; // a structure's member
    default: return error = "unknown scope '" + parts[0] + "'", false;
    }
    out.scopeText = parts[0].substr(1);
    if (parts[0][0] != 'G' && parts[0][0] != 'S' && out.scopeText.empty()) return error = "scope without a name", false;
    out.name = parts[1];
    if (out.name.empty()) return error = "a record without a name", false;
    const size_t underscore = parts[2].find('_');
    if (underscore != std::string::npos) {
        if (!readInt(parts[2].substr(0, underscore), out.level) || !readInt(parts[2].substr(underscore + 1), out.block))
            return error = "bad level and block '" + parts[2] + "'", false;
        if (parts.size() > 3 && !readInt(parts[3], out.sequence)) return error = "bad scope number", false;
    } else {
        if (!readInt(parts[2], out.level) || (parts.size() > 3 && !readInt(parts[3], out.block)))
            return error = "bad level and block in '" + text + "'", false;
    }
    return true;
}

bool parseSpace(const std::string &letter, Space &space) {
    if (letter.size() != 1) return false;
    switch (letter[0]) {
    case 'A': space = Space::ExternalStack; return true;
    case 'B': space = Space::Stack; return true;
    case 'C':
    case 'D': space = Space::Code; return true;
    case 'E':
    case 'H': space = Space::Data; return true;
    case 'F': space = Space::Xdata; return true;
    case 'G': space = Space::Idata; return true;
    case 'I': space = Space::Sfr; return true;
    case 'J': space = Space::Bit; return true;
    case 'P': space = Space::Pdata; return true;
    case 'R': space = Space::Register; return true;
    case 'Z': space = Space::None; return true;
    default: return false;
    }
}

// "name(typechain),f1,f2,...[,[r1,r2]]": the scoped name, the type, and the fields after it.
bool splitRecord(const std::string &body, std::string &name, Type &type, std::vector<std::string> &fields,
                 std::vector<std::string> &registers, std::string &error) {
    const size_t open = body.find('(');
    const size_t close = body.find(')', open);
    if (open == std::string::npos || close == std::string::npos) return error = "no type chain", false;
    name = body.substr(0, open);
    if (!parseTypeChain(body.substr(open + 1, close - open - 1), type, error)) return false;
    std::string rest = body.substr(close + 1);
    const size_t bracket = rest.find('[');
    if (bracket != std::string::npos) {
        const size_t end = rest.find(']', bracket);
        if (end == std::string::npos) return error = "unclosed register list", false;
        for (const std::string &r : split(rest.substr(bracket + 1, end - bracket - 1), ','))
            if (!r.empty()) registers.push_back(r);
        rest = rest.substr(0, bracket);
    }
    if (rest.empty() || rest[0] != ',') return error = "no fields after the type chain", false;
    fields = split(rest.substr(1), ',');
    if (!fields.empty() && fields.back().empty()) fields.pop_back();
    return true;
}

bool readSymbol(const std::string &body, Symbol &symbol, std::string &error) {
    std::string name;
    std::vector<std::string> fields;
    if (!splitRecord(body, name, symbol.type, fields, symbol.registers, error)) return false;
    ScopedName scoped;
    if (!parseScopedName(name, scoped, error)) return false;
    if (fields.size() < 3) return error = "a symbol record needs space, on-stack and offset", false;
    if (!parseSpace(fields[0], symbol.space)) return error = "unknown address space '" + fields[0] + "'", false;
    int onStack = 0;
    if (!readInt(fields[1], onStack) || !readInt(fields[2], symbol.stackOffset))
        return error = "bad stack fields", false;
    symbol.onStack = onStack != 0;
    if (symbol.onStack) symbol.space = Space::Stack;
    if ((fields[0] == "H" || fields[0] == "J") && symbol.type.head().kind == TypeKind::BitField)
        symbol.space = Space::Bit;
    if (fields[0] == "I" && symbol.type.head().kind == TypeKind::Char) symbol.type.chain[0].kind = TypeKind::Sfr;
    if (fields[0] == "J") symbol.type.chain.back().kind = TypeKind::Sbit;
    symbol.name = scoped.name;
    symbol.scope = scoped.scope;
    symbol.level = scoped.level;
    symbol.block = scoped.block;
    symbol.sequence = scoped.sequence;
    if (scoped.scope == ScopeKind::File) symbol.module = scoped.scopeText;
    if (scoped.scope == ScopeKind::Local) {
        const size_t dot = scoped.scopeText.find('.');
        if (dot == std::string::npos) symbol.function = scoped.scopeText;
        else symbol.module = scoped.scopeText.substr(0, dot), symbol.function = scoped.scopeText.substr(dot + 1);
    }
    // A register symbol may come with no registers ("[]"): SDCC optimised it away.
    return true;
}

bool readFunction(const std::string &body, Function &function, std::string &error) {
    std::string name;
    Type type;
    std::vector<std::string> fields, registers;
    if (!splitRecord(body, name, type, fields, registers, error)) return false;
    ScopedName scoped;
    if (!parseScopedName(name, scoped, error)) return false;
    if (scoped.scope == ScopeKind::Local) return error = "a function with local scope", false;
    if (type.head().kind != TypeKind::Function) return error = "a function record whose type is no function", false;
    if (fields.size() < 6) return error = "a function record needs six fields", false;
    int onStack = 0, isInterrupt = 0;
    if (!readInt(fields[1], onStack) || !readInt(fields[3], isInterrupt) ||
        !readInt(fields[4], function.interruptNumber) || !readInt(fields[5], function.registerBank))
        return error = "bad function fields", false;
    function.name = scoped.name;
    function.fileScope = scoped.scope == ScopeKind::File;
    function.module = scoped.scopeText;
    function.type = type;
    function.reentrant = onStack != 0;
    function.isInterrupt = isInterrupt != 0;
    return true;
}

// "Fmodule$name[({0}S:S$m$0_0$0({1}SC:U),Z,0,0)(...)]"
bool readStructure(const std::string &body, Structure &structure, std::string &error) {
    const size_t open = body.find('[');
    if (open == std::string::npos || body.back() != ']') return error = "a structure record needs [members]", false;
    const std::vector<std::string> head = split(body.substr(0, open), '$');
    if (head.size() != 2 || head[0].empty() || head[1].empty()) return error = "bad structure name", false;
    structure.module = head[0].substr(1);
    structure.name = head[1];
    const std::string list = body.substr(open + 1, body.size() - open - 2);
    size_t at = 0;
    while (at < list.size()) {
        if (list[at] != '(' || list.compare(at, 2, "({") != 0) return error = "bad member list", false;
        const size_t offsetEnd = list.find('}', at);
        if (offsetEnd == std::string::npos) return error = "bad member offset", false;
        int offset = 0;
        if (!readInt(list.substr(at + 2, offsetEnd - at - 2), offset) || offset < 0)
            return error = "bad member offset", false;
        // the member's own record, up to the ')' that closes this member
        const size_t typeOpen = list.find('(', offsetEnd);
        const size_t typeClose = typeOpen == std::string::npos ? typeOpen : list.find(')', typeOpen);
        const size_t end = typeClose == std::string::npos ? typeClose : list.find(')', typeClose + 1);
        if (end == std::string::npos) return error = "unclosed member", false;
        std::string member = list.substr(offsetEnd + 1, end - offsetEnd - 1); // "S:S$m$0_0$0({1}SC:U),Z,0,0"
        if (member.rfind("S:", 0) != 0) return error = "a member without S:", false;
        Symbol symbol;
        if (!readSymbol(member.substr(2), symbol, error)) return false;
        structure.members.push_back(Member{symbol.name, static_cast<uint32_t>(offset), symbol.type});
        at = end + 1;
    }
    return true;
}

bool readLinker(const std::string &body, DebugInfo &info, std::vector<std::pair<std::string, uint32_t>> &addresses,
                std::string &error) {
    const size_t colon = body.rfind(':');
    if (colon == std::string::npos) return error = "a linker record needs :ADDRESS", false;
    const std::string key = body.substr(0, colon);
    const std::string hex = body.substr(colon + 1);
    char *end = nullptr;
    const unsigned long address = std::strtoul(hex.c_str(), &end, 16);
    if (hex.empty() || *end != '\0' || address > 0xFFFFFF) return error = "bad address '" + hex + "'", false;
    if (key.rfind("A$", 0) == 0) return true; // assembler lines: not needed for C debugging
    if (key.rfind("C$", 0) == 0) {
        // "C$file$line$level_block$seq"
        const std::vector<std::string> parts = split(key, '$');
        LineRecord record;
        int line = 0;
        if (parts.size() < 4 || parts[1].empty() || !readInt(parts[2], line) || line <= 0)
            return error = "bad line record '" + key + "'", false;
        record.file = parts[1];
        record.line = static_cast<uint32_t>(line);
        record.address = static_cast<uint32_t>(address);
        const size_t underscore = parts[3].find('_');
        if (underscore != std::string::npos) {
            readInt(parts[3].substr(0, underscore), record.level);
            readInt(parts[3].substr(underscore + 1), record.block);
            if (parts.size() > 4) readInt(parts[4], record.sequence);
        } else {
            readInt(parts[3], record.level);
            if (parts.size() > 4) readInt(parts[4], record.block);
        }
        info.lines.push_back(record);
        return true;
    }
    addresses.emplace_back(key, static_cast<uint32_t>(address));
    return true;
}

} // namespace

// Defined in debug_info.cpp: joins "L:" symbol and function records to what was read.
void attachAddresses(DebugInfo &info, const std::vector<std::pair<std::string, uint32_t>> &addresses);

DebugInfo readCdb(const std::string &text) {
    DebugInfo info;
    std::vector<std::pair<std::string, uint32_t>> addresses;
    std::istringstream in(text);
    std::string line;
    size_t number = 0;
    std::string module;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        std::string error;
        bool ok = false;
        if (line.size() < 2 || line[1] != ':') {
            error = "not a record";
        } else {
            const std::string body = line.substr(2);
            switch (line[0]) {
            case 'M':
                ok = !body.empty();
                if (ok) info.modules.push_back(body), module = body;
                else error = "a module record without a name";
                break;
            case 'F': {
                Function f;
                ok = readFunction(body, f, error);
                if (ok && f.module.empty()) f.module = module;
                if (ok) info.functions.push_back(f);
                break;
            }
            case 'S': {
                Symbol s;
                ok = readSymbol(body, s, error);
                if (ok && s.scope == ScopeKind::Local && s.module.empty()) s.module = module;
                if (ok) info.symbols.push_back(s);
                break;
            }
            case 'T': {
                Structure s;
                ok = readStructure(body, s, error);
                if (ok) info.structures.push_back(s);
                break;
            }
            case 'L': ok = readLinker(body, info, addresses, error); break;
            default: error = std::string("unknown record type '") + line[0] + "'";
            }
        }
        if (!ok) info.warnings.push_back(Warning{number, error});
    }
    attachAddresses(info, addresses);
    info.index();
    return info;
}

} // namespace t51::program::debug
