// dbg51 at C level against sim51 and the SDCC-built sensors example: print at known
// stops, the lines step/next/finish go through, bt at a known depth, set var agreeing
// with a memory read, and the errors a person meets.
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

const std::string kExamples = T51_EXAMPLES_DIR;
const std::string kSources = EXAMPLES_SOURCE_DIR;

struct Outcome {
    int status;
    std::string out, err;
};

class SourceSession : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("dbg51-source-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // A quiet session on sensors.hex with its sources found through "directory".
    Outcome run(const std::string &body, const std::string &hex = kExamples + "/sensors.hex",
                const std::vector<std::string> &extra = {}) {
        const fs::path script = dir / "script";
        std::ofstream(script) << "directory " << kSources << "\n" << body;
        std::vector<std::string> args = {DBG51_PATH, "--sim", hex, "--sim51", SIM51_PATH, "-q", "-x", script.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        Process p(args);
        const int status = p.finish(90s);
        return {status, p.out(), p.err()};
    }

    // The "FUNCTION () at FILE:LINE" lines of the output, in order.
    static std::vector<std::string> places(const std::string &out) {
        std::vector<std::string> found;
        const std::regex place("^(\\w+) \\(\\) at (\\w+\\.c:[0-9]+)$");
        std::istringstream in(out);
        std::string line;
        std::smatch m;
        while (std::getline(in, line))
            if (std::regex_match(line, m, place)) found.push_back(m[1].str() + " " + m[2].str());
        return found;
    }

    fs::path dir;
};

TEST_F(SourceSession, PrintAtKnownStops) {
    struct Case {
        const char *expression;
        const char *expected;
    };
    struct Stop {
        const char *location;
        std::vector<Case> cases;
    };
    const Stop stops[] = {
        {"sensors.c:33", // fill's first call, after r->channel = channel
         {{"channel", "0 '\\000'"},
          {"value", "-5"},
          {"r", "(struct reading *) D:0x21 <log>"},
          {"*r", "{channel = 0 '\\000', value = 0, stamp = 0}"},
          {"r->channel", "0 '\\000'"},
          {"depth_reached", "0 '\\000'"}}},
        {"total", // every reading filled
         {{"log[1]", "{channel = 1 '\\001', value = 5, stamp = 5000}"},
          {"log[4].stamp", "35000"},
          {"&log[2]", "(struct reading *) D:0x2F"},
          {"(&log[2])->value", "15"},
          {"*(&log[0] + 3)", "{channel = 3 '\\003', value = 25, stamp = 25000}"},
          {"log[3].value * 2 + 1", "51"},
          {"(unsigned char)300", "44 ','"},
          {"(long)log[0].value", "-5"},
          {"(float)7 / 2", "3.5"},
          {"history", "{0, 0, 0, 0}"},
          // C's operators and conversions on SDCC's sizes
          {"4294967295", "4294967295"},
          {"log[4].stamp - log[1].stamp", "30000"},
          {"(unsigned long)log[1].stamp - log[4].stamp", "4294937296"},
          {"log[1].value << 2 | 1", "21"},
          {"log[2].channel == 2 && log[0].value < 0", "1"},
          {"log[0].value < 0 ? 'n' : 'p'", "110"}, // both promote to int
          {"sizeof log / sizeof log[0]", "5"},
          {"~log[1].channel", "-2"},
          {"((struct reading __data *)&log[3])->stamp", "25000"}}},
        {"sensors.c:51 count 3", // the third pass of main's loop
         {{"i", "2 '\\002'"}, // held in a register
          {"log[1].value", "5"},
          {"log[2].value", "0"}}},
        {"sensors.c:53", // sum is computed and still in its registers
         {{"sum", "75"},
          {"(float)sum / 2", "37.5"},
          {"main", "{void ()} C:0x018B <main>"}}},
        {"sensors.c:55", // after the float division
         {{"average", "15"},
          {"history[0]", "75"},
          {"average * 2", "30"}}},
    };
    for (const Stop &stop : stops) {
        std::string script = "break " + std::string(stop.location) + "\ncontinue\n";
        for (const Case &c : stop.cases) script += "print " + std::string(c.expression) + "\n";
        const Outcome o = run(script);
        EXPECT_EQ(o.status, 0) << stop.location << "\n" << o.err;
        for (const Case &c : stop.cases)
            EXPECT_NE(o.out.find(std::string(c.expression) + " = " + c.expected + "\n"), std::string::npos)
                << stop.location << ": print " << c.expression << "\n" << o.out;
    }
}

TEST_F(SourceSession, HexFormatInfoAndPtype) {
    // Parameters are read at line 33: at fill's entry SDCC has not yet moved them from
    // DPTR and B into the registers its debug information names.
    const Outcome o = run("b sensors.c:33\nc\np/x value\ndisplay/x log[0].value\ndisplay channel\nc\n"
                          "undisplay 2\ninfo args\ni locals\nptype r\nptype log\nnext\n");
    EXPECT_EQ(o.status, 0) << o.err;
    for (const char *expected : {
             "value = 0xFFFB\n",                                       // -5 as an int's bytes
             "1: log[0].value = 0x0\n2: channel = 0 '\\000'\n",        // shown when set
             "33\t    r->value = value;\n1: log[0].value = 0xFFFB\n2: channel = 1 '\\001'\n", // at the next stop
             "34\t    r->stamp = (long)value * 1000;\n1: log[0].value = 0xFFFB\n", // display 2 gone
             "channel = 1 '\\001'\nvalue = 5\nr = (struct reading *) D:0x28\n", // second call's arguments
             "no locals\n",
             "type = struct reading {\n    unsigned char channel;\n    int value;\n    long stamp;\n} *\n",
             "type = struct reading {\n    unsigned char channel;\n    int value;\n    long stamp;\n} [5]\n",
         })
        EXPECT_NE(o.out.find(expected), std::string::npos) << expected << "\n" << o.out;
    EXPECT_TRUE(o.out.ends_with("1: log[0].value = 0xFFFB\n")) << o.out;
}

// display takes what print shows and refuses what print refuses, with print's words; a
// refused display is not kept, and fails the script.
TEST_F(SourceSession, DisplayRefusesWhatPrintRefuses) {
    const std::string tooLong = "channel" + std::string(4096, ' ') + "+ 1";
    for (const std::string &expression : {std::string("(channel + 1"), std::string("channel)"), tooLong,
                                         std::string("channel = 3"), std::string("no_such_name")}) {
        const Outcome printed = run("b sensors.c:33\nc\nprint " + expression + "\n");
        const Outcome displayed = run("b sensors.c:33\nc\ndisplay " + expression + "\nnext\n");
        EXPECT_EQ(printed.status, 1) << expression;
        EXPECT_EQ(displayed.status, 1) << expression << displayed.out;
        EXPECT_NE(displayed.err.find("error: "), std::string::npos) << expression;
        EXPECT_EQ(displayed.err, printed.err) << expression;
        EXPECT_EQ(displayed.out.find("1: "), std::string::npos) << expression << ": kept\n" << displayed.out;
        EXPECT_EQ(displayed.out.find("34\t"), std::string::npos) << expression << ": the script went on";
    }
}

TEST_F(SourceSession, StepNextAndFinishGoThroughTheExpectedLines) {
    const Outcome o = run("break fill\n"
                          "c\n"     // fill () at sensors.c:32 (its entry)
                          "next\n"  // 33
                          "n 2\n"   // 35
                          "next\n"  // back in main's loop, line 50
                          "step\n"  // 51: the call
                          "s\n"     // into fill again
                          "finish\n"
                          "break remove 1\n"
                          "until sensors.c:54\n"
                          "next\n" // over the float division (a library call without lines)
                          "stepi\n"
                          "advance factorial_depth\n"
                          "fin\n");
    EXPECT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> expected = {
        "fill sensors.c:32", "fill sensors.c:33", "fill sensors.c:35", "main sensors.c:50", "main sensors.c:51",
        "fill sensors.c:32", "main sensors.c:51", "main sensors.c:54", "main sensors.c:55", "main sensors.c:56",
        "factorial_depth sensors.c:22", "main sensors.c:56",
    };
    EXPECT_EQ(places(o.out), expected) << o.out;
    EXPECT_NE(o.out.find("55\t    ready = 1;\n"), std::string::npos) << o.out; // the source line at a stop
}

// A breakpoint on a function stops after the parameters are stored; after finish the
// caller's register-held i comes from the stack slot it was pushed to (the pop has not
// run yet), and the returned value is shown.
TEST_F(SourceSession, EntryCodeCallerRegistersAndReturnedValues) {
    const Outcome o = run("break fill\nc\nprint r\nprint value\nc\nc\nprint r\nfinish\nprint i\n"
                          "break remove 1\nbreak total\nc\nfinish\n"
                          "break sensors.c:24\nc\nfinish\n");
    EXPECT_EQ(o.status, 0) << o.err;
    for (const char *expected : {"r = (struct reading *) D:0x21 <log>\n", "value = -5\n",
                                 "r = (struct reading *) D:0x2F\n", "fill () at sensors.c:32\n",
                                 "i = 2 '\\002'\n", "Value returned is 75\n", "Value returned is 1 '\\001'\n"})
        EXPECT_NE(o.out.find(expected), std::string::npos) << expected << "\n" << o.out;
    size_t shown = 0;
    for (size_t at = o.out.find("Value returned is"); at != std::string::npos; at = o.out.find("Value returned is", at + 1))
        ++shown;
    EXPECT_EQ(shown, 2u) << "fill returns void: nothing is shown for it\n" << o.out;
}

// Every command that runs the target has a time limit in a script: its own "timeout MS",
// else --run-limit. Each run below never ends (program_done spins for ever, 0xFFF0 is
// never reached), so the limit always passes, however fast the machine is.
TEST_F(SourceSession, RunsThatNeverEndFailAtTheirTimeLimit) {
    struct Case {
        const char *script;
        std::vector<std::string> extra;
        const char *limit;
    };
    const Case cases[] = {
        {"go-until _program_done\nfinish timeout 300\nprint call_count\n", {}, "300"},
        {"advance 0xFFF0 timeout 250\nprint call_count\n", {}, "250"},
        {"until 0xFFF0 timeout 200\nprint call_count\n", {}, "200"},
        {"go\nprint call_count\n", {"--run-limit", "300"}, "300"},
        {"go-until _program_done\nfinish\nprint call_count\n", {"--run-limit", "350"}, "350"},
        {"go-until 0xFFF0\nprint call_count\n", {"--run-limit", "300"}, "300"},
    };
    for (const Case &c : cases) {
        const Outcome o = run(c.script, kExamples + "/calls.hex", c.extra);
        EXPECT_EQ(o.status, 1) << c.script << o.out << o.err;
        EXPECT_NE(o.err.find(std::string("error: the time limit of ") + c.limit + " ms passed before the run ended"),
                  std::string::npos)
            << c.script << o.err;
        EXPECT_EQ(o.out.find("call_count ="), std::string::npos) << c.script << ": the script went on";
    }
    // A bad limit is refused before anything runs.
    const Outcome bad = run("finish timeout 0\n", kExamples + "/calls.hex");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("bad time limit '0'"), std::string::npos) << bad.err;
}

// The driver notices that the target stopped only at its next poll of the monitor, about
// half a second on: slow_call returns a few ms into the run (tens under a sanitizer on a
// busy machine: its length keeps that well inside the limit), long before the
// limit, and the limit's stop comes while the target already waits at the goal. A run
// that got where it was going is reported as reached and the script goes on.
TEST_F(SourceSession, RunsThatReachTheirGoalBeforeTheLimitAreReached) {
    struct Case {
        const char *script;
        std::vector<std::string> extra;
        const char *reached;
    };
    const Case cases[] = {
        {"go-until _slow_call\nfinish timeout 400\n", {}, "returned from slow_call\n"},
        {"break main\ngo\nnext timeout 400\n", {}, "slow_call.c:20\n"},
        {"break main\ngo\nuntil timeout 400\n", {}, "slow_call.c:20\n"},
        {"advance slow_call.c:20 timeout 400\n", {}, "reached the stop address\n"},
        {"until slow_call.c:20 timeout 400\n", {}, "reached the stop address\n"},
        {"go-until _program_done timeout 400\n", {}, "reached the stop address\n"},
        {"go-until _program_done\n", {"--run-limit", "400"}, "reached the stop address\n"},
        {"go-until _slow_call\nfinish\n", {"--run-limit", "400"}, "returned from slow_call\n"},
    };
    for (const Case &c : cases) {
        const Outcome o = run(std::string(c.script) + "print turns\n", kExamples + "/slow_call.hex", c.extra);
        EXPECT_EQ(o.status, 0) << c.script << o.out << o.err;
        EXPECT_EQ(o.err.find("error:"), std::string::npos) << c.script << o.err;
        EXPECT_EQ(o.out.find("stopped after"), std::string::npos) << c.script << o.out;
        EXPECT_NE(o.out.find(c.reached), std::string::npos) << c.script << o.out;
        EXPECT_NE(o.out.find("turns = 16000\n"), std::string::npos) << c.script << o.out;
    }
}

TEST_F(SourceSession, BacktraceThroughRecursion) {
    // depth_reached = 1 runs in the fourth, innermost call of factorial_depth.
    const Outcome o = run("break sensors.c:24\nc\nbt\nfinish\nbt\n");
    EXPECT_EQ(o.status, 0) << o.err;
    const std::regex frame("#([0-9]) +C:0x[0-9A-F]{4} in (\\w+) \\(([^)]*)\\)(?: at (sensors\\.c:[0-9]+))?");
    std::vector<std::string> frames;
    for (std::sregex_iterator it(o.out.begin(), o.out.end(), frame), end; it != end; ++it)
        frames.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[4].str() + " " + (*it)[3].str());
    const std::vector<std::string> expected = {
        "0 factorial_depth sensors.c:24 n=1 '\\001'",
        // the callers' n is in r7, which the call changes and nobody pushes; they stand on
        // the line of their call (26), though their return address starts line 27
        "1 factorial_depth sensors.c:26 n=<unavailable>",
        "2 factorial_depth sensors.c:26 n=<unavailable>",
        "3 factorial_depth sensors.c:26 n=<unavailable>",
        "4 main sensors.c:56 ",
        // after finish: one frame fewer
        "0 factorial_depth sensors.c:27 n=<unavailable>",
    };
    ASSERT_GE(frames.size(), 6u) << o.out;
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(frames[i], expected[i]) << o.out;
    EXPECT_EQ(frames[5].substr(0, expected[5].size()), expected[5]) << o.out;
    EXPECT_EQ(frames.size(), 9u) << o.out;
}

TEST_F(SourceSession, SetVarWritesWhatPrintAndMemoryReadSee) {
    const Outcome o = run("break sensors.c:55\nc\n"
                          "set var log[2].value = 1234\n"
                          "print log[2].value\n"
                          "mem read D:0x30 2\n" // log at D:0x21, 7 bytes each, value after channel
                          "set var history[1] = 0xBEEF\n"
                          "mem read X:0x0003 2\n"
                          "set var average = 2.5\n"
                          "print average\n"
                          "mem read D:_average 4\n"
                          "set var log[0].channel = log[1].channel + 40\n"
                          "print/x log[0].channel\n"
                          // i's register r7 went through the float division's library calls,
                          // which left something else there: i has no value to write here
                          "set var i = 7\n");
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_NE(o.err.find("this frame cannot know what r7 held"), std::string::npos) << o.err;
    for (const char *expected : {"log[2].value = 1234\n", "D:0x30  D2 04 ", "X:0x0003  EF BE ",
                                 "average = 2.5\n", "D:0x44  00 00 20 40 ", "log[0].channel = 0x29\n"})
        EXPECT_NE(o.out.find(expected), std::string::npos) << expected << "\n" << o.out;
    // A register-held local where its register holds it: main's loop counter.
    const Outcome loop = run("break sensors.c:51\nc\nset var i = 3\nprint i\n");
    EXPECT_EQ(loop.status, 0) << loop.err;
    EXPECT_NE(loop.out.find("i = 3 '\\003'\n"), std::string::npos) << loop.out;
}

TEST_F(SourceSession, ErrorsSayWhatIsWrong) {
    struct Case {
        std::string command;
        std::string error;
    };
    const Case cases[] = {
        {"print nosuch", "no symbol 'nosuch' in the debug information"},
        {"print r", "'r' is a local of fill(), not in scope here"},
        {"print log[5]", "index 5 is outside struct reading [5]"},
        {"print log[1].nope", "struct reading has no member 'nope'"},
        {"print *average", "cannot dereference a float"},
        {"print &i", "it has no address: SDCC keeps it in registers"},
        {"break sensors.c:200", "line 200 of sensors.c has no code, nor does any line after it there"},
        {"break nofile.c:3", "no source file 'nofile.c' in the debug information"},
        {"set var sum", "set var needs LVALUE = VALUE"},
        {"print 4294967296", "integer constant 4294967296 is too large: the widest integer type here is unsigned long (32 bits)"},
        {"set var history[1] = 4294967296", "integer constant 4294967296 is too large: the widest integer type here is unsigned long (32 bits)"},
        {"print log[0].value / 0", "division by zero"},
        {"print sum = 1", "an assignment changes the program: use set var"},
        {"print " + std::string(5000, '(') + "1" + std::string(5000, ')'), "the expression is too long (10001 characters; at most 4096)"},
        {"print " + std::string(2000, '(') + "1" + std::string(2000, ')'), "the expression nests too deeply (at most 128 levels)"},
        {"list nofile.c:3", "no source file 'nofile.c' in the debug information"},
    };
    for (const Case &c : cases) {
        const Outcome o = run(std::string("break sensors.c:55\nc\n") + c.command + "\n");
        EXPECT_EQ(o.status, 1) << c.command.substr(0, 40);
        EXPECT_EQ(o.err, "error: " + c.error + "\n") << c.command.substr(0, 40);
    }
    // A line without code moves to the next one that has some, and says so.
    const Outcome moved = run("break sensors.c:29\ninfo breakpoints\n");
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_NE(moved.out.find("sensors.c:32"), std::string::npos) << moved.out;
}

TEST_F(SourceSession, LineNumbersOutOfRangeAreErrorsInEveryCommand) {
    struct Case {
        const char *location;
        const char *error;
    };
    const Case cases[] = {
        {"sensors.c:4294967328", "line number '4294967328' is out of range (1 to 2147483647)"}, // not line 32
        {"sensors.c:18446744073709551617", "line number '18446744073709551617' is out of range (1 to 2147483647)"},
        {"99999999999999999999", "line number '99999999999999999999' is out of range (1 to 2147483647)"},
    };
    for (const char *command : {"break", "advance", "until", "list"})
        for (const Case &c : cases) {
            const std::string line = std::string(command) + " " + c.location;
            const Outcome o = run("break sensors.c:55\nc\n" + line + "\ninfo breakpoints\n");
            EXPECT_EQ(o.status, 1) << line;
            EXPECT_EQ(o.err, "error: " + std::string(c.error) + "\n") << line;
        }
}

TEST_F(SourceSession, ListShowsTheLineAskedForWithCodeOrNot) {
    // Lines 1 to 17 hold no code: the file's head can be listed all the same.
    const Outcome o = run("list sensors.c:1\nlist\nlist sensors.c:12\nlist fill\n");
    EXPECT_EQ(o.status, 0) << o.err;
    std::vector<int> numbers; // of the lines listed, in order
    std::istringstream in(o.out);
    for (std::string line; std::getline(in, line);)
        if (const size_t tab = line.find('\t'); tab != std::string::npos) numbers.push_back(std::stoi(line.substr(0, tab)));
    std::vector<int> expected;
    for (int n = 1; n <= 20; ++n) expected.push_back(n); // sensors.c:1, then on
    for (int n = 7; n <= 16; ++n) expected.push_back(n); // around line 12, which has no code
    ASSERT_GE(numbers.size(), expected.size() + 10) << o.out;
    EXPECT_EQ(std::vector<int>(numbers.begin(), numbers.begin() + 30), expected) << o.out;
    EXPECT_NE(o.out.find("1\t/* A small sensor log"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\tstatic void fill(struct reading *r, unsigned char channel, int value)\n"), std::string::npos)
        << o.out;
}

TEST_F(SourceSession, CorruptDebugInformationLoadsWhatIsSoundAndSaysWhy) {
    for (const char *ext : {".hex", ".map"}) fs::copy_file(kExamples + "/sensors" + ext, dir / (std::string("sensors") + ext));
    // sensors' own records, and a structure that contains itself with a variable of it
    std::ifstream original(kExamples + "/sensors.cdb");
    std::ofstream(dir / "sensors.cdb") << original.rdbuf()
                                       << "T:Fsensors$node[({0}S:S$self$0_0$0({4}STnode:S),Z,0,0)]\n"
                                          "S:G$loop$0_0$0({4}STnode:S),E,0,0\nL:G$loop$0_0$0:70\n";
    const std::string hex = (dir / "sensors.hex").string();
    const Outcome o = run("ptype loop\nprint loop\nptype struct node\nprint log[0].channel\n", hex);
    EXPECT_EQ(o.status, 0) << o.err;
    const std::string declaration =
        "type = struct node {\n    struct node self;\n}\n(struct node contains itself (node -> node): its size is unknown)\n";
    EXPECT_NE(o.out.find(declaration + "loop = "), std::string::npos) << o.out; // ptype, and print answers
    EXPECT_NE(o.out.find(declaration + "log[0].channel = "), std::string::npos) << o.out; // the rest still reads

    // A .cdb that is a directory: refused (the note is in the unit tests; this session is
    // quiet), and the map read as if there were none.
    fs::remove(dir / "sensors.cdb");
    fs::create_directory(dir / "sensors.cdb");
    const Outcome map = run("print log\n", hex);
    EXPECT_EQ(map.status, 1);
    EXPECT_NE(map.err.find("error: no debug information"), std::string::npos) << map.err;
}

TEST_F(SourceSession, TenBreakpointSlotsAreCheckedBeforeALineTakesTwo) {
    // calls.c:19 is a loop line: its code starts twice, at the loop's start and its test.
    std::string script;
    for (int i = 1; i <= 9; ++i) script += "b 0x" + std::to_string(i) + "0\n";
    script += "b calls.c:19\n";
    const Outcome o = run(script, kExamples + "/calls.hex");
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "error: the monitor keeps at most 10 breakpoints: 9 are set and calls.c:19 needs 2\n");
    const Outcome two = run("b calls.c:19\ninfo breakpoints\n", kExamples + "/calls.hex");
    EXPECT_TRUE(std::regex_search(two.out, std::regex("#1 +C:0x0076 .*calls.c:19\n#2 +C:0x0081 .*calls.c:19\n")))
        << two.out;
}

TEST_F(SourceSession, WithoutDebugInformationStepStaysByInstruction) {
    // calls.hex with its map but no .cdb
    for (const char *ext : {".hex", ".map"}) fs::copy_file(kExamples + "/calls" + ext, dir / (std::string("calls") + ext));
    const std::string hex = (dir / "calls.hex").string();
    const Outcome o = run("step\nnext\nstep 2\n", hex);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("stopped at C:0x0006 (__sdcc_gsinit_startup): 1 step\nstopped at C:0x0009: 1 step\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find(": 2 steps\n"), std::string::npos) << o.out;
    for (const char *command : {"print call_count", "break calls.c:12", "info locals"}) {
        const Outcome e = run(std::string(command) + "\n", hex);
        EXPECT_EQ(e.status, 1) << command;
        EXPECT_NE(e.err.find("error: no debug information"), std::string::npos) << command << ": " << e.err;
    }
}

} // namespace
} // namespace t51::test
