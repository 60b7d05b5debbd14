// The .cdb files SDCC writes for the examples, checked against SDCC's own listings: every
// C line that the relocated listing (.rst) shows with code must be in the line table at
// the same address, and every variable's address must be the one the linker map gives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "program/debug_info/debug_info.h"
#include "program/map_file.h"

namespace t51::program::debug {
namespace {

const std::string kExamples = T51_EXAMPLES_DIR;

// The listing's line labels ("C$file.c$LINE$1_0$5 ==.") with the address of the code
// that follows each. A label SDCC emits twice (a loop line's start and its test) gets one
// address from the linker, so only labels emitted once are returned; `names` counts all.
std::set<std::pair<uint32_t, uint32_t>> listingLines(const std::string &path, const std::string &file, size_t &names) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    const std::regex label("C\\$" + file + "\\$([0-9]+)\\$[0-9_$]+ ==\\.");
    const std::regex code("^\\s+([0-9A-F]{6}) [0-9A-F]{2}");
    std::map<std::string, std::pair<uint32_t, int>> byName; // line and how often emitted
    std::map<std::string, uint32_t> address;
    std::vector<std::string> waiting;
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, label)) {
            const std::string name = m[0];
            auto &entry = byName[name];
            entry.first = static_cast<uint32_t>(std::stoul(m[1]));
            ++entry.second;
            waiting.push_back(name);
        } else if (std::regex_search(line, m, code)) {
            for (const std::string &name : waiting) address[name] = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
            waiting.clear();
        }
    }
    names = byName.size();
    std::set<std::pair<uint32_t, uint32_t>> found;
    for (const auto &[name, entry] : byName)
        if (entry.second == 1 && address.count(name)) found.emplace(entry.first, address[name]);
    return found;
}

struct Example {
    const char *name;
    size_t functions; // with code, program_done included
};

class ExampleCdb : public ::testing::TestWithParam<Example> {};

TEST_P(ExampleCdb, AgreesWithTheListingAndTheMap) {
    const std::string name = GetParam().name;
    std::string source;
    const DebugInfo info = loadDebugInfo(kExamples + "/" + name + ".hex", source);
    EXPECT_EQ(source, kExamples + "/" + name + ".cdb");
    EXPECT_TRUE(info.warnings.empty()) << info.warnings.front().line << ": " << info.warnings.front().message;
    EXPECT_FALSE(info.fromMapOnly);

    size_t placed = 0;
    for (const Function &f : info.functions) placed += f.entry && f.hasLines;
    EXPECT_EQ(placed, GetParam().functions);

    for (const std::string &module : {name, std::string("program_done")}) {
        size_t names = 0;
        const auto listed = listingLines(kExamples + "/" + name + ".build/" + module + ".rst", module + "\\.c", names);
        std::set<std::pair<uint32_t, uint32_t>> recorded;
        for (const LineRecord &r : info.lines)
            if (r.file == module + ".c") recorded.emplace(r.line, r.address);
        EXPECT_FALSE(listed.empty()) << module;
        for (const auto &l : listed)
            EXPECT_TRUE(recorded.count(l)) << module << ".c:" << l.first << " at 0x" << std::hex << l.second;
        // One line record per label name: nothing lost, nothing invented.
        EXPECT_EQ(recorded.size(), names) << module;
    }

    const MapSymbols map = readMapFile(kExamples + "/" + name + ".map");
    size_t checked = 0;
    for (const Symbol &s : info.symbols) {
        if (s.scope != ScopeKind::Global || !s.address || s.type.head().kind == TypeKind::Function) continue;
        if (s.space == Space::Bit) continue; // bits: the map gives the bit address in its own area
        const auto it = map.all.find("_" + s.name);
        ASSERT_NE(it, map.all.end()) << s.name;
        EXPECT_EQ(*s.address, it->second) << s.name;
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleCdb,
                         ::testing::Values(Example{"blink", 3}, Example{"calls", 3}, Example{"table_sum", 2},
                                           Example{"timer_ticks", 3}, Example{"sensors", 5},
                                           Example{"uart_printf", 3}, Example{"simif_exit", 3}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ExampleCdb, SensorsLocalsAndParameters) {
    std::string source;
    const DebugInfo info = loadDebugInfo(kExamples + "/sensors.hex", source);
    struct Local {
        const char *function;
        std::vector<std::string> names; // parameters first
        size_t parameters;
    };
    const Local locals[] = {
        {"fill", {"channel", "value", "r"}, 3},
        {"total", {"count", "sum", "p"}, 1},
        {"main", {"i", "sum"}, 0},
        {"factorial_depth", {"n", "below"}, 1},
    };
    for (const Local &l : locals) {
        const Function *f = info.function(l.function);
        ASSERT_NE(f, nullptr) << l.function;
        std::vector<std::string> names;
        size_t parameters = 0;
        for (const Symbol *s : info.localsOf(*f)) names.push_back(s->name), parameters += s->isParameter;
        EXPECT_EQ(names, l.names) << l.function;
        EXPECT_EQ(parameters, l.parameters) << l.function;
    }
    const Symbol *sum = info.lookup("sum", *info.function("main")->entry);
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->function, "main");
    EXPECT_EQ(sum->space, Space::Register);
}

TEST(ExampleCdb, WithoutACdbTheMapGivesFunctions) {
    std::string source;
    // A copy of calls.hex and calls.map only.
    const std::string dir = ::testing::TempDir() + "/map_only";
    std::ifstream hex(kExamples + "/calls.hex"), map(kExamples + "/calls.map");
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/calls.hex") << hex.rdbuf();
    std::ofstream(dir + "/calls.map") << map.rdbuf();
    const DebugInfo info = loadDebugInfo(dir + "/calls.hex", source);
    EXPECT_EQ(source, dir + "/calls.map");
    EXPECT_TRUE(info.fromMapOnly);
    EXPECT_FALSE(info.hasLines());
    const Function *f = info.function("count_calls");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(*f->entry, 0x62u);
    EXPECT_EQ(info.functionAt(0x70), f);
    EXPECT_FALSE(info.placeAt(0x70));
}

TEST(ExampleCdb, ACdbThatIsNoRegularFileIsRefusedAndTheMapRead) {
    struct Case {
        const char *what;
        std::function<void(const std::string &)> make;
        const char *note;
    };
    const Case cases[] = {
        {"a directory", [](const std::string &path) { std::filesystem::create_directory(path); }, " is a directory: not read"},
        // Opening a FIFO with no writer would block the reader for ever.
        {"a FIFO", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         " is not a regular file (a FIFO, socket or device): not read"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dir = ::testing::TempDir() + "/cdb_kind";
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(kExamples + "/calls.hex", dir + "/calls.hex");
        std::filesystem::copy_file(kExamples + "/calls.map", dir + "/calls.map");
        c.make(dir + "/calls.cdb");
        std::string source;
        const DebugInfo info = loadDebugInfo(dir + "/calls.hex", source);
        EXPECT_EQ(source, dir + "/calls.map");
        EXPECT_TRUE(info.fromMapOnly);
        EXPECT_NE(info.function("count_calls"), nullptr);
        EXPECT_EQ(info.notes, std::vector<std::string>{dir + "/calls.cdb" + c.note});
        std::filesystem::remove_all(dir);
    }
}

} // namespace
} // namespace t51::program::debug
