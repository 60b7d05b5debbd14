#include "program/debug_info/register_owner.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>

#include "program/debug_info/entry_code.h"
#include "program/mcs51/opcodes.h"

namespace t51::program::debug {

namespace {

using mcs51::Flow;

// Pushes of one register still to be popped on a way back: more than SDCC nests.
constexpr int kMaxSaved = 8;

bool isIdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The text after position `at`, spaces skipped.
std::string_view after(const std::string &text, size_t at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])) != 0) ++at;
    return std::string_view(text).substr(at);
}

// The text before position `at`, spaces skipped (its end is the nearest character).
std::string_view before(const std::string &text, size_t at) {
    while (at > 0 && std::isspace(static_cast<unsigned char>(text[at - 1])) != 0) --at;
    return std::string_view(text).substr(0, at);
}

// The C lines whose code holds `address`: every record at the nearest line start at or
// before it (SDCC puts a function's header line and its first body line at one address).
std::vector<const LineRecord *> linesHolding(const DebugInfo &info, const Function &f, uint32_t address) {
    auto it = std::upper_bound(info.lines.begin(), info.lines.end(), address,
                               [](uint32_t a, const LineRecord &r) { return a < r.address; });
    std::vector<const LineRecord *> found;
    if (it == info.lines.begin()) return found;
    const uint32_t start = std::prev(it)->address;
    if (start < (*f.entry & 0xFFFF)) return found;
    for (; it != info.lines.begin() && std::prev(it)->address == start; --it) found.push_back(&*std::prev(it));
    return found;
}

} // namespace

std::optional<std::vector<uint32_t>> reachingStores(const DebugInfo &info, const Function &f, uint32_t pc, size_t r,
                                                    bool restored, const CodeReader &code) {
    Layout layout;
    pc &= 0xFFFF;
    if (!f.entry || r > 7 || !layOut(f, code, layout) || !layout.at.count(pc)) return std::nullopt;
    const uint32_t entry = *f.entry & 0xFFFF;
    const auto self = static_cast<uint8_t>(f.registerBank * 8 + static_cast<int>(r));
    std::set<uint32_t> stores;
    // A way back: where it is, and how many pushes of the register it still has to pass
    // (each pop met on the way back restores what a push before it saved).
    std::vector<std::pair<uint32_t, int>> pending{{pc, restored ? 1 : 0}};
    std::set<std::pair<uint32_t, int>> seen(pending.begin(), pending.end());
    while (!pending.empty()) {
        const auto [at, saved] = pending.back();
        pending.pop_back();
        if (at == entry) return std::nullopt; // the caller's value
        const auto in = layout.before.find(at);
        if (in == layout.before.end()) continue; // reached from nowhere in the function
        for (const uint32_t from : in->second) {
            const Decoded &d = layout.at.at(from);
            int next = saved;
            if (d.flow == Flow::Call) {
                if (callsProgramFunction(info, d) && saved == 0) return std::nullopt;
            } else if (d.bytes[0] == mcs51::op::kPopDirect && d.bytes[1] == self) {
                if (++next > kMaxSaved) return std::nullopt;
            } else if (d.bytes[0] == mcs51::op::kPushDirect && d.bytes[1] == self && saved > 0) {
                --next;
            } else if (saved == 0 && registerUse(d.bytes, f.registerBank).writes[r]) {
                stores.insert(from);
                continue;
            }
            if (seen.insert({from, next}).second) pending.emplace_back(from, next);
        }
    }
    if (stores.empty()) return std::nullopt;
    return std::vector<uint32_t>(stores.begin(), stores.end());
}

bool lineAssigns(const std::string &text, const std::string &name) {
    if (name.empty()) return false;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        const size_t end = at + name.size();
        if ((at > 0 && isIdentifierChar(text[at - 1])) || (end < text.size() && isIdentifierChar(text[end]))) continue;
        const std::string_view left = before(text, at);
        if (left.ends_with(".") || left.ends_with("->")) continue; // a member of the same name
        if (left.ends_with("++") || left.ends_with("--")) return true;
        const std::string_view right = after(text, end);
        if (right.starts_with("++") || right.starts_with("--")) return true;
        if (right.starts_with("=") && !right.starts_with("==")) return true;
        for (const char *op : {"+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="})
            if (right.starts_with(op)) return true;
    }
    return false;
}

std::string registerOwner(const DebugInfo &info, const Function &f, uint32_t pc, size_t r, bool restored,
                          const CodeReader &code, const LineText &lineText) {
    if (!lineText || r > 7) return {};
    const std::string name = "r" + std::to_string(r);
    std::vector<const Symbol *> homed;
    for (const Symbol *s : info.localsOf(f))
        if (s->space == Space::Register && std::find(s->registers.begin(), s->registers.end(), name) != s->registers.end())
            homed.push_back(s);
    if (homed.size() < 2) return {};
    const auto stores = reachingStores(info, f, pc, r, restored, code);
    if (!stores) return {};
    const uint32_t body = bodyStart(info, f, code);
    // Stopped inside a statement, a store of that statement may be a temporary's.
    const std::vector<const LineRecord *> here = linesHolding(info, f, pc & 0xFFFF);
    const bool insideLine = !here.empty() && here.front()->address != (pc & 0xFFFF);
    std::string owner;
    for (const uint32_t store : *stores) {
        std::vector<const Symbol *> assigned;
        const std::vector<const LineRecord *> lines = linesHolding(info, f, store);
        if (lines.empty() || (insideLine && lines.front()->address == here.front()->address)) return {};
        for (const LineRecord *line : lines) {
            const auto text = lineText(line->file, line->line);
            if (!text) return {};
            for (const Symbol *s : homed)
                if (lineAssigns(*text, s->name) && std::find(assigned.begin(), assigned.end(), s) == assigned.end())
                    assigned.push_back(s);
        }
        if (assigned.empty() && store < body) {
            // The code before the body, on the header's line: the parameters' stores, or
            // in a function without them, the first statement's that SDCC moved there.
            for (const Symbol *s : homed)
                if (s->isParameter) assigned.push_back(s);
            if (assigned.empty()) continue;
        }
        // A line that assigns none of them, or several, does not say.
        if (assigned.size() != 1 || (!owner.empty() && owner != assigned.front()->name)) return {};
        owner = assigned.front()->name;
    }
    return owner;
}

} // namespace t51::program::debug
