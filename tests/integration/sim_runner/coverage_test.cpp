// sim51 --run --coverage and --profile on SDCC examples, checked against a count made by
// stepping the same program here, one instruction at a time: every line's entries, every
// conditional jump's outcomes, every function's entries, and every function's own cycles
// and instructions (an interrupt handler's with it, not with the code it interrupted).
// genhtml renders the tracefile and callgrind_annotate reads the profile.
#include "program/debug_info/debug_info.h"
#include "program/mcs51/opcodes.h"
#include "program/intel_hex.h"
#include "sim/cpu/cpu51.h"
#include "tests/integration/dbg51/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using t51::program::debug::DebugInfo;
using t51::program::debug::Function;
using t51::test::Process;

const std::string kExamples = T51_EXAMPLES_DIR;
const std::string kOutside = "(outside functions)";

using FileLine = std::pair<std::string, uint32_t>;
struct Outcomes {
    uint64_t taken = 0, fell = 0;
    bool operator==(const Outcomes &) const = default;
};
struct Cost {
    uint64_t cycles = 0, instructions = 0;
    bool operator==(const Cost &) const = default;
};

// What a run does, counted from outside the core, step by step.
struct Counted {
    std::map<FileLine, uint64_t> lines;
    std::map<FileLine, Outcomes> branches;
    std::map<std::string, uint64_t> functionEntries;
    std::map<std::string, Cost> functionCost;
    std::map<std::string, uint64_t> calls; // by callee
    Cost total;
};

Counted countByStepping(const std::string &hex, const DebugInfo &info, uint64_t instructions)
{
    auto cpu = std::make_unique<sim::Cpu51>();
    t51::program::HexImage image;
    t51::program::HexError error;
    EXPECT_TRUE(t51::program::readIntelHexFile(hex, image, error)) << error.message;
    for (const auto &range : image.ranges)
        for (size_t i = 0; i < range.bytes.size(); ++i)
            cpu->setCode(static_cast<uint16_t>(range.start + i), range.bytes[i]);
    std::vector<uint64_t> executions(65536);
    Counted counted;
    auto nameAt = [&](uint32_t address) {
        const Function *f = info.functionAt(address);
        return f ? f->name : kOutside;
    };
    while (cpu->instructions() < instructions) {
        const uint16_t pc = cpu->pc();
        const uint8_t opcode = cpu->code(pc);
        const uint64_t before = cpu->instructions();
        const unsigned cycles = cpu->step();
        const bool entered = cpu->instructions() == before; // an interrupt, not an instruction
        // An interrupt's entry is charged where it leads (the vector), never to pc.
        Cost &cost = counted.functionCost[nameAt(entered ? cpu->pc() : pc)];
        cost.cycles += cycles;
        counted.total.cycles += cycles;
        if (entered)
            continue;
        ++cost.instructions;
        ++counted.total.instructions;
        ++executions[pc];
        const Function *to = info.functionAt(cpu->pc());
        if (to && *to->entry == cpu->pc() && info.functionAt(pc) != to)
            ++counted.functionEntries[to->name];
        const auto &op = t51::program::mcs51::kOpcodes[opcode];
        const auto place = info.placeAt(pc); // startup code has no lines
        if (op.flow == t51::program::mcs51::Flow::Branch && place) {
            Outcomes &o = counted.branches[{place->file, place->line}];
            ++(cpu->pc() == static_cast<uint16_t>(pc + op.length) ? o.fell : o.taken);
        }
    }
    std::set<std::tuple<uint32_t, std::string, uint32_t>> records;
    for (const auto &r : info.lines) {
        const Function *f = info.functionAt(r.address);
        if (f && f->hasLines && records.emplace(r.address, r.file, r.line).second)
            counted.lines[{r.file, r.line}] += executions[r.address];
    }
    return counted;
}

// The tracefile's lines, branches and functions, by source file name.
Counted readLcov(const std::string &path)
{
    Counted read;
    std::ifstream in(path);
    std::string line, file;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        const std::string tag = line.substr(0, colon), rest = line.substr(colon + 1);
        std::istringstream fields(rest);
        char comma;
        if (tag == "SF") {
            file = std::filesystem::path(rest).filename().string();
        } else if (tag == "DA") {
            uint32_t number;
            uint64_t count;
            fields >> number >> comma >> count;
            read.lines[{file, number}] = count;
        } else if (tag == "BRDA") {
            uint32_t number, block, branch;
            std::string taken;
            fields >> number >> comma >> block >> comma >> branch >> comma >> taken;
            Outcomes &o = read.branches[{file, number}];
            if (taken != "-")
                (branch == 0 ? o.taken : o.fell) += std::stoull(taken);
        } else if (tag == "FNDA") {
            uint64_t count;
            std::string name;
            fields >> count >> comma >> name;
            if (count)
                read.functionEntries[name] = count;
        }
    }
    for (auto it = read.branches.begin(); it != read.branches.end();) // never run: not in the count
        it = it->second == Outcomes{} ? read.branches.erase(it) : std::next(it);
    return read;
}

// The profile's own costs per function and its totals; a call's line (after calls=) is the
// callee's inclusive cost and belongs to no function's own.
Counted readCallgrind(const std::string &path)
{
    Counted read;
    std::ifstream in(path);
    std::string line, function, callee;
    bool callCost = false;
    while (std::getline(in, line)) {
        if (line.rfind("fn=", 0) == 0) {
            function = line.substr(3);
        } else if (line.rfind("cfn=", 0) == 0) {
            callee = line.substr(4);
        } else if (line.rfind("calls=", 0) == 0) {
            read.calls[callee] += std::stoull(line.substr(6));
            callCost = true;
        } else if (line.rfind("totals:", 0) == 0) {
            std::istringstream(line.substr(7)) >> read.total.cycles >> read.total.instructions;
        } else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
            uint32_t number;
            Cost cost;
            std::istringstream(line) >> number >> cost.cycles >> cost.instructions;
            if (!callCost) {
                read.functionCost[function].cycles += cost.cycles;
                read.functionCost[function].instructions += cost.instructions;
            }
            callCost = false;
        }
    }
    return read;
}

TEST(Coverage, LinesBranchesFunctionsAndCostsMatchASteppedRun)
{
    const std::string dir = (std::filesystem::temp_directory_path() / ("t51_coverage_" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    // timer_ticks: a loop that an interrupt handler ends; calls: calls and returns.
    const std::pair<const char *, uint64_t> runs[] = {{"timer_ticks", 30000}, {"calls", 3000}};
    for (const auto &[name, instructions] : runs) {
        const std::string hex = kExamples + "/" + name + ".ihx";
        const std::string info = dir + "/" + name + ".info", profile = dir + "/" + name + ".out";
        Process p({SIM51_PATH, "--run", hex, "--max-instructions", std::to_string(instructions), "--coverage", info,
                   "--profile", profile});
        ASSERT_EQ(p.finish(30s), 124) << p.err();

        std::string source;
        const DebugInfo debug = t51::program::debug::loadDebugInfo(hex, source);
        ASSERT_TRUE(debug.hasLines()) << source;
        const Counted expected = countByStepping(hex, debug, instructions);

        const Counted coverage = readLcov(info);
        EXPECT_EQ(coverage.lines, expected.lines) << name;
        EXPECT_EQ(coverage.branches, expected.branches) << name;
        EXPECT_EQ(coverage.functionEntries, expected.functionEntries) << name;
        const Counted costs = readCallgrind(profile);
        EXPECT_EQ(costs.functionCost, expected.functionCost) << name;
        EXPECT_EQ(costs.total, expected.total) << name;
        EXPECT_EQ(costs.total.instructions, instructions);
        if (std::string(name) == "calls") { // count_calls is entered by its calls only
            ASSERT_TRUE(costs.calls.count("count_calls"));
            EXPECT_EQ(costs.calls.at("count_calls"), expected.functionEntries.at("count_calls"));
        }
    }
    // The handler ran within the run, so the equal costs above were its own.
    EXPECT_GT(readCallgrind(dir + "/timer_ticks.out").functionCost["timer0_isr"].cycles, 0u);

    // The viewers read them: genhtml from the sources' folder, callgrind_annotate anywhere.
    if (::access("/usr/bin/genhtml", X_OK) == 0) {
        Process html({"/bin/sh", "-c",
                      "cd '" + std::string(T51_EXAMPLE_SOURCES) + "' && genhtml --quiet --branch-coverage -o '" + dir +
                          "/html' '" + dir + "/timer_ticks.info'"});
        EXPECT_EQ(html.finish(60s), 0) << html.err();
        EXPECT_TRUE(std::filesystem::exists(dir + "/html/index.html"));
    } else {
        ADD_FAILURE() << "genhtml is not installed (scripts/bootstrap test)";
    }
    if (::access("/usr/bin/callgrind_annotate", X_OK) == 0) {
        Process annotate({"/usr/bin/callgrind_annotate", "--inclusive=yes", "--threshold=100", dir + "/calls.out"});
        EXPECT_EQ(annotate.finish(30s), 0) << annotate.err();
        EXPECT_NE(annotate.out().find("PROGRAM TOTALS"), std::string::npos) << annotate.out();
        EXPECT_NE(annotate.out().find("calls.c:count_calls"), std::string::npos) << annotate.out();
    } else {
        ADD_FAILURE() << "callgrind_annotate is not installed (scripts/bootstrap test)";
    }
    std::filesystem::remove_all(dir);
}

} // namespace
