// disasm in a dbg51 session: code read from the target, labels from the map file, the PC
// marked, and bad counts refused.
#include "program/map_file.h"
#include "tests/integration/dbg51/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using t51::test::Process;

const std::string kExamples = T51_EXAMPLES_DIR;

struct Session {
    int status;
    std::vector<std::string> lines;
};

Session dbg51(const std::string &script)
{
    const auto path = std::filesystem::temp_directory_path() / ("t51_disasm_" + std::to_string(getpid()) + ".txt");
    std::ofstream(path) << script;
    Process p({DBG51_PATH, "--sim", "--sim51", SIM51_PATH, "-x", path.string(), "-q"});
    Session s;
    s.status = p.finish(60s);
    std::istringstream in(p.out());
    for (std::string line; std::getline(in, line);)
        s.lines.push_back(line);
    std::filesystem::remove(path);
    return s;
}

char hexDigit(unsigned v) { return "0123456789ABCDEF"[v & 15]; }

std::string address(uint32_t a)
{
    return std::string("C:0x") + hexDigit(a >> 12) + hexDigit(a >> 8) + hexDigit(a >> 4) + hexDigit(a);
}

TEST(Dbg51Disasm, ShowsTheProgramWithLabelsAndThePc)
{
    const auto symbols = t51::program::readMapFile(kExamples + "/calls.map").code;
    ASSERT_TRUE(symbols.count("_main") && symbols.count("_count_calls"));
    const Session s = dbg51("load " + kExamples + "/calls.hex\ndisasm\ndisasm _main 4\n");
    ASSERT_EQ(s.status, 0);
    // From the PC (0 after the load): the reset vector's long jump, marked.
    const auto pcLine = std::find_if(s.lines.begin(), s.lines.end(), [](const std::string &l) { return l.rfind("=>", 0) == 0; });
    ASSERT_NE(pcLine, s.lines.end());
    EXPECT_EQ(pcLine->substr(0, 20), "=>C:0x0000  02 00 06");
    EXPECT_NE(pcLine->find("LJMP "), std::string::npos);
    // From _main: its label line first, then instructions; main calls count_calls by name.
    const auto mainLabel = std::find(s.lines.begin(), s.lines.end(), "_main:");
    ASSERT_NE(mainLabel, s.lines.end());
    ASSERT_LT(mainLabel + 1, s.lines.end());
    EXPECT_EQ((mainLabel + 1)->substr(2, 8), address(symbols.at("_main")));
    bool callsByName = false;
    for (auto it = mainLabel; it != s.lines.end(); ++it)
        callsByName |= it->find("LCALL _count_calls") != std::string::npos;
    EXPECT_TRUE(callsByName);
}

TEST(Dbg51Disasm, RefusesBadCountsAndAddresses)
{
    for (const char *command : {"disasm 0 0", "disasm 0 1001", "disasm X:0x10", "disasm no_such_label", "disasm 0 1 2"}) {
        const Session s = dbg51(std::string("load ") + kExamples + "/calls.hex\n" + command + "\n");
        EXPECT_EQ(s.status, 1) << command;
    }
}

} // namespace
