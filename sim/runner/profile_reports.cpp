#include "sim/runner/profile_reports.h"

#include "program/mcs51/opcodes.h"

#include <map>
#include <set>
#include <tuple>

namespace sim {

using t51::program::debug::DebugInfo;
using t51::program::debug::Function;
using t51::program::debug::LineRecord;

namespace {

// The line records that name code of a function with lines, one per (address, file, line).
std::vector<const LineRecord *> codeLines(const DebugInfo &info)
{
    std::vector<const LineRecord *> records;
    std::set<std::tuple<uint32_t, std::string, uint32_t>> seen;
    for (const LineRecord &r : info.lines) {
        const Function *f = info.functionAt(r.address);
        if (f && f->hasLines && r.address <= 0xFFFF && seen.emplace(r.address, r.file, r.line).second)
            records.push_back(&r);
    }
    return records;
}

// The file and line of a function's entry: its lowest line record.
std::pair<std::string, uint32_t> entryLine(const DebugInfo &info, const Function &f)
{
    const LineRecord *first = nullptr;
    for (const LineRecord &r : info.lines)
        if (r.address >= *f.entry && r.address <= *f.end && (!first || r.address < first->address))
            first = &r;
    return first ? std::make_pair(first->file, first->line) : std::make_pair(std::string("??"), 0u);
}

struct Cost {
    uint64_t cycles = 0, instructions = 0;
};

} // namespace

void writeLcov(std::ostream &out, const CodeProfile &profile, const DebugInfo &info, const Cpu51 &cpu,
               const SourcePath &sourcePath)
{
    struct Branch {
        uint32_t line;
        uint16_t address;
    };
    struct FileReport {
        std::map<uint32_t, uint64_t> lines;
        std::vector<Branch> branches;
        std::vector<std::pair<uint32_t, const Function *>> functions;
    };
    std::map<std::string, FileReport> files;
    for (const LineRecord *r : codeLines(info))
        files[r->file].lines[r->line] += profile.executions(static_cast<uint16_t>(r->address));
    for (const Function &f : info.functions) {
        if (!f.hasLines || !f.entry || *f.end > 0xFFFF)
            continue;
        const auto [file, line] = entryLine(info, f);
        files[file].functions.emplace_back(line, &f);
        // The function's instructions in order from its entry: its conditional jumps.
        for (uint32_t at = *f.entry; at <= *f.end;) {
            const auto &op = t51::program::mcs51::kOpcodes[cpu.code(static_cast<uint16_t>(at))];
            if (op.flow == t51::program::mcs51::Flow::Branch)
                if (auto place = info.placeAt(at))
                    files[place->file].branches.push_back({place->line, static_cast<uint16_t>(at)});
            at += op.length;
        }
    }
    out << "TN:\n";
    for (const auto &[file, report] : files) {
        out << "SF:" << sourcePath(file) << "\n";
        size_t hit = 0;
        for (const auto &[line, f] : report.functions)
            out << "FN:" << line << "," << f->name << "\n";
        for (const auto &[line, f] : report.functions) {
            const uint64_t count = profile.entries(static_cast<uint16_t>(*f->entry));
            out << "FNDA:" << count << "," << f->name << "\n";
            hit += count > 0;
        }
        out << "FNF:" << report.functions.size() << "\nFNH:" << hit << "\n";
        hit = 0;
        std::map<uint32_t, unsigned> blocks; // per line: its conditional jumps so far
        for (const Branch &b : report.branches) {
            const uint64_t runs = profile.executions(b.address), taken = profile.taken(b.address);
            const unsigned block = blocks[b.line]++;
            if (runs == 0) {
                out << "BRDA:" << b.line << "," << block << ",0,-\nBRDA:" << b.line << "," << block << ",1,-\n";
                continue;
            }
            out << "BRDA:" << b.line << "," << block << ",0," << taken << "\n";
            out << "BRDA:" << b.line << "," << block << ",1," << runs - taken << "\n";
            hit += (taken > 0) + (runs - taken > 0);
        }
        out << "BRF:" << report.branches.size() * 2 << "\nBRH:" << hit << "\n";
        hit = 0;
        for (const auto &[line, count] : report.lines) {
            out << "DA:" << line << "," << count << "\n";
            hit += count > 0;
        }
        out << "LF:" << report.lines.size() << "\nLH:" << hit << "\nend_of_record\n";
    }
}

void writeCallgrind(std::ostream &out, const CodeProfile &profile, const DebugInfo &info, const SourcePath &sourcePath,
                    const std::string &command)
{
    const std::string outside = "(outside functions)";
    // Where an address's cost goes: file, function, line.
    auto placeOf = [&](uint16_t address) {
        const Function *f = info.functionAt(address);
        if (auto place = info.placeAt(address))
            return std::make_tuple(place->file, f->name, place->line);
        if (f && f->entry) {
            const auto [file, line] = entryLine(info, *f);
            return std::make_tuple(file, f->name, line);
        }
        return std::make_tuple(std::string("??"), outside, 0u);
    };
    struct Call {
        std::string file, function;
        uint32_t line, calleeLine;
        CallCost cost;
    };
    struct FunctionReport {
        std::map<uint32_t, Cost> lines;
        std::vector<std::pair<uint32_t, Call>> calls; // by call site line
    };
    std::map<std::pair<std::string, std::string>, FunctionReport> functions;
    Cost total;
    for (uint32_t a = 0; a <= 0xFFFF; ++a) {
        const uint16_t address = static_cast<uint16_t>(a);
        if (!profile.executions(address) && !profile.cycles(address))
            continue;
        const auto [file, function, line] = placeOf(address);
        Cost &c = functions[{file, function}].lines[line];
        c.cycles += profile.cycles(address);
        c.instructions += profile.executions(address);
        total.cycles += profile.cycles(address);
        total.instructions += profile.executions(address);
    }
    for (const auto &[arc, cost] : profile.calls()) {
        const auto [file, function, line] = placeOf(arc.first);
        const auto [calleeFile, callee, calleeLine] = placeOf(arc.second);
        functions[{file, function}].calls.emplace_back(line, Call{calleeFile, callee, line, calleeLine, cost});
    }
    out << "# callgrind format\nversion: 1\ncreator: sim51\ncmd: " << command
        << "\npositions: line\nevents: Cycles Instructions\nsummary: " << total.cycles << " " << total.instructions
        << "\n";
    for (const auto &[key, report] : functions) {
        out << "\nfl=" << (key.first == "??" ? key.first : sourcePath(key.first)) << "\nfn=" << key.second << "\n";
        for (const auto &[line, cost] : report.lines)
            out << line << " " << cost.cycles << " " << cost.instructions << "\n";
        for (const auto &[line, call] : report.calls) {
            out << "cfl=" << (call.file == "??" ? call.file : sourcePath(call.file)) << "\ncfn=" << call.function
                << "\ncalls=" << call.cost.count << " " << call.calleeLine << "\n"
                << line << " " << call.cost.cycles << " " << call.cost.instructions << "\n";
        }
    }
    out << "\ntotals: " << total.cycles << " " << total.instructions << "\n";
}

} // namespace sim
