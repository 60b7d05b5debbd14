// sim51 --run on the SDCC examples: what the program prints arrives byte for byte, and the
// exit status is the program's own, 124 at a limit, 1 for a bad file and 2 for bad options.
#include "tests/integration/dbg51/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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

std::string tempPath(const std::string &name)
{
    return (std::filesystem::temp_directory_path() / ("t51_" + name + "_" + std::to_string(getpid()))).string();
}

// An Intel HEX file of code bytes at address 0, for programs too small for SDCC.
std::string writeHex(const std::string &name, const std::vector<uint8_t> &code)
{
    const std::string path = tempPath(name) + ".ihx";
    std::ofstream out(path);
    char line[80];
    for (size_t at = 0; at < code.size(); at += 16) {
        const size_t n = std::min<size_t>(16, code.size() - at);
        unsigned sum = static_cast<unsigned>(n + (at >> 8) + (at & 0xFF));
        std::snprintf(line, sizeof line, ":%02zX%04zX00", n, at);
        out << line;
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "%02X", code[at + i]);
            out << line;
            sum += code[at + i];
        }
        std::snprintf(line, sizeof line, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        out << line;
    }
    out << ":00000001FF\n";
    return path;
}

const char kTimer2Output[] = "timer 2 auto-reload: 20 interrupts, reload 0xfc18\n"
                             "timer 2 baud clock: 9600 baud\n";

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
        {{"--run", kExamples + "/blink.ihx", "--uart-in", "/tmp", "--max-cycles", "1000"}, 1, "/tmp: it is a directory"},
        {{"--run"}, 2, "--run needs a HEX file"},
        {{"--run", kExamples + "/blink.ihx", "--max-cycles", "0"}, 2, "--max-cycles needs"},
        {{"--run", kExamples + "/blink.ihx", "--timeout", "soon"}, 2, "--timeout needs"},
        {{"--run", kExamples + "/blink.ihx", "--simif", "code[0x10]"}, 2, "--simif needs"},
        {{"--run", kExamples + "/blink.ihx", "--bogus"}, 2, "unknown option --bogus"},
        {{"--run", kExamples + "/blink.ihx", "--cpu", "8086"}, 2, "--cpu needs"},
        {{"--run", kExamples + "/blink.ihx", "--fill-code", "0x100"}, 2, "--fill-code needs"},
        {{"--run", kExamples + "/blink.ihx", "--stop-on", "xram-read"}, 2, "--stop-on needs"},
        {{"--run", kExamples + "/blink.ihx", "--stop-on", "code-read:0x10"}, 2, "--stop-on needs"},
        {{"--run", kExamples + "/blink.ihx", "--stop-on", "xram-read:0x10000"}, 2, "--stop-on needs"},
        {{"--run", kExamples + "/blink.ihx", "--simif", kSimif, "--stop-on", "xram-read:0xFFFF"}, 2, "simulator interface"},
    };
    for (const auto &c : cases) {
        Outcome r = sim51(c.args);
        EXPECT_EQ(r.status, c.status) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    std::filesystem::remove(bad);
}

// The board's --baud takes the one range every tool takes: 20 and 10 baud (once accepted)
// and zero are refused before a board is served, as is anything past the fastest adapter.
TEST(Runner, BoardBaudOutsideTheToolsRangeIsRefused)
{
    for (const char *rate : {"20", "49", "0", "12000001", " -1", "fast"}) {
        Outcome r = sim51({"--baud", rate});
        EXPECT_EQ(r.status, 2) << rate;
        EXPECT_NE(r.err.find("--baud needs a rate of 50 to 12000000"), std::string::npos) << rate << ": " << r.err;
    }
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

// A FIFO nobody writes to: opening it must not hold the run up, so the timeout still ends it.
TEST(Runner, UartInputFifoWithoutWriterDoesNotHoldUpTheLimits)
{
    const std::string fifo = tempPath("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Outcome r = sim51({"--run", kExamples + "/blink.ihx", "--uart-in", fifo, "--timeout", "0.2", "--stats"});
    EXPECT_EQ(r.status, 124) << r.err;
    EXPECT_NE(r.err.find("timeout"), std::string::npos) << r.err;
    std::filesystem::remove(fifo);
}

// The UART's text that cannot be written is a failed run, wherever it was to go.
TEST(Runner, UartOutputThatCannotBeWrittenFailsTheRun)
{
    const std::string run = std::string(SIM51_PATH) + " --run " + kExamples + "/uart_printf.ihx --simif '" + kSimif +
                            "' --max-cycles 10000000 --uart ";
    const std::pair<std::string, const char *> cases[] = {
        {run + "stdout >/dev/full", "writing standard output failed"},
        {run + "stdout >&-", "writing standard output failed"},
        {run + "/dev/full", "writing /dev/full failed"},
    };
    for (const auto &[command, message] : cases) {
        Process p({"/bin/sh", "-c", "exec " + command});
        EXPECT_EQ(p.finish(30s), 1) << command << "\n" << p.err();
        EXPECT_NE(p.err().find(message), std::string::npos) << command << "\n" << p.err();
    }
}

// A hang-up (the terminal or session went away) ends the run as SIGTERM does: the figures
// are written and the status says which signal.
TEST(Runner, HangUpEndsTheRunCleanly)
{
    for (int number : {SIGTERM, SIGHUP}) {
        // The program prints its report, then spins for ever.
        Process p({SIM51_PATH, "--run", kExamples + "/timer2.ihx", "--cpu", "8052", "--uart", "stdout", "--stats"});
        ASSERT_TRUE(p.waitForOutput(kTimer2Output, 30s)) << p.out();
        p.signal(number);
        EXPECT_EQ(p.finish(30s), 128 + number);
        EXPECT_EQ(p.out(), kTimer2Output);
        EXPECT_NE(p.err().find("sim51: signal, status " + std::to_string(128 + number)), std::string::npos) << p.err();
    }
}

// A program written for an 8052 (Timer 2 interrupt, Timer 2 as the baud clock) ended the way
// a set-up for another simulator ends it: a read of a marker address, or its final jump to
// itself. Either way the UART text is complete. On the board's derivative (no Timer 2) it
// waits for ever for its first Timer 2 interrupt.
TEST(Runner, Timer2ProgramUnderThe8052ProfileEndsAtItsStopCondition)
{
    const std::string program = kExamples + "/timer2.ihx";
    const struct {
        const char *stop;
        int status;
        const char *end;
    } stops[] = {{"xram-read:0xff00", 0, "xram read stop"}, {"self-jump", 3, "self-jump stop"}};
    for (const auto &c : stops) {
        Outcome r = sim51({"--run", program, "--cpu", "8052", "--uart", "stdout", "--stop-on", c.stop, "--max-cycles",
                           "10000000", "--stats"});
        EXPECT_EQ(r.status, c.status) << c.stop << r.err;
        EXPECT_EQ(r.out, kTimer2Output) << c.stop;
        EXPECT_NE(r.err.find(c.end), std::string::npos) << r.err;
    }
    for (const char *cpu : {"board", "8051"}) {
        Outcome r = sim51({"--run", program, "--cpu", cpu, "--uart", "stdout", "--stop-on", "xram-read:0xff00",
                           "--max-cycles", "1000000"});
        EXPECT_EQ(r.status, 124) << cpu;
        EXPECT_EQ(r.out, "") << cpu;
    }
}

TEST(Runner, XramWriteStopEndsAtTheFirstWriteThere)
{
    // simif_exit writes its verdict to 0xFFFF; without --simif the first write ends the run.
    Outcome r = sim51({"--run", kExamples + "/simif_exit.ihx", "--stop-on", "xram-write:0xFFFF", "--stats"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("xram write stop"), std::string::npos) << r.err;
}

// Stop markers and paced runs, each row a sim51 command and how it must end: a marker
// watches without changing what the program sees (on a board whose MOVX reaches program
// RAM too), every marker counts, and a run kept to real time at a clock of a few hertz
// (seconds per instruction) still ends at its timeout or a signal.
TEST(Runner, MarkersAndPacedRunsEndWhereAsked)
{
    // Program RAM from 0x8000 filled with 0x5A: reads 0x9000, writes 0x33 to 0x9001 and
    // reads it back as code; the sum (0x8D) is the exit status.
    const std::string codeRam = writeHex("marker_code_ram", {
                                                                0x90, 0x90, 0x00, // MOV DPTR,#9000h
                                                                0xE0,             // MOVX A,@DPTR
                                                                0xF8,             // MOV R0,A
                                                                0x90, 0x90, 0x01, // MOV DPTR,#9001h
                                                                0x74, 0x33,       // MOV A,#33h
                                                                0xF0,             // MOVX @DPTR,A
                                                                0xE4,             // CLR A
                                                                0x93,             // MOVC A,@A+DPTR
                                                                0x28,             // ADD A,R0
                                                                0xFF,             // MOV R7,A
                                                                0x90, 0xFF, 0xFF, // MOV DPTR,#0FFFFh
                                                                0x74, 'e',        // MOV A,#'e'
                                                                0xF0,             // MOVX @DPTR,A
                                                                0xEF,             // MOV A,R7
                                                                0xF0,             // MOVX @DPTR,A
                                                                0x80, 0xFE,       // SJMP $
                                                            });
    // Reads 0x10, reads 0x20, writes 0x30, then spins: instructions 2, 4 and 6 touch them.
    const std::string touches = writeHex("marker_touches", {
                                                               0x90, 0x00, 0x10, // MOV DPTR,#0010h
                                                               0xE0,             // MOVX A,@DPTR
                                                               0x90, 0x00, 0x20, // MOV DPTR,#0020h
                                                               0xE0,             // MOVX A,@DPTR
                                                               0x90, 0x00, 0x30, // MOV DPTR,#0030h
                                                               0xF0,             // MOVX @DPTR,A
                                                               0x80, 0xFE,       // SJMP $
                                                           });
    const std::string blink = kExamples + "/blink.ihx";
    auto onCodeRamBoard = [](std::vector<std::string> args) {
        args.insert(args.begin(), {"--code-ram", "0x8000", "--fill-code", "0x5A", "--simif", kSimif});
        return args;
    };
    const struct {
        std::string program;
        std::vector<std::string> args;
        int signal; // sent once the pseudo-terminal's name is out
        int status;
        const char *stats;
    } runs[] = {
        {codeRam, onCodeRamBoard({}), 0, 0x8D, "program stop, status 141: 15 instructions"},
        {codeRam, onCodeRamBoard({"--stop-on", "xram-write:0x9000", "--stop-on", "xram-read:0x9001"}), 0, 0x8D,
         "program stop, status 141: 15 instructions"},
        {touches, {"--stop-on", "xram-read:0x10", "--stop-on", "xram-read:0x20"}, 0, 0, "xram read stop, status 0: 2 instructions"},
        {touches, {"--stop-on", "xram-read:0x20", "--stop-on", "xram-read:0x10"}, 0, 0, "xram read stop, status 0: 2 instructions"},
        {touches, {"--stop-on", "xram-write:0x30", "--stop-on", "xram-read:0x20"}, 0, 0, "xram read stop, status 0: 4 instructions"},
        {touches, {"--stop-on", "xram-write:0x30", "--stop-on", "xram-write:0x40"}, 0, 0, "xram write stop, status 0: 6 instructions"},
        {touches, {"--stop-on", "xram-write:0x10", "--stop-on", "xram-read:0x10"}, 0, 0, "xram read stop, status 0: 2 instructions"},
        {touches, {"--stop-on", "xram-write:0x10", "--stop-on", "xram-write:0x20"}, 0, 124, "instruction limit"},
        {blink, {"--real-time", "--clock", "1", "--timeout", "0.3"}, 0, 124, "timeout, status 124"},
        {blink, {"--real-time", "--clock", "100", "--timeout", "0.3"}, 0, 124, "timeout, status 124"},
        {blink, {"--real-time", "--clock", "1", "--uart", "pty"}, SIGTERM, 128 + SIGTERM, "signal, status 143"},
    };
    for (const auto &run : runs) {
        std::vector<std::string> args = {SIM51_PATH, "--run", run.program, "--stats", "--max-instructions", "1000000"};
        args.insert(args.end(), run.args.begin(), run.args.end());
        std::string command;
        for (const std::string &arg : args)
            command += arg + " ";
        Process p(args);
        if (run.signal) {
            ASSERT_TRUE(p.waitForOutput("/dev/", 30s)) << command;
            p.signal(run.signal);
        }
        EXPECT_EQ(p.finish(30s), run.status) << command << "\n" << p.err();
        EXPECT_NE(p.err().find(run.stats), std::string::npos) << command << "\n" << p.err();
    }
    std::filesystem::remove(codeRam);
    std::filesystem::remove(touches);
}

// The same program as ucsim runs it (bench/install-ucsim): the UART text is the same.
TEST(Runner, Timer2ProgramPrintsTheSameOnUcsim)
{
    const char *s51 = "/usr/bin/s51";
    if (::access(s51, X_OK) != 0)
        GTEST_SKIP() << "ucsim is not installed (bench/install-ucsim)";
    const std::string uart = tempPath("ucsim_uart");
    Process p({s51, "-t", "8052", "-X", "11.0592M", "-S", "out=" + uart, "-e", "break xram r 0xff00", "-G", "-q",
               kExamples + "/timer2.ihx"});
    EXPECT_EQ(p.finish(30s), 0) << p.err();
    EXPECT_EQ(readFile(uart), kTimer2Output);
    std::filesystem::remove(uart);
}

// MOVC from code the program does not fill gives erased flash (0xFF) unless told otherwise;
// the byte read is the exit status through the simulator interface.
TEST(Runner, UnprogrammedCodeReadsAsErasedFlash)
{
    const std::string hex = writeHex("movc_blank", {
                                                       0x90, 0x40, 0x00, // MOV DPTR,#4000h
                                                       0xE4,             // CLR A
                                                       0x93,             // MOVC A,@A+DPTR
                                                       0xFF,             // MOV R7,A
                                                       0x90, 0xFF, 0xFF, // MOV DPTR,#0FFFFh
                                                       0x74, 'e',        // MOV A,#'e'
                                                       0xF0,             // MOVX @DPTR,A
                                                       0xEF,             // MOV A,R7
                                                       0xF0,             // MOVX @DPTR,A
                                                       0x80, 0xFE,       // SJMP $
                                                   });
    const std::pair<std::vector<std::string>, int> cases[] = {
        {{}, 0xFF},
        {{"--fill-code", "0x12"}, 0x12},
        {{"--fill-code", "0"}, 0x00},
    };
    for (const auto &[fill, status] : cases) {
        std::vector<std::string> args = {"--run", hex, "--simif", kSimif, "--max-cycles", "1000"};
        args.insert(args.end(), fill.begin(), fill.end());
        Outcome r = sim51(args);
        EXPECT_EQ(r.status, status) << r.err;
    }
    std::filesystem::remove(hex);
}

// Each chip's trace names the SFRs it has: Timer 2's reload register on the 8052, the
// derivative's register at that address, a number on the 8051.
TEST(Runner, TraceUsesTheChipsSfrNames)
{
    const std::pair<const char *, const char *> chips[] = {
        {"8052", "MOV RCAP2H,#0xFC"}, {"board", "MOV P6M1,#0xFC"}, {"8051", "MOV 0xCB,#0xFC"}};
    for (const auto &[cpu, text] : chips) {
        Outcome r = sim51({"--run", kExamples + "/timer2.ihx", "--cpu", cpu, "--trace", "--max-instructions", "1000"});
        EXPECT_EQ(r.status, 124);
        EXPECT_NE(r.err.find(text), std::string::npos) << cpu << "\n" << r.err;
    }
}

} // namespace
