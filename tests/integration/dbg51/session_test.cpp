// dbg51 as a person or a script uses it: scripted sessions against sim51, Ctrl-C during a
// run, and bad input that must fail clearly without sending anything to the target.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/integration/dbg51/process.h"

namespace t51::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kExamples = T51_EXAMPLES_DIR;

class Dbg51Session : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("dbg51-test-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string file(const std::string &name, const std::string &text) {
        const fs::path path = dir / name;
        std::ofstream(path) << text;
        return path.string();
    }

    std::vector<std::string> command(const std::string &script, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {DBG51_PATH, "--sim", "--sim51", SIM51_PATH, "-x", file("script", script)};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Runs a script to its end; the status, standard output and standard error.
    struct Outcome {
        int status;
        std::string out, err;
    };
    Outcome run(const std::string &script, std::vector<std::string> extra = {}) {
        Process p(command(script, std::move(extra)));
        const int status = p.finish(60s);
        return {status, p.out(), p.err()};
    }

    fs::path dir;
};

TEST_F(Dbg51Session, BreakpointWithPassCountStopsAtItsThirdHit) {
    const Outcome o = run("load " + kExamples + "/calls.hex\n"
                          "break add _count_calls count 3\n"
                          "go\n"
                          "mem read D:_call_count 1\n"
                          "regs\n"
                          "break list\n"
                          "break remove _count_calls\n"
                          "go-until _program_done\n"
                          "mem read D:_call_count 1\n",
                          {"-q"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_NE(o.out.find("stopped at C:0x0062 (_count_calls): breakpoint #1\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("D:0x08  02 "), std::string::npos) << o.out; // two calls ran before the third hit
    EXPECT_NE(o.out.find("PC=0x0062"), std::string::npos) << o.out;
    EXPECT_TRUE(std::regex_search(o.out, std::regex("#1 +C:0x0062 \\(_count_calls\\) +enabled +count 1\n"))) << o.out;
    EXPECT_NE(o.out.find("stopped at C:0x008A (_program_done): reached the stop address\n"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("D:0x08  0A "), std::string::npos) << o.out;
    // Quiet: nothing but the answers (the dump, registers, list and stop lines).
    EXPECT_EQ(o.out.find("Loading"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("(dbg51)"), std::string::npos) << o.out;
}

} // namespace
} // namespace t51::test
