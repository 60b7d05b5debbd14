// dbg51 as a person or a script uses it: scripted sessions against sim51, Ctrl-C during a
// run, and bad input that must fail clearly without sending anything to the target.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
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
    EXPECT_TRUE(std::regex_search(o.out, std::regex("#1 +C:0x0062 \\(_count_calls\\) +enabled +count 1  calls.c:10\n"))) << o.out;
    EXPECT_NE(o.out.find("stopped at C:0x008B (_program_done): reached the stop address\n"), std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("D:0x08  0A "), std::string::npos) << o.out;
    // Quiet: nothing but the answers (the dump, registers, list and stop lines).
    EXPECT_EQ(o.out.find("Loading"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("(dbg51)"), std::string::npos) << o.out;
}

TEST_F(Dbg51Session, RegistersAndMemoryInEveryClassReadBackWhatWasWritten) {
    const Outcome o = run("set A 0x5A\n"
                          "set RS 2\n"
                          "set R3 0x33\n"
                          "set DPTR 0x1234\n"
                          "set CY 1\n"
                          "regs\n"
                          "mem read D:0x13 1\n" // R3 of bank 2
                          "mem write X:0x1FF0 1 2 0x03 255\n"
                          "mem read X:0x1FF0 4\n"
                          "mem write I:0x90 0x41 0x42\n" // upper RAM, indirect only
                          "mem read I:0x90 2\n"
                          "mem write C:0x0100 0xDE 0xAD\n"
                          "mem read C:0x0100 2\n",
                          {"-q"});
    EXPECT_EQ(o.status, 0) << o.err;
    for (const char *expected : {"A=0x5A", "R3=0x33", "DPTR=0x1234", "PSW=0x90", "RS=2", "CY=1", "D:0x13  33 ",
                                 "X:0x1FF0  01 02 03 FF ", "|AB|", "C:0x0100  DE AD "})
        EXPECT_NE(o.out.find(expected), std::string::npos) << expected << "\n" << o.out;
}

TEST_F(Dbg51Session, StepsAndResetMoveTheProgramCounter) {
    // The first step lands on a breakpoint's address: it is still a step.
    const Outcome o =
        run("load " + kExamples + "/calls.hex\nbreak 0x0006\nstep\nstep 2\nreset\nregs\n", {"-q"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("stopped at C:0x0006 (__sdcc_gsinit_startup): 1 step\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find(": 2 steps\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("PC=0x0000"), std::string::npos) << o.out;
}

// `regs` marks what changed since the user last looked at the registers; the reads dbg51
// makes for itself (the PC before a step) must not use the marks up.
TEST_F(Dbg51Session, RegsMarksWhatAStepOrASetChanged) {
    fs::copy_file(kExamples + "/calls.hex", dir / "calls.hex"); // no .cdb: step goes by instruction
    fs::copy_file(kExamples + "/calls.map", dir / "calls.map");
    for (const std::string stepCommand : {"step", "stepi"}) {
        const Outcome o = run("load " + (dir / "calls.hex").string() + "\nregs\nset A 0x5C\n" + stepCommand + "\nregs\n",
                              {"-q"});
        EXPECT_EQ(o.status, 0) << o.err;
        const size_t last = o.out.rfind("Sys:");
        ASSERT_NE(last, std::string::npos) << o.out;
        EXPECT_NE(o.out.find("A=0x5C*", last), std::string::npos) << stepCommand << "\n" << o.out;
    }
}

TEST_F(Dbg51Session, BreakpointCommandRunsAtEveryHitWithoutStoppingTheRun) {
    const Outcome o = run("load " + kExamples + "/calls.hex\n"
                          "break add _count_calls command mem read D:_call_count 1\n"
                          "go-until _program_done\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("reached the stop address"), std::string::npos) << o.out;
    size_t runs = 0;
    for (size_t at = 0; (at = o.out.find("breakpoint command: mem read", at)) != std::string::npos; ++at) ++runs;
    EXPECT_EQ(runs, 10u) << o.out;
    // The download showed its progress and the driver's messages.
    EXPECT_TRUE(std::regex_search(o.out, std::regex("Loading\\.\\.\\. +\\[#+\\] 100%\n"))) << o.out;
    EXPECT_NE(o.out.find("Flash Write Done: 146 bytes programmed."), std::string::npos) << o.out;
}

TEST_F(Dbg51Session, AnEleventhBreakpointIsRefusedAndTheScriptFails) {
    std::string script;
    for (int i = 0; i < 11; ++i) script += "break add " + std::to_string(0x100 + i) + "\n";
    script += "regs\n";
    const Outcome o = run(script, {"-q"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "error: the driver refused the breakpoint: it keeps at most 10\n");
    EXPECT_EQ(o.out, ""); // the script stopped before regs
}

TEST_F(Dbg51Session, CtrlCDuringGoStopsTheTargetAndTheScriptGoesOn) {
    // calls ends spinning in _program_done: the go-until brings it there, and from there a
    // go without a breakpoint never ends, so Ctrl-C finds it in that loop however slowly
    // the machine runs.
    Process p(command("load " + kExamples + "/calls.hex\ngo-until _program_done\ngo\nregs\nquit\n"));
    ASSERT_TRUE(p.waitForOutput("\n(dbg51) go\nrunning (Ctrl-C stops the target)", 30s))
        << p.out() << p.err();
    p.signal(SIGINT);
    EXPECT_EQ(p.finish(30s), 0) << p.err();
    EXPECT_NE(p.out().find("stopped at C:0x008B (_program_done): stopped by Ctrl-C\n"), std::string::npos) << p.out();
    EXPECT_NE(p.out().find("(dbg51) regs\nRegs:"), std::string::npos) << p.out();
}

TEST_F(Dbg51Session, PeripheralPanelShowsThePortsTheProgramLeft) {
    const Outcome o = run("load " + kExamples + "/blink.hex\n"
                          "go-until _program_done\n"
                          "periph ports\n"
                          "periph\n",
                          {"-q"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(std::regex_search(o.out, std::regex("\nPorts\n +P0 0xFF +P0M0 0x00 +P0M1 0x00\n +P1 0x00 "))) << o.out;
    EXPECT_NE(o.out.find("  CCP/PCA/PWM\n"), std::string::npos) << o.out;
}

TEST_F(Dbg51Session, SetupAnswersTheDialogAndReconnects) {
    const Outcome o = run("setup COM1 57600\n"
                          "regs\n"
                          "setup\nCOM1\n1\n9600\ncancel\n" // a rate no port runs at is asked again
                          "setup COM2 9600\n");
    EXPECT_EQ(o.status, 1); // COM2 leads nowhere: the last setup cannot reconnect
    EXPECT_NE(o.out.find("settings: -S1 -B57600 -O0\n(dbg51) regs\nRegs:"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Target Setup: COM Port COM1, Baudrate 57600\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Baudrate [57600]: 1\na baud rate from 50 to 12000000\nBaudrate [57600]: 9600\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("setup cancelled: the settings stay -S1 -B57600 -O0"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "error: no answer from the target monitor with the settings -S2 -B9600 -O0\n");
}

// Counts the requests the board received, from sim51's trace, leaving out the syncs: how
// many of those a connection takes depends on how soon a busy machine lets the board
// answer the first.
size_t framesSent(const std::string &tracePath) {
    const std::string received = "host->board ";
    std::ifstream in(tracePath);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) {
        const size_t at = line.find(received);
        if (at == std::string::npos) continue;
        const std::string bytes = line.substr(at + received.size(), line.find("  (", at) - at - received.size());
        n += bytes != "11";
    }
    return n;
}

TEST_F(Dbg51Session, BadInputFailsClearlyAndSendsNothing) {
    const std::string badChecksum = file("bad_checksum.hex", ":0300000002000BF1\n:00000001FF\n");
    const std::string unknownType = file("unknown_type.hex", ":0300000602000BEA\n:00000001FF\n");
    const std::string past64k = file("past64k.hex", ":04FFFE0001020304F5\n:00000001FF\n");
    const std::string truncated = file("truncated.hex", ":0300000002000BF0\n:0300030002");
    struct Case {
        std::string line;
        std::string error;
    };
    const Case cases[] = {
        {"frobnicate 1", "unknown command 'frobnicate' (type help for the list)"},
        {"mem read Q:0x10 4", "unknown memory class 'Q:'"},
        {"mem read D:0x100 1", "address 'D:0x100' lies outside its space (0 to 0xFF)"},
        {"mem read D:0xF0 32", "the range runs past the end of its space at D:0xFF"},
        {"mem read C:0x12G 1", "bad address 'C:0x12G'"},
        {"mem write X:0 0x100", "bad byte '0x100'"},
        {"mem read C:_nowhere 1", "unknown label '_nowhere' (no map file loaded)"},
        {"break add X:0x10", "'X:0x10' is not a code address"},
        {"break add 0x10 count 0", "count needs a number of hits, 1 or more"},
        {"break add 0x10 command go", "'go' cannot run as a breakpoint command"},
        {"break remove 7", "no breakpoint #7"},
        {"set R9 1", "unknown register 'R9'"},
        {"set A 0x100", "bad value '0x100' for A (0 to 0xFF)"},
        {"set RS 4", "bad value '4' for RS (0 to 0x3)"},
        {"step 0", "bad step count '0'"},
        {"go-until", "usage:"},
        {"load " + (dir / "missing.hex").string(), "no such file: "},
        {"load " + badChecksum, badChecksum + ":1: bad checksum; nothing was sent"},
        {"load " + unknownType, unknownType + ":1: unknown record type 06; nothing was sent"},
        {"load " + past64k, past64k + ":1: data past the 64 KB code space; nothing was sent"},
        {"load " + truncated, truncated + ":2: record shorter than its byte count (truncated line?); nothing was sent"},
        {"load " + dir.string(), dir.string() + " is a directory, not an Intel HEX file"},
        {"load /dev/null", "/dev/null is a device, not an Intel HEX file"},
        // A rate no port runs at, or one that would wrap to a negative number in the
        // option text, is refused before the dialog stores it.
        {"setup COM1 4294967295", "bad baud rate '4294967295' (50 to 12000000); nothing was changed"},
        {"setup COM1 1", "bad baud rate '1' (50 to 12000000); nothing was changed"},
        {"go timeout 0", "bad time limit '0' (1 to 86400000 ms)"},
        {"go-until 0x10 timeout", "usage:"},
        // A control character typed or read from a script reaches the terminal escaped.
        {"frob\x1b[2J\x07 1", "unknown command 'frob\\x1B[2J\\x07' (type help for the list)"},
    };
    const std::string baselineTrace = (dir / "baseline.trace").string();
    ASSERT_EQ(run("", {"--sim-trace", baselineTrace}).status, 0);
    const size_t baseline = framesSent(baselineTrace);
    ASSERT_GT(baseline, 0u);
    for (const Case &c : cases) {
        const std::string trace = (dir / "case.trace").string();
        const Outcome o = run(c.line + "\nregs\n", {"-q", "--sim-trace", trace});
        EXPECT_EQ(o.status, 1) << c.line;
        EXPECT_EQ(o.err.rfind("error: " + c.error, 0), 0u) << c.line << "\n" << o.err;
        EXPECT_EQ(o.out, "") << c.line;
        EXPECT_EQ(o.err.find('\x1b'), std::string::npos) << c.line;
        EXPECT_EQ(framesSent(trace), baseline) << c.line;
    }
}

TEST_F(Dbg51Session, LabelsOfTheEarlierProgramAreDroppedWithItsImage) {
    const std::string bare = (dir / "bare.hex").string();
    fs::copy_file(kExamples + "/calls.hex", bare);
    const Outcome o = run("load " + kExamples + "/calls.hex\n"
                          "break add _count_calls\n"
                          "load " + bare + "\n"
                          "break add _program_done\n",
                          {"-q"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "error: unknown label '_program_done' (no map file loaded)\n");
}

// ---- A board that dies or falls silent ------------------------------------------------

// sim51 in a process of its own, so that a test can silence or kill it under dbg51.
class DyingBoard : public Dbg51Session {
protected:
    // Starts sim51 with `options`; the path of its pseudo-terminal.
    std::string startBoard(std::vector<std::string> options) {
        options.insert(options.begin(), SIM51_PATH);
        board = std::make_unique<Process>(options);
        if (!board->waitForOutput("\n", 10s)) return {};
        return board->out().substr(0, board->out().find('\n'));
    }
    std::vector<std::string> dbg51(const std::string &pty, const std::string &script, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {DBG51_PATH, "--port", pty, "-x", file("script", script)};
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    std::unique_ptr<Process> board;
};

// The driver's stop and its closing register read meet a monitor that has stopped
// answering: dbg51 must not present the zeros it was handed as where the target stopped.
TEST_F(DyingBoard, StopThatGetsNoAnswerIsReportedAndFailsTheScript) {
    struct Case {
        const char *name;
        const char *script;
        bool ctrlC;
    };
    const Case cases[] = {
        {"time limit", "go timeout 300\nregs\n", false},
        {"Ctrl-C", "go\nregs\n", true},
    };
    for (const Case &c : cases) {
        // Enough replies to connect, then silence: the run is never answered again.
        const std::string pty = startBoard({"--faults", "silent=5"});
        ASSERT_FALSE(pty.empty()) << c.name;
        Process p(dbg51(pty, c.script));
        if (c.ctrlC) {
            ASSERT_TRUE(p.waitForOutput("running (Ctrl-C stops the target)", 30s)) << c.name << p.err();
            p.signal(SIGINT);
        }
        EXPECT_EQ(p.finish(60s), 1) << c.name << ": " << p.out() << p.err();
        EXPECT_NE(p.err().find("error: the target did not answer the stop: its state is unknown\n"), std::string::npos)
            << c.name << ": " << p.err();
        EXPECT_EQ(p.out().find("stopped at"), std::string::npos) << c.name << ": " << p.out();
        EXPECT_EQ(p.out().find("Regs:"), std::string::npos) << c.name << ": the script went on";
        board.reset();
    }
}

// A board that falls silent once connected: `regs` shows values it never read as unknown,
// fails and says why in the driver's words, and a `set` the board does not acknowledge
// fails; the script stops at either.
TEST_F(DyingBoard, SilentBoardFailsRegsAndSetWithTheReason) {
    struct Case {
        const char *name;
        const char *script;
        const char *error;
    };
    const Case cases[] = {
        {"regs", "regs\nmem read X:0 1\n", "error: the registers could not be read: the monitor did not answer\n"},
        {"set", "set A 0x55\nmem read X:0 1\n", "error: A was not set: the monitor did not answer\n"},
    };
    for (const Case &c : cases) {
        const std::string pty = startBoard({"--faults", "silent=5"});
        ASSERT_FALSE(pty.empty()) << c.name;
        Process p(dbg51(pty, c.script, {"-q"}));
        EXPECT_EQ(p.finish(60s), 1) << c.name << ": " << p.out() << p.err();
        EXPECT_EQ(p.err(), c.error) << c.name;
        EXPECT_EQ(p.out().find("X:0x0000"), std::string::npos) << c.name << ": the script went on";
        EXPECT_EQ(p.out().find("(old)"), std::string::npos) << c.name << ": never-read values shown as old";
        if (std::string(c.name) == "regs") {
            EXPECT_NE(p.out().find("A=??"), std::string::npos) << p.out();
            EXPECT_NE(p.out().find("PC=??"), std::string::npos) << p.out();
        }
        board.reset();
    }
}

TEST_F(DyingBoard, BoardKilledDuringGoEndsTheRunWithTheLinkLoss) {
    const std::string pty = startBoard({});
    ASSERT_FALSE(pty.empty());
    Process p(dbg51(pty, "load " + kExamples + "/calls.hex\ngo\nregs\n"));
    ASSERT_TRUE(p.waitForOutput("running (Ctrl-C stops the target)", 30s)) << p.err();
    board->signal(SIGKILL);
    EXPECT_EQ(p.finish(30s), 1) << "a run on a board that is gone must end: " << p.out() << p.err();
    EXPECT_NE(p.err().find("error: the driver has stopped: the link to the target is closed\n"), std::string::npos)
        << p.err();
    EXPECT_NE(p.err().find("error: the board on " + pty + " is gone"), std::string::npos) << p.err();
    EXPECT_EQ(p.out().find("stopped at"), std::string::npos) << p.out();
}

TEST_F(DyingBoard, BoardKilledDuringLoadFailsTheLoad) {
    // A slow wire, so that the board dies in the middle of the download.
    const std::string pty = startBoard({"--baud", "4800"});
    ASSERT_FALSE(pty.empty());
    Process p(dbg51(pty, "load " + kExamples + "/calls.hex\nregs\n", {"--baud", "4800"}));
    ASSERT_TRUE(p.waitForOutput("downloading 146 bytes", 30s)) << p.err();
    board->signal(SIGKILL);
    EXPECT_EQ(p.finish(60s), 1) << p.out() << p.err();
    EXPECT_EQ(p.out().find("verified"), std::string::npos) << p.out();
    EXPECT_EQ(p.out().find("Regs:"), std::string::npos) << p.out();
}

TEST_F(DyingBoard, TimeLimitStopsARunThatDoesNotEndAndFailsTheScript) {
    const std::string pty = startBoard({});
    ASSERT_FALSE(pty.empty());
    // calls ends spinning in _program_done: a plain go never ends there.
    Process p(dbg51(pty, "load " + kExamples + "/calls.hex\ngo-until 0x0062 timeout 20000\ngo timeout 300\nregs\n",
                    {"-q"}));
    EXPECT_EQ(p.finish(60s), 1) << p.out() << p.err();
    EXPECT_NE(p.out().find("stopped at C:0x0062 (_count_calls): reached the stop address\n"), std::string::npos) << p.out();
    EXPECT_NE(p.out().find("stopped at C:0x008B (_program_done): stopped after 300 ms\n"), std::string::npos) << p.out();
    EXPECT_EQ(p.err(), "error: the time limit of 300 ms passed before the run ended\n");
}

// Intel HEX text for `ranges`: 16-byte data records, then the end record.
std::string intelHex(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>> &ranges) {
    std::string text;
    char field[16];
    for (const auto &[start, bytes] : ranges)
        for (size_t at = 0; at < bytes.size(); at += 16) {
            const size_t count = std::min<size_t>(16, bytes.size() - at);
            const uint32_t address = start + static_cast<uint32_t>(at);
            unsigned sum = static_cast<unsigned>(count + (address >> 8) + (address & 0xFF));
            std::snprintf(field, sizeof field, ":%02zX%04X00", count, address);
            text += field;
            for (size_t i = 0; i < count; ++i) {
                std::snprintf(field, sizeof field, "%02X", bytes[at + i]);
                text += field;
                sum += bytes[at + i];
            }
            std::snprintf(field, sizeof field, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
            text += field;
        }
    return text + ":00000001FF\n";
}

// The driver leaves out 128-byte blocks that are all 0xFF, which only an erase that leaves
// 0xFF puts in place. sim51 keeps its code over an erase, and can start with code of 0x00:
// a program's 0xFF bytes still land, and are read back, however the board started.
TEST_F(DyingBoard, AProgramsBlankBlocksLandOverWhatWasThere) {
    const std::vector<uint8_t> jump = {0x80, 0xFE}; // SJMP $
    const std::string earlier = file("earlier.hex", intelHex({{0x0000, jump}, {0x0080, std::vector<uint8_t>(256, 0x11)}}));
    const std::string wholeBlock = file("whole.hex", intelHex({{0x0000, jump}, {0x0080, std::vector<uint8_t>(128, 0xFF)}, {0x0100, {0x22}}}));
    const std::string partBlock = file("part.hex", intelHex({{0x0000, jump}, {0x0084, std::vector<uint8_t>(8, 0xFF)}}));
    const struct {
        const char *name;
        std::vector<std::string> board;
        std::string script;
        const char *expected;
    } cases[] = {
        {"a block of 0xFF over an earlier program", {}, "load " + earlier + "\nload " + wholeBlock + "\nmem read C:0x007E 6\nmem read C:0x00FE 4\n",
         "C:0x007E  FF FF FF FF FF FF "},
        {"part of a block over an earlier program", {}, "load " + earlier + "\nload " + partBlock + "\nmem read C:0x0080 16\n",
         "C:0x0080  11 11 11 11 FF FF FF FF  FF FF FF FF 11 11 11 11 "},
        {"a block of 0xFF on code that starts as 0x00", {"--fill-code", "0"}, "load " + wholeBlock + "\nmem read C:0x00FE 4\n",
         "C:0x00FE  FF FF 22 FF "}, // the block at 0x0100 goes whole
    };
    for (const auto &c : cases) {
        const std::string pty = startBoard(c.board);
        ASSERT_FALSE(pty.empty()) << c.name;
        Process p(dbg51(pty, c.script, {"-q"}));
        EXPECT_EQ(p.finish(60s), 0) << c.name << ": " << p.err();
        EXPECT_EQ(p.err(), "") << c.name;
        EXPECT_NE(p.out().find(c.expected), std::string::npos) << c.name << ":\n" << p.out();
        board.reset();
    }
}

TEST(Sim51, HexFromADeviceFailsAtTheLineBound) {
    Process p({SIM51_PATH, "--hex", "/dev/zero"});
    EXPECT_EQ(p.finish(30s), 1) << p.err();
    EXPECT_NE(p.err().find("/dev/zero:1: line longer than 1024 characters"), std::string::npos) << p.err();
}

TEST_F(Dbg51Session, AMissingBoardIsReportedBeforeAnyCommand) {
    Process p({DBG51_PATH, "--port", (dir / "no-such-tty").string(), "-x", file("script", "regs\n")});
    EXPECT_EQ(p.finish(30s), 2);
    EXPECT_NE(p.err().find("no such serial device: "), std::string::npos) << p.err();
}

// The adapter takes the board, the program and the script from the client: an option
// that names one of them is refused as a usage error, not ignored.
TEST_F(Dbg51Session, AdapterRefusesSessionOptions) {
    const std::string script = file("script", "regs\n");
    const struct {
        std::vector<std::string> args;
        const char *error;
    } cases[] = {
        {{"--dap", "--port", "/dev/ttyUSB0"}, "--port does not go with --dap"},
        {{"-x", script, "--dap"}, "-x does not go with --dap"},
        {{"--dap-port", "0", "--sim"}, "--sim does not go with --dap"},
        {{"--dap", "--baud", "1200"}, "--baud does not go with --dap"},
        {{"--dap-socket", (dir / "s").string(), "--dap-port", "0"}, "--dap-port and --dap-socket exclude each other"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {DBG51_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Process p(args);
        EXPECT_EQ(p.finish(30s), 2) << c.error;
        EXPECT_NE(p.err().find(c.error), std::string::npos) << p.err();
    }
}

} // namespace
} // namespace t51::test
