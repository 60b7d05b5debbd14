/*
 * Loads debug information for a program and answers questions about it: which function and source
 * line an address belongs to, which addresses a line has, which symbol a name means at a program
 * counter, and how large a type is. loadDebugInfo() prefers the .cdb beside the map and falls back
 * to the map's labels. index() must run once the records are filled in and before the queries,
 * since it sorts the lines, closes open function ends, sizes the structures and marks parameters.
 * Many queries return pointers into the record vectors, so these must not change while such a
 * pointer is in use.
 */
#include "program/debug_info/debug_info.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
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

// Directories are ignored when the full paths differ, so `src/main.c` matches `C:\work\main.c`.
bool sameFile(const std::string &recorded, const std::string &asked) {
    return recorded == asked || baseName(recorded) == baseName(asked);
}

// The structure a value of `type` holds in itself: after any arrays, a structure; none
// when a pointer or a function comes first.
const TypeElement *heldStructure(const Type &type) {
    // The chain runs from the outermost part of the type inwards: an array of 3 structures yields
    // the structure, a pointer to a structure yields nothing.
    for (const TypeElement &e : type.chain)
        if (e.kind != TypeKind::Array) return e.kind == TypeKind::Struct ? &e : nullptr;
    return nullptr;
}

// What kind of file is at `path`, for the files of debug information: only a regular file
// is read (a FIFO would block the reader, a directory reads as nothing).
enum class FileKind { Missing, Regular, Directory, Other };

// The error_code overload keeps a file system error from throwing; an error counts as Missing.
// Links are followed, so a link to a regular file is Regular.
FileKind fileKind(const std::string &path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status)) return FileKind::Missing;
    if (std::filesystem::is_regular_file(status)) return FileKind::Regular;
    if (std::filesystem::is_directory(status)) return FileKind::Directory;
    return FileKind::Other;
}

std::string notReadNote(const std::string &path, FileKind kind) {
    return path + (kind == FileKind::Directory ? " is a directory" : " is not a regular file (a FIFO, socket or device)") +
           ": not read";
}

std::string hexOffset(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
    return text;
}

} // namespace

void DebugInfo::warn(size_t line, std::string message) {
    // Warnings past the limit are only counted, so a badly damaged file cannot grow the list
    // without bound.
    if (warnings.size() < kMaxWarnings) warnings.push_back(Warning{line, std::move(message)});
    else ++warningsLeftOut;
}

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

// The order of steps matters. Structure sizes come first because dropping oversized symbols asks
// for them; the lines are sorted before byAddress_ records their positions; and the function ends
// are filled in before functionAt() is used on the lines, as it dereferences them.
void DebugInfo::index() {
    layOutStructures();
    leaveOutOversizedSymbols();
    // Stable, so records at the same address stay in recorded order; placeAt() then takes the last
    // of them.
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
        // Ends are inclusive: with the next entry at 0x120 this function ends at 0x11F. If the
        // next function has the same entry, no end is set here.
        if (!f.end && k + 1 < functionsByEntry_.size()) {
            const uint32_t next = *functions[functionsByEntry_[k + 1]].entry;
            if (next > *f.entry) f.end = next - 1;
        }
        // The last function, or one that shares its entry with the next, covers just its entry
        // address. From here on each function in functionsByEntry_ has an end.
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
        // body[k] stays -1 for a function without a usable level-1 record, and then none of its
        // symbols is marked as a parameter below.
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
        // With a body numbered 5, a level-1 symbol numbered 4 is a parameter and one numbered 5 is
        // an ordinary local.
        s.isParameter = body[it->second] >= 0 && s.sequence < body[it->second] && s.level == 1;
    }
}

const Function *DebugInfo::functionAt(uint32_t address) const {
    // Finds the first function that starts above the address; the one before it is the sole
    // candidate.
    auto it = std::upper_bound(functionsByEntry_.begin(), functionsByEntry_.end(), address,
                               [&](uint32_t a, size_t k) { return a < *functions[k].entry; });
    if (it == functionsByEntry_.begin()) return nullptr;
    const Function &f = functions[*std::prev(it)];
    // An address in a gap belongs to no function: with one function at 0x100 to 0x11F and the next
    // at 0x140, 0x130 picks the first and fails here.
    return address <= *f.end ? &f : nullptr;
}

const Function *DebugInfo::function(const std::string &name) const {
    for (const Function &f : functions)
        if (f.name == name && f.entry) return &f;
    return nullptr;
}

std::optional<SourcePlace> DebugInfo::placeAt(uint32_t address) const {
    const Function *f = functionAt(address);
    // Without this check, code that has no line records would be given the line of whatever code
    // lies before it.
    if (f == nullptr || !f->hasLines) return std::nullopt;
    auto it = std::upper_bound(byAddress_.begin(), byAddress_.end(), address,
                               [](uint32_t a, const LineIndex &i) { return a < i.address; });
    if (it == byAddress_.begin()) return std::nullopt;
    const LineRecord &r = lines[std::prev(it)->record];
    // The nearest record below may belong to an earlier function, when the address precedes the
    // first line record of its own.
    if (r.address < *f->entry) return std::nullopt;
    return SourcePlace{r.file, r.line, f};
}

bool DebugInfo::isLineStart(uint32_t address) const {
    // The comparison looks at addresses alone, so the record number 0 is just a filler.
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
    // Where spans overlap, the last match wins, which is the function placed later in `functions`.
    for (const auto &[f, span] : spans)
        if (span.first <= line && line <= span.second) within = f;
    for (const LineRecord &r : lines) {
        if (!sameFile(r.file, file) || r.line < line) continue;
        // A line outside every span is not confined, so one between two functions can move down to
        // the next function in the file.
        if (within && (r.address < *within->entry || r.address > *within->end)) continue;
        // Zero means that no line has been found yet.
        if (bestLine == 0 || r.line < bestLine) bestLine = r.line;
    }
    if (bestLine == 0) return std::nullopt;
    LineAddresses result;
    result.line = bestLine;
    result.moved = bestLine != line;
    // A line can own several separate runs of code, as a `for` header does with its start, test
    // and step, so all its addresses are kept. This pass is not limited to `within`; a repeated
    // address is entered once.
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

// Searches from the inside out, as C scoping does: locals of the function at `pc`, statics of its
// module, then globals. `inFunction` is written only when the result is null and some function has
// a local of that name, so a caller can say where the name does exist.
const Symbol *DebugInfo::lookup(const std::string &name, uint32_t pc, std::string *inFunction) const {
    const Function *f = functionAt(pc);
    const Symbol *best = nullptr;
    if (f != nullptr) {
        // The deepest level wins, so an inner block's variable hides an outer one of the same
        // name; at equal levels the first recorded stays. The program counter selects the function
        // but not the block within it.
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

const Symbol *DebugInfo::sharesHomeWith(const Symbol &symbol, const std::string &reg) const {
    if (symbol.scope != ScopeKind::Local || symbol.space != Space::Register) return nullptr;
    for (const Symbol &s : symbols) {
        // A symbol is told from itself by its address, so `symbol` must refer to an element of
        // `symbols`; a copy would be reported as sharing with its own original.
        if (&s == &symbol || s.scope != ScopeKind::Local || s.space != Space::Register || s.function != symbol.function ||
            s.module != symbol.module)
            continue;
        // An empty `reg` asks about any register. If `symbol` is in r6 and r7 and another local in
        // r7, they share a home, but asking about r6 alone finds nothing.
        for (const std::string &r : s.registers)
            if ((reg.empty() || r == reg) &&
                std::find(symbol.registers.begin(), symbol.registers.end(), r) != symbol.registers.end())
                return &s;
    }
    return nullptr;
}

// Two passes over the symbols put parameters before other locals and keep the recorded order
// within each group.
std::vector<const Symbol *> DebugInfo::localsOf(const Function &function) const {
    std::vector<const Symbol *> result;
    for (int parameters = 1; parameters >= 0; --parameters)
        for (const Symbol &s : symbols)
            if (s.scope == ScopeKind::Local && s.function == function.name &&
                (s.module.empty() || s.module == function.module) && s.isParameter == (parameters == 1))
                result.push_back(&s);
    // SDCC records a reentrant function's stack parameters before the first one, which
    // comes in registers: the declaration's order puts that one first.
    const auto firstLocal = std::find_if(result.begin(), result.end(), [](const Symbol *s) { return !s->isParameter; });
    // Only the parameter range is rearranged, and stably: those recorded as a, b on the stack and
    // then c in registers come out as c, a, b.
    std::stable_partition(result.begin(), firstLocal, [](const Symbol *s) { return !s->onStack; });
    return result;
}

// Prefers the module's own structure, since two files may declare different ones under one name,
// and otherwise takes the first recorded. The result may lack a layout; structure() filters those
// out.
const Structure *DebugInfo::declaredStructure(const std::string &name, const std::string &module) const {
    const auto it = structuresByName_.find(name);
    if (it == structuresByName_.end()) return nullptr;
    for (const size_t k : it->second)
        if (structures[k].module == module) return &structures[k];
    // A name gets into the index only along with a position, so the list has a first element.
    return &structures[it->second.front()];
}

const Structure *DebugInfo::structure(const std::string &name, const std::string &module) const {
    const Structure *s = declaredStructure(name, module);
    // noLayout holds the reason why a structure could not be sized; empty means that its size is
    // valid.
    return s != nullptr && s->noLayout.empty() ? s : nullptr;
}

// Structures are laid out once, by index(): a size here never walks the members, so a
// structure that contains itself cannot make it recurse.
std::optional<uint32_t> DebugInfo::knownSize(const Type &type) const {
    if (type.empty()) return type.size;
    size_t at = 0;
    uint32_t recorded = type.size; // the record's size for what the arrays hold
    for (; at < type.chain.size() && type.chain[at].kind == TypeKind::Array; ++at) {
        // Returning here also keeps a zero count out of the division below.
        if (type.chain[at].count == 0) return 0;
        // An undeclared structure has only the record's total to go by: 24 bytes for an array of 4
        // leaves 6 for each element, which the loop at the end multiplies back to 24.
        recorded /= type.chain[at].count;
    }
    if (at == type.chain.size()) return std::nullopt; // arrays of nothing: not a type
    uint64_t size = 0;
    switch (type.chain[at].kind) {
    case TypeKind::Function: size = 0; break;
    case TypeKind::Char:
    case TypeKind::Sfr:
    case TypeKind::Sbit:
    case TypeKind::BitField:
    case TypeKind::Void: size = 1; break;
    case TypeKind::Short:
    case TypeKind::Int: size = 2; break;
    case TypeKind::Long:
    case TypeKind::Float: size = 4; break;
    case TypeKind::Struct: {
        const Structure *s = declaredStructure(type.chain[at].structName);
        if (s == nullptr) size = recorded;
        else if (!s->noLayout.empty()) return std::nullopt;
        else size = s->size;
        break;
    }
    default: size = pointerSize(type.chain[at].kind); break;
    }
    // count times size: in 64 bits, each step checked, so nothing wraps.
    for (size_t k = at; k-- > 0;) {
        // Goes from the innermost array outwards: for int[3][4], 2 * 4 = 8 and then 8 * 3 = 24.
        size *= type.chain[k].count;
        if (size > kMaxObjectSize) return std::nullopt;
    }
    // Without arrays the loop does not run, so a bare type's size is checked here.
    if (size > kMaxObjectSize) return std::nullopt;
    return static_cast<uint32_t>(size);
}

// An unknown size and a true zero both give 0 here; code that must tell them apart needs
// knownSize().
uint32_t DebugInfo::sizeOf(const Type &type) const { return knownSize(type).value_or(0); }

// Sizes every structure from its members without recursion (a corrupt file may nest them
// deeply): a depth-first walk over "holds by value" with an explicit stack. A structure
// met again while still open closes a cycle: every one on that cycle contains itself.
void DebugInfo::layOutStructures() {
    structuresByName_.clear();
    // The walk below looks up held structures through this index, so it has to be complete first.
    // It stores positions, which the Structure pointers are turned back into.
    for (size_t k = 0; k < structures.size(); ++k) structuresByName_[structures[k].name].push_back(k);
    // Structures held in structures at most this deep: C asks compilers for 63 levels, and
    // whatever shows a value walks as deep as it nests.
    constexpr size_t kMaxNesting = 64;
    // Open means on the current path, with its members still being visited; Done means sized or
    // given a reason for having no size.
    enum class Mark : uint8_t { New, Open, Done };
    std::vector<Mark> marks(structures.size(), Mark::New);
    // A structure that holds no other has depth 1, and each holder is one deeper than the deepest
    // it holds.
    std::vector<size_t> depth(structures.size(), 1);
    for (Structure &s : structures) s.size = 0, s.noLayout.clear();
    for (size_t root = 0; root < structures.size(); ++root) {
        if (marks[root] != Mark::New) continue;
        std::vector<std::pair<size_t, size_t>> open = {{root, 0}}; // structure, next member
        marks[root] = Mark::Open;
        while (!open.empty()) {
            const size_t k = open.back().first;
            Structure &s = structures[k];
            if (open.back().second < s.members.size()) {
                // The member counter moves on before the held structure is opened, so the walk
                // resumes at the following member when it comes back.
                const TypeElement *held = heldStructure(s.members[open.back().second++].type);
                const Structure *inner = held ? declaredStructure(held->structName) : nullptr;
                // Scalars, pointers and undeclared structures need no visit. Pointers end the
                // search in heldStructure(), so a linked list node is not taken for a cycle.
                if (inner == nullptr) continue;
                const size_t j = static_cast<size_t>(inner - structures.data());
                if (marks[j] == Mark::New) {
                    marks[j] = Mark::Open;
                    open.emplace_back(j, 0);
                } else if (marks[j] == Mark::Open) {
                    // Steps back to where the cycle starts. With A and B open and B holding A,
                    // `from` goes from 2 to 1, and the path reads `A -> B -> A`. Structures opened
                    // before the cycle are not on it and get their own reason when they are sized.
                    size_t from = open.size();
                    while (open[from - 1].first != j) --from;
                    std::string path;
                    for (size_t i = from - 1; i < open.size(); ++i) path += structures[open[i].first].name + " -> ";
                    path += inner->name;
                    for (size_t i = from - 1; i < open.size(); ++i) {
                        Structure &c = structures[open[i].first];
                        // A structure on several cycles keeps the first reason found.
                        if (c.noLayout.empty())
                            c.noLayout = "struct " + c.name + " contains itself (" + path + "): its size is unknown";
                    }
                }
                continue;
            }
            // By now each declared structure held by value is either sized or has a reason in
            // noLayout, so knownSize() can rely on its result. The size is the furthest end of any
            // member, not a sum, which also suits members that share an offset: 2 and 4 bytes both
            // at offset 0 give 4.
            uint64_t size = 0;
            for (const Member &m : s.members) {
                // The first member that fails settles the matter, and a structure already found on
                // a cycle is not measured at all.
                if (!s.noLayout.empty()) break;
                const TypeElement *held = heldStructure(m.type);
                const Structure *inner = held ? declaredStructure(held->structName) : nullptr;
                const std::optional<uint32_t> memberSize = knownSize(m.type);
                // Tested before the member's size, which is unknown in this case as well and would
                // otherwise be blamed on a member too large.
                if (inner != nullptr && !inner->noLayout.empty())
                    s.noLayout = "struct " + s.name + " holds struct " + inner->name + ", which has no size";
                else if (inner != nullptr && (depth[k] = std::max(depth[k], depth[inner - structures.data()] + 1)) > kMaxNesting)
                    s.noLayout = "struct " + s.name + " nests structures more than " + std::to_string(kMaxNesting) + " deep";
                else if (!memberSize || m.offset + uint64_t{*memberSize} > kMaxObjectSize)
                    s.noLayout = "struct " + s.name + ": member '" + m.name + "' is larger than any memory of the 8051";
                else
                    size = std::max<uint64_t>(size, m.offset + uint64_t{*memberSize});
            }
            if (s.noLayout.empty()) s.size = static_cast<uint32_t>(size);
            else warn(s.record, s.noLayout);
            // Done keeps later roots, and other structures holding this one, from walking it
            // again.
            marks[k] = Mark::Done;
            open.pop_back();
        }
    }
}

// A variable whose size is beyond any memory (an element count times an element size
// that would wrap) comes from a corrupt record: left out, so that nothing shows values
// it never read. One that holds a structure without a layout stays, to be shown as such.
void DebugInfo::leaveOutOversizedSymbols() {
    // Erasing shifts the later symbols, so pointers or positions taken before index() no longer
    // hold.
    std::erase_if(symbols, [&](const Symbol &s) {
        if (s.type.empty() || knownSize(s.type)) return false;
        const TypeElement *held = heldStructure(s.type);
        const Structure *inner = held ? declaredStructure(held->structName) : nullptr;
        if (inner != nullptr && !inner->noLayout.empty()) return false;
        warn(s.record, "'" + s.name + "' (" + typeName(s.type) + ") is larger than any memory of the 8051: left out");
        return true;
    });
}

// Names are sorted and merged: a local used in five functions appears once.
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
    // Cuts off four characters, the length of `.map`.
    const std::string stem = map.substr(0, map.size() - 4);
    const std::string cdb = stem + ".cdb";
    std::vector<std::string> notes;
    if (const FileKind kind = fileKind(cdb); kind == FileKind::Regular) {
        std::ifstream in(cdb, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        source = cdb;
        return readCdb(text.str());
    } else if (kind != FileKind::Missing) {
        // Refused, and the .map read instead, as if there were no .cdb.
        notes.push_back(notReadNote(cdb, kind));
    }
    DebugInfo info;
    info.notes = std::move(notes);
    if (const FileKind kind = fileKind(map); kind != FileKind::Regular) {
        // A missing map is passed over in silence; one that exists but is no regular file leaves a
        // note. Either way the result has no functions.
        if (kind != FileKind::Missing) info.notes.push_back(notReadNote(map, kind));
        return info;
    }
    source = map;
    info.fromMapOnly = true;
    for (const auto &[label, address] : readMapFile(map).code) {
        Function f;
        // SDCC puts an underscore before C names in its labels, so `_main` becomes `main`; a label
        // that is just `_` is left as it is.
        f.name = label.size() > 1 && label[0] == '_' ? label.substr(1) : label;
        f.entry = address;
        info.functions.push_back(f);
    }
    // The map gives entries only; index() derives the ends from the following entries.
    info.index();
    return info;
}

// The last element of the chain gives the base name; the ones before it build the declarator
// around an empty place where a variable's name would stand.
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
    // Pointers go in front and arrays or functions behind. An array of 3 pointers to char grows
    // from `[3]` to `*[3]`, giving `char *[3]`; a pointer to an array of 3 char grows from `*` to
    // `(*)[3]`, giving `char (*)[3]`.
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

std::string codeAddressName(const DebugInfo *info, const std::map<std::string, uint32_t> &codeLabels, uint32_t address) {
    // A static function has no label of its own in the map: the debug information's
    // function names it where the nearest label would name some other routine.
    if (info != nullptr)
        if (const Function *f = info->functionAt(address); f != nullptr && !info->fromMapOnly)
            return address == *f->entry ? f->name : f->name + "+" + hexOffset(address - *f->entry);
    std::string best;
    uint32_t bestAddress = 0;
    for (const auto &[name, labelAddress] : codeLabels) {
        const uint32_t a = labelAddress & 0xFFFF;
        // Takes the nearest label at or below the address. The test for an empty `best` lets a
        // label at 0 be chosen, since 0 is not above the initial bestAddress; of several labels at
        // one address, the first in name order stays.
        if (a <= address && (best.empty() || a > bestAddress)) {
            best = name;
            bestAddress = a;
        }
    }
    // An empty result means that no label lies at or below the address; an exact hit gets no
    // offset.
    if (best.empty() || address == bestAddress) return best;
    return best + "+" + hexOffset(address - bestAddress);
}

} // namespace t51::program::debug
