// dbg51 against gdb on the same C program and scenario (scenario.txt): each command's
// output is boiled down to what both debuggers say alike (the line a stop shows, a printed
// value, a returned value, each backtrace frame's function, arguments and line) and
// compared. Commands marked as differing must differ; all others must agree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/integration/dbg51/process.h"

namespace t51::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Step {
    std::string command; // as gdb reads it
    std::string differs; // the reason it is known to differ; empty when it must agree
};

std::vector<Step> readScenario() {
    std::ifstream in(std::string(SOURCE_DIR) + "/scenario.txt");
    std::vector<Step> steps;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        Step s;
        const size_t note = line.find("## differs:");
        if (note != std::string::npos) {
            s.differs = line.substr(note + 11);
            line = line.substr(0, note);
        }
        // A remark after " #" is the reader's, not the debuggers'.
        if (const size_t remark = line.find(" #"); remark != std::string::npos) line = line.substr(0, remark);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        s.command = line;
        steps.push_back(s);
    }
    return steps;
}

std::string dbg51Command(const std::string &command) {
    if (command == "run") return "continue";
    if (command.rfind("delete ", 0) == 0) return "break remove " + command.substr(7);
    return command;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// What one command's output says, in a form both debuggers share.
std::string boil(const std::vector<std::string> &output, bool gdb) {
    static const std::regex stopLine("^([0-9]+)\t.*");
    static const std::regex gdbValue("^\\$[0-9]+ = (.*)$");
    static const std::regex dbgValue("^.+? = (.*)$");
    static const std::regex gdbReturned("^Value returned is \\$[0-9]+ = (.*)$");
    static const std::regex dbgReturned("^Value returned is (.*)$");
    static const std::regex gdbFrame("^#([0-9]+) +(?:0x[0-9a-f]+ in )?(\\w+) \\((.*)\\) at [^:]+:([0-9]+)$");
    static const std::regex dbgFrame("^#([0-9]+) +C:0x[0-9A-F]{4} in (\\w+) \\((.*)\\) at [^:]+:([0-9]+)$");
    std::string said;
    std::smatch m;
    for (const std::string &l : output) {
        if (std::regex_match(l, m, stopLine)) said += "stop " + m[1].str() + "; ";
        else if (std::regex_match(l, m, gdb ? gdbReturned : dbgReturned)) said += "returned " + m[1].str() + "; ";
        else if (std::regex_match(l, m, gdb ? gdbFrame : dbgFrame))
            said += "#" + m[1].str() + " " + m[2].str() + " (" + m[3].str() + ") " + m[4].str() + "; ";
        else if (gdb ? std::regex_match(l, m, gdbValue)
                     : (l.rfind("stopped at", 0) != 0 && std::regex_match(l, m, dbgValue)))
            said += "= " + m[1].str() + "; ";
    }
    return said;
}

TEST(Differential, Dbg51AgreesWithGdbWhereSdccsInformationAllows) {
    const std::vector<Step> steps = readScenario();
    ASSERT_GT(steps.size(), 10u);
    const fs::path dir = fs::temp_directory_path() / ("differential-" + std::to_string(getpid()));
    fs::create_directories(dir);

    std::ofstream gdbScript(dir / "scenario.gdb");
    gdbScript << "set pagination off\nset confirm off\nset width 0\nset height 0\n";
    std::ofstream dbgScript(dir / "scenario.dbg51");
    dbgScript << "directory " << SOURCE_DIR << "\n";
    for (size_t i = 0; i < steps.size(); ++i) {
        gdbScript << "echo @@" << i << "\\n\n" << steps[i].command << "\n";
        dbgScript << dbg51Command(steps[i].command) << "\n";
    }
    gdbScript.close();
    dbgScript.close();

    Process gdb({GDB_PATH, "-nx", "-batch", "-x", (dir / "scenario.gdb").string(), std::string(PROGRAMS_DIR) + "/differential_native"});
    ASSERT_EQ(gdb.finish(120s), 0) << gdb.err();
    Process dbg({DBG51_PATH, "--sim", std::string(PROGRAMS_DIR) + "/differential.hex", "--sim51", SIM51_PATH, "-x",
                 (dir / "scenario.dbg51").string()});
    ASSERT_EQ(dbg.finish(120s), 0) << dbg.out() << dbg.err();
    fs::remove_all(dir);

    // Each command's output: gdb's after its marker, dbg51's after its echo.
    std::vector<std::vector<std::string>> fromGdb(steps.size()), fromDbg(steps.size());
    int at = -1;
    for (const std::string &l : lines(gdb.out())) {
        if (l.rfind("@@", 0) == 0) at = std::stoi(l.substr(2));
        else if (at >= 0) fromGdb[static_cast<size_t>(at)].push_back(l);
    }
    at = -2; // the directory command comes first
    for (const std::string &l : lines(dbg.out())) {
        if (l.rfind("(dbg51) ", 0) == 0) ++at;
        else if (at >= 0 && static_cast<size_t>(at) < steps.size()) fromDbg[static_cast<size_t>(at)].push_back(l);
    }

    size_t agreed = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::string g = boil(fromGdb[i], true), d = boil(fromDbg[i], false);
        if (steps[i].differs.empty()) {
            EXPECT_EQ(d, g) << "'" << steps[i].command << "' (step " << i << ")";
            agreed += d == g;
        } else {
            EXPECT_NE(d, g) << "'" << steps[i].command << "' agrees now: drop its note (" << steps[i].differs << ")";
        }
    }
    std::cout << agreed << " of " << steps.size() << " commands agree; the rest differ for the reasons in scenario.txt\n";
}

} // namespace
} // namespace t51::test
