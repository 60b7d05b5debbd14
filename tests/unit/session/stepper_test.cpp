// The stepper against a small machine that runs a few 8051 instructions (NOP, LCALL,
// ACALL, RET, SJMP, DJNZ R7) over a hand-made line table: into, over and out of calls,
// recursion, entry code, a lost link, an interrupt and the per-line limit, with no board.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "session/line_exits.h"
#include "session/stop_cause.h"
#include "session/source_session.h"
#include "session/stepper.h"

namespace t51::session {
namespace {

using program::debug::DebugInfo;

struct Machine : RunControl {
    std::array<uint8_t, 0x10000> code{};
    std::array<uint8_t, 256> idata{};
    uint32_t pcNow = 0;
    uint8_t sp = 0x07;
    uint8_t r7 = 0;
    std::set<uint32_t> breakpoints;
    int runs = 0;
    int runToLoseLink = -1;  // the run (counted from 1) that loses the link
    int runToInterrupt = -1; // the run the user stops after its first instruction
    int runAskedLate = -1;   // the run whose stop request comes after it reached its end
    bool spReadable = true;
    bool flag = true; // the bit JB tests: set, its loop never ends

    void put(uint32_t at, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) code[at++] = b;
    }
    void execute() {
        const uint8_t op = code[pcNow];
        const uint32_t next = pcNow + 1;
        auto call = [&](uint32_t from, uint32_t to) {
            idata[++sp] = static_cast<uint8_t>(from);
            idata[++sp] = static_cast<uint8_t>(from >> 8);
            pcNow = to;
        };
        if (op == 0x00) pcNow = next;
        else if (op == 0x12) call(pcNow + 3, code[next] << 8 | code[next + 1]);
        else if ((op & 0x1F) == 0x11) call(pcNow + 2, ((pcNow + 2) & 0xF800) | (op >> 5) << 8 | code[next]);
        else if (op == 0x22) {
            const uint32_t high = idata[sp--];
            pcNow = high << 8 | idata[sp--];
        } else if (op == 0x80) pcNow = (pcNow + 2 + static_cast<int8_t>(code[next])) & 0xFFFF;
        else if (op == 0xDF) pcNow = --r7 ? (pcNow + 2 + static_cast<int8_t>(code[next])) & 0xFFFF : pcNow + 2;
        else if (op >= 0xA8 && op <= 0xAF) pcNow = pcNow + 2; // MOV Rn,direct: where it goes is all that counts
        else if (op == 0x20) pcNow = flag ? (pcNow + 3 + static_cast<int8_t>(code[next + 1])) & 0xFFFF : pcNow + 3;
        else ADD_FAILURE() << "the machine has no opcode " << unsigned(op);
    }

    uint32_t pc() override { return pcNow; }
    std::optional<uint8_t> stackPointer() override {
        if (!spReadable) return std::nullopt;
        return sp;
    }
    bool readCode(uint32_t address, std::span<uint8_t> bytes) override {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = code[(address + i) & 0xFFFF];
        return true;
    }
    Stop run(RunKind kind, uint32_t until) override {
        ++runs;
        if (runs == runToLoseLink) return {pcNow, StopReason::LinkLost};
        execute();
        if (runs == runToInterrupt) return {pcNow, StopReason::Interrupted};
        if (kind == RunKind::GoUntil)
            for (int i = 0; pcNow != until && !breakpoints.count(pcNow); ++i) {
                if (i > 1000000) {
                    ADD_FAILURE() << "the run never ends";
                    break;
                }
                execute();
            }
        return {pcNow, runs == runAskedLate ? StopReason::Interrupted : StopReason::Done};
    }
    bool breakpointAt(uint32_t pc) override { return breakpoints.count(pc) != 0; }
};

// The program: main calls f (entry code on its header line) and g (none), then loops;
// r recurses R7 times; a line that loops through two instructions; a loop at a return
// address.
struct Program {
    Machine m;
    DebugInfo info;

    void function(const char *name, uint32_t entry, uint32_t end) {
        program::debug::Function f;
        f.name = name;
        f.entry = entry;
        f.end = end;
        info.functions.push_back(f);
    }
    void line(uint32_t address, uint32_t number) { info.lines.push_back({address, "t.c", number, 1, 0, 0}); }

    Program() {
        function("main", 0x0000, 0x001A);
        line(0x0000, 10), m.put(0x0000, {0x00});             // NOP
        line(0x0001, 11), m.put(0x0001, {0x12, 0x00, 0x40}); // LCALL f
        line(0x0004, 12), m.put(0x0004, {0x12, 0x00, 0x50}); // LCALL g
        line(0x0007, 13), m.put(0x0007, {0x80, 0xFE});       // SJMP $
        line(0x0009, 14), m.put(0x0009, {0x00, 0x80, 0xFD}); // NOP; SJMP 0x0009
        line(0x000C, 15), m.put(0x000C, {0x12, 0x00, 0x80}); // LCALL h
        line(0x000F, 16), m.put(0x000F, {0x80, 0xFE});       // SJMP $
        line(0x0011, 17), m.put(0x0011, {0xDF, 0xFE});       // DJNZ R7,$: a loop that ends
        line(0x0013, 18), m.put(0x0013, {0x80, 0xFE});       // SJMP $
        line(0x0015, 19), m.put(0x0015, {0x20, 0x00, 0xFD}); // JB 0,$: a loop that could end
        line(0x0018, 20), m.put(0x0018, {0x80, 0xFE});       // SJMP $
        line(0x001A, 21), m.put(0x001A, {0x73});             // JMP @A+DPTR
        function("f", 0x0040, 0x0043);
        line(0x0040, 20), m.put(0x0040, {0x00});       // entry code
        line(0x0041, 21), m.put(0x0041, {0x00, 0x00}); // the first line of body
        line(0x0043, 22), m.put(0x0043, {0x22});
        function("g", 0x0050, 0x005F);
        line(0x0050, 30), line(0x0050, 31), m.put(0x0050, {0x00}); // header and body at once
        line(0x0051, 32), m.put(0x0051, {0x22});
        function("r", 0x0060, 0x006F);
        line(0x0060, 40), m.put(0x0060, {0xDF, 0x01}); // DJNZ R7,$+3
        line(0x0062, 41), m.put(0x0062, {0x22});
        line(0x0063, 42), m.put(0x0063, {0x11, 0x60}); // ACALL r
        line(0x0065, 43), m.put(0x0065, {0x22});
        function("caller", 0x0070, 0x007F);
        line(0x0070, 50), m.put(0x0070, {0x12, 0x00, 0x60}); // LCALL r
        line(0x0073, 51), m.put(0x0073, {0x80, 0xFE});
        // h: header and body at the entry, then SDCC's parameter stores
        function("h", 0x0080, 0x008F);
        line(0x0080, 60), line(0x0080, 61), m.put(0x0080, {0xAF, 0x82, 0xAE, 0x83, 0x00}); // MOV R7,DPL; MOV R6,DPH
        line(0x0085, 62), m.put(0x0085, {0x22});
        m.put(0x00A0, {0x00, 0x80, 0xFD}); // a loop with no lines
        info.index();
    }
    Stop step(StepMode mode, std::optional<ReturnPoint> caller = std::nullopt) {
        return Stepper(m, &info).step(mode, caller);
    }
    void at(uint32_t pc) { m.pcNow = pc; }
};

std::optional<uint32_t> lineAt(const Program &p, uint32_t pc) {
    const auto place = p.info.placeAt(pc);
    return place ? std::optional<uint32_t>(place->line) : std::nullopt;
}

TEST(Stepper, LineStepsGoIntoOverAndOutOfCalls) {
    const struct {
        const char *what;
        uint32_t from;
        StepMode mode;
        uint32_t pc;
        uint32_t line;
    } cases[] = {
        {"into f: past its entry code to the first line of body", 0x0001, StepMode::LineInto, 0x0041, 21},
        {"into g: header and body share an address", 0x0004, StepMode::LineInto, 0x0050, 31},
        {"into h: past the parameter stores on its first line", 0x000C, StepMode::LineInto, 0x0084, 61},
        {"over h", 0x000C, StepMode::LineOver, 0x000F, 16},
        {"over f", 0x0001, StepMode::LineOver, 0x0004, 12},
        {"over g", 0x0004, StepMode::LineOver, 0x0007, 13},
        {"a line without calls", 0x0041, StepMode::LineInto, 0x0043, 22},
        {"off the end of f: back in main", 0x0043, StepMode::LineOver, 0x0004, 12},
    };
    for (const auto &c : cases) {
        Program p;
        p.at(c.from);
        if (c.from >= 0x40) { // inside f, called from main's line 11
            p.m.sp = 0x09;
            p.m.idata[8] = 0x04; // the return address, low byte first
            p.m.idata[9] = 0x00;
        }
        const Stop stop = p.step(c.mode);
        EXPECT_EQ(stop.reason, StopReason::Done) << c.what;
        EXPECT_EQ(stop.pc, c.pc) << c.what;
        EXPECT_EQ(lineAt(p, stop.pc), c.line) << c.what;
    }
}

// A breakpoint inside the parameter stores stops a step into the function there.
TEST(Stepper, ABreakpointInTheEntryCodeStopsTheStepIn) {
    Program p;
    p.at(0x000C);
    p.m.breakpoints.insert(0x0082);
    const Stop stop = p.step(StepMode::LineInto);
    EXPECT_EQ(stop.reason, StopReason::Breakpoint);
    EXPECT_EQ(stop.pc, 0x0082u);
}

// break FUNCTION resolves, from the program's files, to where a step into the function
// stops.
TEST(Stepper, BreakOnAFunctionStopsWhereAStepIntoItDoes) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("stepper-break-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Program p;
    {
        std::ofstream hex(dir / "t.hex");
        for (uint32_t at = 0; at < 0x90; at += 16) {
            char record[64];
            unsigned sum = 16 + (at >> 8) + (at & 0xFF);
            std::snprintf(record, sizeof record, ":10%04X00", static_cast<unsigned>(at));
            hex << record;
            for (uint32_t i = 0; i < 16; ++i) {
                std::snprintf(record, sizeof record, "%02X", p.m.code[at + i]);
                hex << record;
                sum += p.m.code[at + i];
            }
            std::snprintf(record, sizeof record, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
            hex << record;
        }
        hex << ":00000001FF\n";
        std::ofstream(dir / "t.cdb") << "M:t\nF:G$h$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
                                        "L:G$h$0$0:80\nL:C$t.c$60$1_0$1:80\nL:C$t.c$61$1_0$1:80\n"
                                        "L:C$t.c$62$1_0$1:85\nL:XG$h$0$0:8F\n";
    }
    SourceSession source;
    std::vector<std::string> notes;
    source.load((dir / "t.hex").string(), notes);
    std::vector<uint32_t> addresses;
    std::string described, error;
    EXPECT_EQ(source.resolve("h", 0, addresses, described, error), SourceSession::Resolved::Found) << error;
    ASSERT_EQ(addresses.size(), 1u);
    p.at(0x000C);
    const Stop stepped = p.step(StepMode::LineInto);
    EXPECT_EQ(addresses.front(), stepped.pc);
    EXPECT_EQ(addresses.front(), 0x0084u);
    EXPECT_EQ(described, "h() at t.c:61");
    // An address stays exact: only a function's name moves past the entry code.
    EXPECT_EQ(source.resolve("C:0x80", 0, addresses, described, error), SourceSession::Resolved::NotSource);
    fs::remove_all(dir);
}

TEST(Stepper, InstructionStepsAndOut) {
    Program p;
    p.at(0x0001);
    EXPECT_EQ(p.step(StepMode::Instruction).pc, 0x0040u);
    EXPECT_EQ(p.m.sp, 0x09);
    EXPECT_EQ(p.step(StepMode::Out, ReturnPoint{0x0004, 0x07}).pc, 0x0004u);
    EXPECT_EQ(p.m.sp, 0x07);
    const Stop over = p.step(StepMode::InstructionOver); // LCALL g, run to its return
    EXPECT_EQ(over.pc, 0x0007u);
    EXPECT_EQ(over.reason, StopReason::Done);
    EXPECT_EQ(p.step(StepMode::Out).reason, StopReason::NoCaller);

    // Arriving with the stack below the caller's frame: that frame is gone, so the run
    // ends rather than waiting for a stack pointer it cannot have again.
    Program q;
    q.at(0x0001);
    EXPECT_EQ(q.step(StepMode::Instruction).pc, 0x0040u);
    const Stop out = q.step(StepMode::Out, ReturnPoint{0x0004, 0x09});
    EXPECT_EQ(out.reason, StopReason::Done);
    EXPECT_EQ(out.pc, 0x0004u);
    EXPECT_EQ(q.m.runs, 2);
}

// The return address of a recursive call is reached first by the deeper frames returning;
// only the one at the caller's stack ends the step.
TEST(Stepper, RecursionReturnsToTheFrameItLeft) {
    Program p;
    p.at(0x0070);
    p.m.r7 = 4;
    EXPECT_EQ(p.step(StepMode::Instruction).pc, 0x0060u); // into r's first frame, SP 0x09
    EXPECT_EQ(p.step(StepMode::Instruction).pc, 0x0063u); // DJNZ: 3 left
    const Stop over = p.step(StepMode::LineOver);          // over the recursive ACALL
    EXPECT_EQ(over.reason, StopReason::Done);
    EXPECT_EQ(over.pc, 0x0065u);
    EXPECT_EQ(p.m.sp, 0x09) << "back in the first frame, not a deeper one";
    EXPECT_EQ(p.step(StepMode::LineOver).pc, 0x0073u);

    // A breakpoint inside the recursion stops the step there.
    Program q;
    q.at(0x0063), q.m.sp = 0x09, q.m.r7 = 3;
    q.m.breakpoints.insert(0x0062);
    const Stop inside = q.step(StepMode::InstructionOver);
    EXPECT_EQ(inside.reason, StopReason::Breakpoint);
    EXPECT_EQ(inside.pc, 0x0062u);
}

TEST(Stepper, EndsAtOnceWhenTheLinkIsLostOrTheUserStops) {
    const struct {
        StepMode mode;
        uint32_t from;
        int lostAtRun;
    } lostCases[] = {{StepMode::LineInto, 0x0011, 3}, {StepMode::LineOver, 0x0011, 3}, // a line of many runs
                     {StepMode::LineOver, 0x0001, 1}, {StepMode::InstructionOver, 0x0001, 1}}; // over a call
    for (const auto &c : lostCases) {
        Program p;
        p.at(c.from);
        p.m.r7 = 10;
        p.m.runToLoseLink = c.lostAtRun;
        EXPECT_EQ(p.step(c.mode).reason, StopReason::LinkLost);
        EXPECT_EQ(p.m.runs, c.lostAtRun) << "no run after the link is lost";
    }
    for (const StepMode mode : {StepMode::LineInto, StepMode::LineOver, StepMode::InstructionOver}) {

        Program q;
        q.at(0x0001);
        q.m.runToInterrupt = 1;
        EXPECT_EQ(q.step(mode).reason, StopReason::Interrupted);
        EXPECT_EQ(q.m.runs, 1);
    }
    Program p;
    p.at(0x0001);
    p.m.spReadable = false;
    EXPECT_EQ(p.step(StepMode::LineOver).reason, StopReason::Unreadable);
}

// The driver notices a stopped target only at its next poll, so a stop request (a time
// limit, Ctrl-C, a pause) often comes after the run got where it was going: where the
// target stands decides. A step that reached its end is done; one that did not ends
// Interrupted, and no run starts after the request.
TEST(Stepper, AStopAskedAfterTheEndWasReachedLeavesTheStepDone) {
    const struct {
        StepMode mode;
        uint32_t from;
        uint8_t r7;
        int askedAtRun;
        StopReason reason;
        uint32_t pc;
        int runs;
    } cases[] = {
        {StepMode::InstructionOver, 0x0001, 0, 1, StopReason::Done, 0x0004, 1},  // over f: back from the call
        {StepMode::LineOver, 0x0001, 0, 1, StopReason::Done, 0x0004, 1},         // the next line, over f
        {StepMode::Instruction, 0x0000, 0, 1, StopReason::Done, 0x0001, 1},      // one instruction is done
        {StepMode::LineInto, 0x0000, 0, 1, StopReason::Done, 0x0001, 1},         // line 10 to 11 in one step
        {StepMode::LineOver, 0x0011, 5, 1, StopReason::Interrupted, 0x0011, 1},  // still inside line 17
        {StepMode::LineInto, 0x0001, 0, 1, StopReason::Interrupted, 0x0040, 1},  // in f's entry code
        {StepMode::LineOver, 0x0070, 3, 1, StopReason::Done, 0x0073, 1},         // over r's recursion
        {StepMode::InstructionOver, 0x0063, 2, 1, StopReason::Interrupted, 0x0065, 1}, // back there, one frame deep
    };
    for (const auto &c : cases) {
        Program p;
        p.at(c.from);
        p.m.r7 = c.r7;
        p.m.runAskedLate = c.askedAtRun;
        const Stop stop = p.step(c.mode);
        EXPECT_EQ(stop.reason, c.reason) << std::hex << c.from;
        EXPECT_EQ(stop.pc, c.pc) << std::hex << c.from;
        EXPECT_EQ(p.m.runs, c.runs) << std::hex << c.from << ": no run after the request";
    }
    // finish out of f: the return reached is the finish done.
    Program f;
    f.at(0x0041), f.m.sp = 0x09, f.m.idata[0x08] = 0x04, f.m.idata[0x09] = 0x00;
    f.m.runAskedLate = 1;
    const Stop out = f.step(StepMode::Out, ReturnPoint{0x0004, 0x07});
    EXPECT_EQ(out.reason, StopReason::Done);
    EXPECT_EQ(out.pc, 0x0004u);
}

TEST(Stepper, LinesThatNeverEnd) {
    // No instruction of the line leads out of it: said at once, without a run.
    for (const uint32_t from : {0x0007u, 0x0009u}) {
        Program p;
        p.at(from);
        const Stop self = p.step(StepMode::LineOver);
        EXPECT_EQ(self.reason, StopReason::LineLoops) << from;
        EXPECT_EQ(p.m.runs, 0) << from;
    }

    // One that could end but does not, stepped by instruction: the per-line limit.
    Program q;
    q.at(0x0015);
    const Stop limit = q.step(StepMode::LineOver);
    EXPECT_EQ(limit.reason, StopReason::LineLimit);
    EXPECT_EQ(q.m.runs, static_cast<int>(kMaxInstructionsPerLine));

    // A breakpoint at the start of the looping line ends the step at its next pass.
    Program b;
    b.at(0x0015);
    b.m.breakpoints.insert(0x0015);
    const Stop again = b.step(StepMode::LineOver);
    EXPECT_EQ(again.reason, StopReason::Breakpoint);
    EXPECT_EQ(b.m.runs, 1);
}

TEST(Stepper, AReturnAddressReachedOnlyDeeperGivesUp) {
    Program p;
    p.at(0x00A0), p.m.sp = 0x09; // looping at the return address, one frame too deep
    const Stop stop = p.step(StepMode::Out, ReturnPoint{0x00A0, 0x07});
    EXPECT_EQ(stop.reason, StopReason::NotReturned);
    EXPECT_EQ(p.m.runs, kMaxReturnPasses);
}

// A target that holds temporary breakpoints (so many slots): a line step runs once to the
// line's exits, where the machine above steps each instruction.
struct RangeMachine : Machine {
    size_t slots = 11; // ten breakpoints and the run's stop address
    int rangeRuns = 0;
    std::vector<uint32_t> lastStops;
    std::optional<Stop> runToAny(std::span<const uint32_t> stops) override {
        if (stops.size() + breakpoints.size() > slots) return std::nullopt;
        ++rangeRuns, ++runs;
        lastStops.assign(stops.begin(), stops.end());
        execute();
        if (runs == runToInterrupt) return Stop{pcNow, StopReason::Interrupted};
        for (int i = 0; !std::count(stops.begin(), stops.end(), pcNow) && !breakpoints.count(pcNow); ++i) {
            if (i > 1000000) {
                ADD_FAILURE() << "the run never ends";
                break;
            }
            execute();
        }
        return Stop{pcNow, StopReason::Done};
    }
};

struct RangeProgram : Program {
    RangeMachine rm;
    RangeProgram() { rm.code = m.code; }
    Stop step(StepMode mode) { return Stepper(rm, &info).step(mode); }
};

TEST(LineExits, WhereEachShapeOfLineCanBeLeft) {
    const Program p;
    const auto code = [&p](uint32_t a, uint8_t *b, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) b[i] = p.m.code[(a + i) & 0xFFFF];
        return true;
    };
    using V = std::vector<uint32_t>;
    const struct {
        const char *shape;
        uint32_t at;
        LineCalls calls;
        V leave, resolve, enter;
    } cases[] = {
        {"a loop that ends: the branch falls out", 0x0011, LineCalls::Over, {0x0013}, {}, {}},
        {"a call stepped over: its return address", 0x0001, LineCalls::Over, {0x0004}, {}, {}},
        {"a call stepped into: the callee's entry", 0x0001, LineCalls::Into, {}, {}, {0x0040}},
        {"a return: stopped on it", 0x0043, LineCalls::Over, {}, {0x0043}, {}},
        {"an indirect jump: stopped on it", 0x001A, LineCalls::Over, {}, {0x001A}, {}},
        {"two instructions that loop: no exit", 0x0009, LineCalls::Over, {}, {}, {}},
        {"a recursion's call over: the next line", 0x0063, LineCalls::Over, {0x0065}, {}, {}},
    };
    for (const auto &c : cases) {
        const std::optional<LineExits> exits = lineExits(p.info, c.at, c.calls, code);
        ASSERT_TRUE(exits.has_value()) << c.shape;
        EXPECT_EQ(exits->leave, c.leave) << c.shape;
        EXPECT_EQ(exits->resolve, c.resolve) << c.shape;
        EXPECT_EQ(exits->enter, c.enter) << c.shape;
    }
    EXPECT_FALSE(lineExits(p.info, 0x00A0, LineCalls::Over, code).has_value()) << "no line there";
}

TEST(Stepper, ALineRunsOnceToItsExits) {
    const struct {
        const char *what;
        StepMode mode;
        uint32_t from;
        uint8_t r7;
        uint32_t endsAt;
        int runs; // exchanges that run the target
    } cases[] = {
        {"a loop of 100 passes", StepMode::LineOver, 0x0011, 100, 0x0013, 1},
        {"over a call", StepMode::LineOver, 0x0001, 0, 0x0004, 1},
        {"into a call, past the entry code", StepMode::LineInto, 0x0001, 0, 0x0041, 2},
        {"a return: stopped on it, then one step", StepMode::LineOver, 0x0051, 0, 0x0007, 1},
    };
    for (const auto &c : cases) {
        RangeProgram p;
        p.rm.pcNow = c.from, p.rm.r7 = c.r7;
        if (c.from == 0x0051) { // in g, called from main's line 12
            p.rm.idata[0x08] = 0x07, p.rm.idata[0x09] = 0x00, p.rm.sp = 0x09;
        }
        const Stop stop = p.step(c.mode);
        EXPECT_EQ(stop.reason, StopReason::Done) << c.what;
        EXPECT_EQ(stop.pc, c.endsAt) << c.what;
        EXPECT_EQ(p.rm.runs, c.runs) << c.what;
    }
}

TEST(Stepper, ARangeRunMeetsRecursionAndBreakpointsAndSlots) {
    // Over the recursive call of line 42: the exit (0x0065) is met in deeper frames first.
    RangeProgram deep;
    deep.rm.pcNow = 0x0063, deep.rm.sp = 0x09, deep.rm.r7 = 3;
    const Stop over = deep.step(StepMode::LineOver);
    EXPECT_EQ(over.pc, 0x0065u);
    EXPECT_EQ(deep.rm.sp, 0x09) << "back in the first frame, not a deeper one";
    EXPECT_EQ(deep.rm.lastStops, std::vector<uint32_t>{0x0065});

    // A breakpoint of the user's in the callee ends the step there.
    RangeProgram bp;
    bp.rm.pcNow = 0x0001;
    bp.rm.breakpoints.insert(0x0041);
    const Stop hit = bp.step(StepMode::LineOver);
    EXPECT_EQ(hit.reason, StopReason::Breakpoint);
    EXPECT_EQ(hit.pc, 0x0041u);

    // A line that could end but does not runs until the user stops it.
    RangeProgram spin;
    spin.rm.pcNow = 0x0015, spin.rm.runToInterrupt = 1;
    const Stop stopped = spin.step(StepMode::LineOver);
    EXPECT_EQ(stopped.reason, StopReason::Interrupted);
    EXPECT_EQ(stopped.pc, 0x0015u);
    EXPECT_EQ(spin.rm.runs, 1);

    // More exits than the target holds: by instruction, as without temporary breakpoints.
    RangeProgram full;
    full.rm.pcNow = 0x0011, full.rm.r7 = 5, full.rm.slots = 0;
    const Stop byStep = full.step(StepMode::LineOver);
    EXPECT_EQ(byStep.pc, 0x0013u);
    EXPECT_EQ(full.rm.rangeRuns, 0);
    EXPECT_EQ(full.rm.runs, 5);
}

} // namespace
} // namespace t51::session

namespace t51::session {
namespace {

// What ended a run, from where the target stands: its goal first, then a breakpoint (not for
// a step, which ends by its count), then a stop request.
TEST(StopCause, WhereTheTargetStandsDecides) {
    const struct {
        RunSort sort;
        std::optional<uint32_t> goal;
        bool atBreakpoint, asked;
        StopCause cause;
    } cases[] = {
        {RunSort::Run, 0x0100, true, true, StopCause::Goal},
        {RunSort::Run, 0x0200, true, true, StopCause::Breakpoint},
        {RunSort::Run, std::nullopt, false, true, StopCause::Asked},
        {RunSort::Run, std::nullopt, false, false, StopCause::Ended},
        {RunSort::Step, std::nullopt, true, false, StopCause::Ended},
        {RunSort::Step, std::nullopt, true, true, StopCause::Asked},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stopCause(c.sort, c.goal, 0xFF000100u, c.atBreakpoint, c.asked), c.cause);
}

} // namespace
} // namespace t51::session
