// sim51 --run on the SDCC examples: what the program prints arrives byte for byte, and the
// exit status is the program's own, 124 at a limit, 1 for a bad file and 2 for bad options.
#include "tests/integration/dbg51/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using t51::test::Process;

const std::string kExamples = T51_EXAMPLES_DIR;
const std::string kSimif = "xram[0xffff]";

const char kPrintfOutput[] = "hello from the 8051\n"
                             "1 squared is 1\n"
                             "2 squared is 4\n"
                             "3 squared is 9\n"
                             "4 squared is 16\n"
                             "5 squared is 25\n";

struct Outcome {
    int status;
    std::string out, err;
};

Outcome sim51(std::vector<std::string> args)
{
    args.insert(args.begin(), SIM51_PATH);
    Process p(args);
    Outcome r;
    r.status = p.finish(30s);
    r.out = p.out();
    r.err = p.err();
    return r;
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(Runner, PrintfOverTheUartReachesStdoutAndTheProgramsStatusEndsTheRun)
{
    Outcome r = sim51({"--run", kExamples + "/uart_printf.ihx", "--uart", "stdout", "--simif", kSimif,
                   "--max-cycles", "10000000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, kPrintfOutput);
}

TEST(Runner, UartToAFileKeepsStdoutFree)
{
    const std::string file = (std::filesystem::temp_directory_path() / ("t51_uart_" + std::to_string(getpid()))).string();
    Outcome r = sim51({"--run", kExamples + "/uart_printf.ihx", "--uart", file, "--simif", kSimif, "--max-cycles",
                   "10000000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(file), kPrintfOutput);
    std::filesystem::remove(file);
}

TEST(Runner, SimulatorInterfacePrintsAndChoosesTheExitStatus)
{
    Outcome r = sim51({"--run", kExamples + "/simif_exit.ihx", "--simif", kSimif, "--max-cycles", "1000000", "--stats"});
    EXPECT_EQ(r.status, 0xF4); // CRC-8 of "123456789"
    EXPECT_EQ(r.out, "crc8 f4\n");
    EXPECT_NE(r.err.find("program stop, status 244"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("instructions"), std::string::npos);
}

// blink ends by spinning in program_done: only a limit stops it.
TEST(Runner, LimitsEndWith124)
{
    struct Case {
        std::vector<std::string> limit;
        const char *reason;
    };
    const Case cases[] = {
        {{"--max-instructions", "5000"}, "instruction limit"},
        {{"--max-cycles", "5000"}, "cycle limit"},
        {{"--timeout", "0.2"}, "timeout"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--run", kExamples + "/blink.ihx", "--stats"};
        args.insert(args.end(), c.limit.begin(), c.limit.end());
        Outcome r = sim51(args);
        EXPECT_EQ(r.status, 124) << c.reason;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
    Outcome exact = sim51({"--run", kExamples + "/blink.ihx", "--max-instructions", "5000", "--stats"});
    EXPECT_NE(exact.err.find(": 5000 instructions"), std::string::npos) << exact.err;
}

TEST(Runner, BadFilesAndOptions)
{
    const std::string bad = (std::filesystem::temp_directory_path() / ("t51_bad_" + std::to_string(getpid()) + ".ihx")).string();
    std::ofstream(bad) << ":0300000002001FDB\n"; // bad checksum, no end record
    const struct {
        std::vector<std::string> args;
        int status;
        const char *message;
    } cases[] = {
        {{"--run", "/nonexistent/prog.ihx"}, 1, "/nonexistent/prog.ihx"},
        {{"--run", bad}, 1, bad.c_str()},
        {{"--run", kExamples + "/blink.ihx", "--uart", "/nonexistent/dir/out"}, 1, "cannot write"},
        {{"--run", kExamples + "/blink.ihx", "--uart-in", "/nonexistent/in"}, 1, "cannot read"},
        {{"--run"}, 2, "--run needs a HEX file"},
        {{"--run", kExamples + "/blink.ihx", "--max-cycles", "0"}, 2, "--max-cycles needs"},
        {{"--run", kExamples + "/blink.ihx", "--timeout", "soon"}, 2, "--timeout needs"},
        {{"--run", kExamples + "/blink.ihx", "--simif", "code[0x10]"}, 2, "--simif needs"},
        {{"--run", kExamples + "/blink.ihx", "--bogus"}, 2, "unknown option --bogus"},
    };
    for (const auto &c : cases) {
        Outcome r = sim51(c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    std::filesystem::remove(bad);
}

// The ring keeps the last N instructions: those that led to the end.
TEST(Runner, TraceLastShowsTheFinalInstructions)
{
    Outcome r = sim51({"--run", kExamples + "/simif_exit.ihx", "--simif", kSimif, "--trace-last", "3"});
    EXPECT_EQ(r.status, 0xF4);
    std::istringstream lines(r.err);
    std::vector<std::string> trace;
    for (std::string line; std::getline(lines, line);)
        trace.push_back(line);
    ASSERT_EQ(trace.size(), 3u) << r.err;
    // The last instruction is the write of the status to the interface.
    EXPECT_NE(trace[2].find("MOVX @DPTR,A"), std::string::npos) << trace[2];
    EXPECT_NE(trace[1].find("MOV A,"), std::string::npos) << trace[1];
}

TEST(Runner, TraceShowsEveryInstructionWithAddressBytesAndText)
{
    Outcome r = sim51({"--run", kExamples + "/blink.ihx", "--trace", "--max-instructions", "4"});
    EXPECT_EQ(r.status, 124);
    std::istringstream lines(r.err);
    std::vector<std::string> trace;
    for (std::string line; std::getline(lines, line);)
        trace.push_back(line);
    ASSERT_EQ(trace.size(), 4u) << r.err;
    // SDCC's start-up begins with a long jump from the reset vector.
    EXPECT_NE(trace[0].find("0000  02 "), std::string::npos) << trace[0];
    EXPECT_NE(trace[0].find("LJMP 0x"), std::string::npos) << trace[0];
}

} // namespace
