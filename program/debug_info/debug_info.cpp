#include "program/debug_info/debug_info.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "program/map_file.h"

namespace t51::program::debug {
namespace {

std::string baseName(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool sameFile(const std::string &recorded, const std::string &asked) {
    return recorded == asked || baseName(recorded) == baseName(asked);
}

bool fileExists(const std::string &path) {
    std::ifstream in(path);
    return static_cast<bool>(in);
}

} // namespace

const char *spaceName(Space space) {
    switch (space) {
    case Space::Code: return "code";
    case Space::Xdata: return "xdata";
    case Space::Pdata: return "pdata";
    case Space::Data: return "data";
    case Space::Idata: return "idata";
    case Space::Bit: return "bit";
    case Space::Sfr: return "sfr";
    case Space::Register: return "register";
    case Space::Stack: return "stack";
    case Space::ExternalStack: return "external stack";
    case Space::None: return "none";
    }
    return "none";
}

// "G$main$0$0", "Fmodule$fill$0$0" (a function's entry or a variable's address),
// "XG$main$0$0" (a function's end), "Lmodule.function$name$1_0$5" (a local's address).
void attachAddresses(DebugInfo &info, const std::vector<std::pair<std::string, uint32_t>> &addresses) {
    for (const auto &[key, address] : addresses) {
        const bool isEnd = key[0] == 'X';
        const std::string text = isEnd ? key.substr(1) : key;
        const std::vector<std::string> parts = [&] {
            std::vector<std::string> p;
            std::stringstream in(text);
            std::string part;
            while (std::getline(in, part, '$')) p.push_back(part);
            return p;
        }();
        if (parts.size() < 3 || parts[0].empty()) continue;
        const char scope = parts[0][0];
        const std::string scopeText = parts[0].substr(1);
        const std::string &name = parts[1];
        bool matched = false;
        if (scope == 'G' || scope == 'F') {
            for (Function &f : info.functions) {
                if (f.name != name || f.fileScope != (scope == 'F') || (scope == 'F' && f.module != scopeText)) continue;
                (isEnd ? f.end : f.entry) = address;
                matched = true;
            }
        }
        if (matched || isEnd) continue;
        // Variables: the same scoped name as their "S:" record.
        bool found = false;
        for (Symbol &s : info.symbols) {
            if (s.name != name || s.type.head().kind == TypeKind::Function) continue;
            if (scope == 'G' && s.scope != ScopeKind::Global) continue;
            if (scope == 'F' && (s.scope != ScopeKind::File || s.module != scopeText)) continue;
            if (scope == 'L') {
                const std::string function = scopeText.substr(scopeText.find('.') + 1);
                if (s.scope != ScopeKind::Local || s.function != function) continue;
                const std::string levelBlock = std::to_string(s.level) + "_" + std::to_string(s.block);
                if (parts[2] != levelBlock && parts[2] != std::to_string(s.level)) continue;
                if (parts.size() > 3 && s.sequence >= 0 && parts[3] != std::to_string(s.sequence)) continue;
            }
            s.address = address;
            found = true;
        }
        // SDCC sometimes writes a local's address without its "S:" record (seen for
        // overlaid locals): keep the name and place, with no type.
        if (!found && scope == 'L' && parts.size() >= 3) {
            Symbol s;
            s.name = name;
            s.scope = ScopeKind::Local;
            const size_t dot = scopeText.find('.');
            if (dot != std::string::npos) s.module = scopeText.substr(0, dot);
            s.function = scopeText.substr(dot == std::string::npos ? 0 : dot + 1);
            const size_t underscore = parts[2].find('_');
            s.level = std::atoi(parts[2].substr(0, underscore).c_str());
            if (underscore != std::string::npos) s.block = std::atoi(parts[2].substr(underscore + 1).c_str());
            if (parts.size() > 3) s.sequence = std::atoi(parts[3].c_str());
            s.space = address < 0x100 ? Space::Data : Space::Xdata;
            s.address = address;
            info.symbols.push_back(s);
        }
    }
}

void DebugInfo::index() {
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LineRecord &a, const LineRecord &b) { return a.address < b.address; });
    byAddress_.clear();
    for (size_t i = 0; i < lines.size(); ++i) byAddress_.push_back({lines[i].address, i});

    // Functions without an end (from a map) end where the next one starts.
    functionsByEntry_.clear();
    for (size_t i = 0; i < functions.size(); ++i)
        if (functions[i].entry) functionsByEntry_.push_back(i);
    std::sort(functionsByEntry_.begin(), functionsByEntry_.end(),
              [&](size_t a, size_t b) { return *functions[a].entry < *functions[b].entry; });
    for (size_t k = 0; k < functionsByEntry_.size(); ++k) {
        Function &f = functions[functionsByEntry_[k]];
        if (!f.end && k + 1 < functionsByEntry_.size()) {
            const uint32_t next = *functions[functionsByEntry_[k + 1]].entry;
            if (next > *f.entry) f.end = next - 1;
        }
        if (!f.end) f.end = *f.entry;
    }
    // Which functions have lines, and the scope number of each one's body: the lowest
    // that its level-1 line records carry.
    std::vector<int> body(functions.size(), -1);
    for (const LineRecord &r : lines) {
        const Function *f = functionAt(r.address);
        if (f == nullptr) continue;
        const size_t k = static_cast<size_t>(f - functions.data());
        functions[k].hasLines = true;
        if (r.level == 1 && r.sequence >= 0 && (body[k] < 0 || r.sequence < body[k])) body[k] = r.sequence;
    }
    // Parameters: SDCC numbers a function's parameter scope one below its body's.
    std::map<std::string, size_t> byName;
    for (size_t k = 0; k < functions.size(); ++k)
        if (functions[k].entry) byName.emplace(functions[k].name, k);
    for (Symbol &s : symbols) {
        if (s.scope != ScopeKind::Local || s.sequence < 0) continue;
        const auto it = byName.find(s.function);
        if (it == byName.end()) continue;
        s.isParameter = body[it->second] >= 0 && s.sequence < body[it->second] && s.level == 1;
    }
}

const Function *DebugInfo::functionAt(uint32_t address) const {
    auto it = std::upper_bound(functionsByEntry_.begin(), functionsByEntry_.end(), address,
                               [&](uint32_t a, size_t k) { return a < *functions[k].entry; });
    if (it == functionsByEntry_.begin()) return nullptr;
    const Function &f = functions[*std::prev(it)];
    return address <= *f.end ? &f : nullptr;
}

const Function *DebugInfo::function(const std::string &name) const {
    for (const Function &f : functions)
        if (f.name == name && f.entry) return &f;
    return nullptr;
}

std::optional<SourcePlace> DebugInfo::placeAt(uint32_t address) const {
    const Function *f = functionAt(address);
    if (f == nullptr || !f->hasLines) return std::nullopt;
    auto it = std::upper_bound(byAddress_.begin(), byAddress_.end(), address,
                               [](uint32_t a, const LineIndex &i) { return a < i.address; });
    if (it == byAddress_.begin()) return std::nullopt;
    const LineRecord &r = lines[std::prev(it)->record];
    if (r.address < *f->entry) return std::nullopt;
    return SourcePlace{r.file, r.line, f};
}

bool DebugInfo::isLineStart(uint32_t address) const {
    return std::binary_search(byAddress_.begin(), byAddress_.end(), LineIndex{address, 0},
                              [](const LineIndex &a, const LineIndex &b) { return a.address < b.address; });
}

std::optional<LineAddresses> DebugInfo::addressesOf(const std::string &file, uint32_t line) const {
    // The function whose lines span `line`, so that a line with no code moves within it.
    uint32_t bestLine = 0;
    const Function *within = nullptr;
    std::map<const Function *, std::pair<uint32_t, uint32_t>> spans; // lowest and highest line
    for (const LineRecord &r : lines) {
        if (!sameFile(r.file, file)) continue;
        const Function *f = functionAt(r.address);
        if (f == nullptr) continue;
        auto [it, fresh] = spans.try_emplace(f, r.line, r.line);
        if (!fresh) it->second.first = std::min(it->second.first, r.line), it->second.second = std::max(it->second.second, r.line);
    }
    for (const auto &[f, span] : spans)
        if (span.first <= line && line <= span.second) within = f;
    for (const LineRecord &r : lines) {
        if (!sameFile(r.file, file) || r.line < line) continue;
        if (within && (r.address < *within->entry || r.address > *within->end)) continue;
        if (bestLine == 0 || r.line < bestLine) bestLine = r.line;
    }
    if (bestLine == 0) return std::nullopt;
    LineAddresses result;
    result.line = bestLine;
    result.moved = bestLine != line;
    for (const LineRecord &r : lines)
        if (sameFile(r.file, file) && r.line == bestLine &&
            std::find(result.addresses.begin(), result.addresses.end(), r.address) == result.addresses.end())
            result.addresses.push_back(r.address);
    std::sort(result.addresses.begin(), result.addresses.end());
    return result;
}

std::vector<std::string> DebugInfo::files() const {
    std::set<std::string> names;
    for (const LineRecord &r : lines) names.insert(r.file);
    return {names.begin(), names.end()};
}

const Symbol *DebugInfo::lookup(const std::string &name, uint32_t pc, std::string *inFunction) const {
    const Function *f = functionAt(pc);
    const Symbol *best = nullptr;
    if (f != nullptr) {
        for (const Symbol &s : symbols)
            if (s.scope == ScopeKind::Local && s.name == name && s.function == f->name &&
                (s.module.empty() || s.module == f->module) && (best == nullptr || s.level > best->level))
                best = &s;
        if (best) return best;
        for (const Symbol &s : symbols)
            if (s.scope == ScopeKind::File && s.name == name && s.module == f->module &&
                s.type.head().kind != TypeKind::Function)
                return &s;
    }
    for (const Symbol &s : symbols)
        if (s.scope == ScopeKind::Global && s.name == name && s.type.head().kind != TypeKind::Function) return &s;
    // A file's static when the program counter is in none of its functions: unambiguous only.
    for (const Symbol &s : symbols)
        if (s.scope == ScopeKind::File && s.name == name && s.type.head().kind != TypeKind::Function && f == nullptr)
            return &s;
    if (inFunction)
        for (const Symbol &s : symbols)
            if (s.scope == ScopeKind::Local && s.name == name) {
                *inFunction = s.function;
                break;
            }
    return nullptr;
}

std::vector<const Symbol *> DebugInfo::localsOf(const Function &function) const {
    std::vector<const Symbol *> result;
    for (int parameters = 1; parameters >= 0; --parameters)
        for (const Symbol &s : symbols)
            if (s.scope == ScopeKind::Local && s.function == function.name &&
                (s.module.empty() || s.module == function.module) && s.isParameter == (parameters == 1))
                result.push_back(&s);
    return result;
}

const Structure *DebugInfo::structure(const std::string &name, const std::string &module) const {
    const Structure *any = nullptr;
    for (const Structure &s : structures) {
        if (s.name != name) continue;
        if (s.module == module) return &s;
        if (!any) any = &s;
    }
    return any;
}

uint32_t DebugInfo::sizeOf(const Type &type) const {
    if (type.empty()) return type.size;
    const TypeElement &head = type.head();
    switch (head.kind) {
    case TypeKind::Array: return head.count * sizeOf(type.inner());
    case TypeKind::Function: return 0;
    case TypeKind::Char:
    case TypeKind::Sfr:
    case TypeKind::Sbit:
    case TypeKind::BitField:
    case TypeKind::Void: return 1;
    case TypeKind::Short:
    case TypeKind::Int: return 2;
    case TypeKind::Long:
    case TypeKind::Float: return 4;
    case TypeKind::Struct: {
        const Structure *s = structure(head.structName);
        if (s == nullptr) return type.size;
        uint32_t size = 0;
        for (const Member &m : s->members) size = std::max(size, m.offset + sizeOf(m.type));
        return size;
    }
    default: return pointerSize(head.kind);
    }
}

std::vector<std::string> DebugInfo::names() const {
    std::set<std::string> all;
    for (const Symbol &s : symbols) all.insert(s.name);
    for (const Function &f : functions) all.insert(f.name);
    return {all.begin(), all.end()};
}

DebugInfo loadDebugInfo(const std::string &hexPath, std::string &source) {
    source.clear();
    const std::string map = mapFileFor(hexPath);
    if (map.empty()) return {};
    const std::string stem = map.substr(0, map.size() - 4);
    const std::string cdb = stem + ".cdb";
    if (fileExists(cdb)) {
        std::ifstream in(cdb, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        source = cdb;
        return readCdb(text.str());
    }
    DebugInfo info;
    if (!fileExists(map)) return info;
    source = map;
    info.fromMapOnly = true;
    for (const auto &[label, address] : readMapFile(map).code) {
        Function f;
        f.name = label.size() > 1 && label[0] == '_' ? label.substr(1) : label;
        f.entry = address;
        info.functions.push_back(f);
    }
    info.index();
    return info;
}

std::string typeName(const Type &type) {
    if (type.empty()) return "?";
    const TypeElement &base = type.chain.back();
    std::string name;
    const std::string sign = type.isUnsigned ? "unsigned " : "";
    switch (base.kind) {
    case TypeKind::Char: name = sign + "char"; break;
    case TypeKind::Short: name = sign + "short"; break;
    case TypeKind::Int: name = sign + "int"; break;
    case TypeKind::Long: name = sign + "long"; break;
    case TypeKind::Float: name = "float"; break;
    case TypeKind::Void: name = "void"; break;
    case TypeKind::Struct: name = "struct " + base.structName; break;
    case TypeKind::BitField: name = base.bitWidth == 1 ? "bit" : "bit field:" + std::to_string(base.bitWidth); break;
    case TypeKind::Sbit: name = "sbit"; break;
    case TypeKind::Sfr: name = "sfr"; break;
    default: name = "?"; break;
    }
    std::string declarator;
    for (size_t i = 0; i + 1 < type.chain.size(); ++i) {
        const TypeElement &e = type.chain[i];
        switch (e.kind) {
        case TypeKind::Array:
        case TypeKind::Function:
            if (!declarator.empty() && declarator.back() == '*') declarator = "(" + declarator + ")";
            declarator += e.kind == TypeKind::Array ? "[" + std::to_string(e.count) + "]" : "()";
            break;
        case TypeKind::GenericPointer: declarator = "*" + declarator; break;
        case TypeKind::CodePointer: declarator = "__code *" + declarator; break;
        case TypeKind::XdataPointer: declarator = "__xdata *" + declarator; break;
        case TypeKind::PdataPointer: declarator = "__pdata *" + declarator; break;
        case TypeKind::DataPointer: declarator = "__data *" + declarator; break;
        case TypeKind::IdataPointer: declarator = "__idata *" + declarator; break;
        default: break;
        }
    }
    return declarator.empty() ? name : name + " " + declarator;
}

} // namespace t51::program::debug
