// The .cdb text, one record a line: "M:" module, "F:" function, "S:" symbol, "T:"
// structure, "L:" linker record (a symbol's or function's address, a C or assembler
// line's address, a function's end).
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <unordered_map>

#include "program/debug_info/debug_info.h"
#include "program/mcs51/number.h"

namespace t51::program::debug {
namespace {

struct ScopedName {
    ScopeKind scope = ScopeKind::Global;
    std::string scopeText; // the module (F) or "module.function" / "function" (L)
    std::string name;
    int level = 0, block = 0, sequence = -1;
};

bool readInt(const std::string &text, int &value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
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
        for (const std::string &r : split(rest.substr(bracket + 1, end - bracket - 1), ',')) {
            if (r.empty()) continue;
            if (r.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") != std::string::npos)
                return error = "bad register name '" + r + "'", false;
            registers.push_back(r);
        }
        // A value held in registers is at most eight bytes (a long long).
        if (registers.size() > 8) return error = "more than eight registers for one value", false;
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
        if (parts.size() < 4 || parts[1].empty()) return error = "bad line record '" + key + "'", false;
        std::string why;
        if (!mcs51::parseLineNumber(parts[2], record.line, why)) return error = "line record '" + key + "': " + why, false;
        record.file = parts[1];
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

// The key a linker record and its symbol share: "G name", "F module name" or
// "L function name". Locals named alike in many functions land in separate buckets.
std::string joinKey(char scope, const std::string &scopeText, const std::string &name) {
    return std::string(1, scope) + '\n' + scopeText + '\n' + name;
}

std::string joinKey(const Symbol &s) {
    switch (s.scope) {
    case ScopeKind::Global: return joinKey('G', {}, s.name);
    case ScopeKind::File: return joinKey('F', s.module, s.name);
    case ScopeKind::Local: return joinKey('L', s.function, s.name);
    }
    return {};
}

// "G$main$0$0", "Fmodule$fill$0$0" (a function's entry or a variable's address),
// "XG$main$0$0" (a function's end), "Lmodule.function$name$1_0$5" (a local's address).
// Each record finds its function or symbols through an index by scoped name, so the join
// takes time in step with the number of records.
void attachAddresses(DebugInfo &info, const std::vector<std::pair<std::string, uint32_t>> &addresses) {
    std::unordered_map<std::string, std::vector<size_t>> functionsByName, symbolsByKey;
    for (size_t i = 0; i < info.functions.size(); ++i) functionsByName[info.functions[i].name].push_back(i);
    for (size_t i = 0; i < info.symbols.size(); ++i)
        if (info.symbols[i].type.head().kind != TypeKind::Function) symbolsByKey[joinKey(info.symbols[i])].push_back(i);
    static const std::vector<size_t> none;
    auto bucket = [](const auto &map, const std::string &key) -> const std::vector<size_t> & {
        const auto it = map.find(key);
        return it == map.end() ? none : it->second;
    };
    for (const auto &[key, address] : addresses) {
        const bool isEnd = key[0] == 'X';
        const std::vector<std::string> parts = split(isEnd ? key.substr(1) : key, '$');
        if (parts.size() < 3 || parts[0].empty()) continue;
        const char scope = parts[0][0];
        const std::string scopeText = parts[0].substr(1);
        const std::string &name = parts[1];
        bool matched = false;
        if (scope == 'G' || scope == 'F') {
            for (const size_t k : bucket(functionsByName, name)) {
                Function &f = info.functions[k];
                if (f.fileScope != (scope == 'F') || (scope == 'F' && f.module != scopeText)) continue;
                (isEnd ? f.end : f.entry) = address;
                matched = true;
            }
        }
        if (matched || isEnd || (scope != 'G' && scope != 'F' && scope != 'L')) continue;
        // Variables: the same scoped name as their "S:" record.
        const std::string function = scopeText.substr(scopeText.find('.') + 1);
        const std::string symbolKey = joinKey(scope, scope == 'G' ? std::string() : scope == 'F' ? scopeText : function, name);
        bool found = false;
        for (const size_t k : bucket(symbolsByKey, symbolKey)) {
            Symbol &s = info.symbols[k];
            if (scope == 'L') {
                const std::string levelBlock = std::to_string(s.level) + "_" + std::to_string(s.block);
                if (parts[2] != levelBlock && parts[2] != std::to_string(s.level)) continue;
                if (parts.size() > 3 && s.sequence >= 0 && parts[3] != std::to_string(s.sequence)) continue;
            }
            s.address = address;
            found = true;
        }
        // SDCC sometimes writes a local's address without its "S:" record (seen for
        // overlaid locals): keep the name and place, with no type.
        if (!found && scope == 'L') {
            Symbol s;
            s.name = name;
            s.scope = ScopeKind::Local;
            const size_t dot = scopeText.find('.');
            if (dot != std::string::npos) s.module = scopeText.substr(0, dot);
            s.function = function;
            const size_t underscore = parts[2].find('_');
            readInt(parts[2].substr(0, underscore), s.level);
            if (underscore != std::string::npos) readInt(parts[2].substr(underscore + 1), s.block);
            if (parts.size() > 3) readInt(parts[3], s.sequence);
            s.space = address < 0x100 ? Space::Data : Space::Xdata;
            s.address = address;
            symbolsByKey[symbolKey].push_back(info.symbols.size());
            info.symbols.push_back(s);
        }
    }
}

} // namespace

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
                s.record = number;
                ok = readSymbol(body, s, error);
                if (ok && s.scope == ScopeKind::Local && s.module.empty()) s.module = module;
                if (ok) info.symbols.push_back(s);
                break;
            }
            case 'T': {
                Structure s;
                s.record = number;
                ok = readStructure(body, s, error);
                if (ok) info.structures.push_back(s);
                break;
            }
            case 'L': ok = readLinker(body, info, addresses, error); break;
            default: error = std::string("unknown record type '") + line[0] + "'";
            }
        }
        if (!ok) info.warn(number, error);
    }
    attachAddresses(info, addresses);
    info.index();
    return info;
}

} // namespace t51::program::debug
