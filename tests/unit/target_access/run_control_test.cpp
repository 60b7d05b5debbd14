// Run control against the board: steps, runs, breakpoints on the way and the common end that
// hands the program counter to the host. Code memory holds NOPs unless a test loads a jump.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "target_access/breakpoints.h"
#include "target_access/code_cache.h"
#include "target_access/run_control.h"
#include "tests/support/board_fixture.h"
#include "tests/support/wait.h"
#include "tests/support/host_side.h"

namespace t51::test {
namespace {

constexpr uint32_t code(uint32_t offset) { return 0xFF000000u | offset; }
constexpr uint32_t kUntouched = 0xDEADBEEF;

// SJMP 0x0100 at 0x0105: a loop round 0x0100-0x0106.
void loadLoopBack(sim::InProcessBoard &board) { loadCode(board, 0x0105, {0x80, 0xF9}); }

class RunControlTest : public BoardDriverTest {
protected:
    void SetUp() override {
        BoardDriverTest::SetUp();
        attachHostWindow();
        resetCodeCache(driverState());
        services.install();
        bps.handToDriver();
        driverState().hostPcSlot = &hostPc;
        openBoard();
        board().cpu().fillCode(0x00); // NOPs: a fresh board holds erased flash (0xFF, MOV R7,A)
    }
    // Puts target and driver on the same program counter, as after a refresh.
    void standAt(uint16_t pc) {
        board().cpu().setPc(pc);
        driverState().currentPc = code(pc);
        driverState().registers.pc = code(pc);
    }
    uint32_t go() { return goStepExport(T51_GO, 0, nullptr); }
    uint32_t goUntil(uint32_t address) { return goStepExport(T51_GO_UNTIL, 0, &address); }
    uint32_t step(uint32_t count) { return goStepExport(T51_GO_STEP, count, nullptr); }

    // Command bytes of the frames written, with the run frame shown as 0x80.
    std::vector<int> commands() {
        std::vector<int> out;
        for (const Bytes &w : written()) out.push_back(isRunFrame(w) ? 0x80 : w[0]);
        return out;
    }
    int countOf(int command) {
        const auto c = commands();
        return static_cast<int>(std::count(c.begin(), c.end(), command));
    }
    void expectIdle() {
        EXPECT_EQ(driverState().executing, 0);
        EXPECT_EQ(driverState().stopRequested, 0);
    }

    HostServiceLog services;
    HostBreakpoints bps;
    uint32_t hostPc = kUntouched;
};

TEST_F(RunControlTest, StepCountZeroMakesNoStepButHandsOverThePc) {
    standAt(0x0123);
    driverState().registersValid = 1;
    EXPECT_EQ(step(0), 0u);
    EXPECT_EQ(countOf(0x0C), 0);
    expectIdle();
    EXPECT_EQ(hostPc, code(0x0123));
    EXPECT_EQ(driverState().registersValid, 1) << "the closing refresh read the registers again";
}

TEST_F(RunControlTest, StepsMoveThePcAndIgnoreBreakpoints) {
    standAt(0x0100);
    bps.add(code(0x0101));
    loadCode(board(), 0x0102, {0x02, 0x02, 0x00}); // LJMP 0x0200
    EXPECT_EQ(step(3), 0u);
    EXPECT_EQ(countOf(0x0C), 3);
    EXPECT_EQ(countOf(0x06), 0) << "a step series loads no slots";
    EXPECT_EQ(hostPc, code(0x0200));
    EXPECT_EQ(driverState().currentPc, code(0x0200));
    expectIdle();
}

TEST_F(RunControlTest, FailedStepEndsTheSeries) {
    standAt(0x0100);
    openBoardBehindScript();
    port->responder = [&](std::span<const uint8_t> w) { return w[0] == 0x0C ? ack(1) : line->answer(w); };
    step(5);
    EXPECT_EQ(countOf(0x0C), 1);
    EXPECT_EQ(board().cpu().pc(), 0x0100) << "the refused step left the target where it was";
}

TEST_F(RunControlTest, StopWhileIdleIsPendingAndSwallowsTheNextRequest) {
    standAt(0x0100);
    bps.add(code(0x0100));
    EXPECT_EQ(goStepExport(T51_GO_STOP, 0, nullptr), 1u);
    EXPECT_EQ(countOf(0x1B), 0) << "nothing runs: no stop byte";
    EXPECT_EQ(driverState().stopRequested, 1);
    EXPECT_EQ(hostPc, code(0x0100));

    clearWritten();
    hostPc = kUntouched;
    EXPECT_EQ(go(), 0u);
    EXPECT_EQ(countOf(0x0C) + countOf(0x06) + countOf(0x80), 0) << "no step, no slot, no run";
    expectIdle();
    EXPECT_EQ(hostPc, code(0x0100));

    goStepExport(T51_GO_STOP, 0, nullptr);
    EXPECT_EQ(step(4), 0u);
    EXPECT_EQ(countOf(0x0C), 0);
    expectIdle();
}

TEST_F(RunControlTest, GoWithoutStopAddressSendsNone) {
    standAt(0x0100);
    bps.add(code(0x0180));
    EXPECT_EQ(go(), 0u);
    const auto writes = written();
    const auto run = std::find_if(writes.begin(), writes.end(), isRunFrame);
    ASSERT_NE(run, writes.end());
    EXPECT_EQ(*run, (Bytes{0x08, 0x00, 0x01, 0x05, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xF3}));
    EXPECT_EQ(hostPc, code(0x0180));
    expectIdle();
}

TEST_F(RunControlTest, GoOnABreakpointStepsOffFirst) {
    standAt(0x0100);
    bps.add(code(0x0100));
    loadLoopBack(board());
    go();
    const auto c = commands();
    ASSERT_GE(c.size(), 3u);
    EXPECT_EQ(c[0], 0x0C) << "the step off comes before the slots and the run";
    EXPECT_EQ(c[1], 0x06);
    EXPECT_EQ(c[2], 0x80);
    EXPECT_EQ(runsStarted(), 1);
    EXPECT_EQ(hostPc, code(0x0100)) << "round the loop and back onto the breakpoint";
}

TEST_F(RunControlTest, PassCountThreeEndsTheRunOnTheThirdHit) {
    standAt(0x0100);
    loadLoopBack(board());
    T51BreakpointRecord &bp = bps.add(code(0x0102), true, 3);
    go();
    EXPECT_EQ(runsStarted(), 3);
    EXPECT_EQ(bp.passCount, 1u);
    EXPECT_EQ(hostPc, code(0x0102));
    EXPECT_EQ(board().cpu().pc(), 0x0102);
    // The slot is loaded once before the first run and cleared once after the last.
    EXPECT_EQ(countOf(0x06), 2);
    EXPECT_EQ(written().back()[0], 0x08) << "the closing register refresh";
    expectIdle();

    clearWritten();
    go();
    EXPECT_EQ(runsStarted(), 4) << "the count stays at 1: the next hit stops again";
    EXPECT_EQ(hostPc, code(0x0102));
}

TEST_F(RunControlTest, CommandBreakpointNeverStopsTheRun) {
    standAt(0x0100);
    loadCode(board(), 0x0105, {0xDF, 0xF9}); // DJNZ R7 to 0x0100: four rounds, then out
    board().cpu().setIndirect(7, 4);
    bps.add(code(0x0102), true, 2, "show count\n");
    EXPECT_EQ(goUntil(code(0x0110)), 0u);
    EXPECT_EQ(services.commandsSoFar(), std::vector<std::string>(3, "show count\n"));
    EXPECT_EQ(hostPc, code(0x0110)) << "the run ended at the stop address";
}

TEST_F(RunControlTest, GoUntilAnAddressEndsThereAfterOneRun) {
    standAt(0x0100);
    EXPECT_EQ(goUntil(code(0x0123)), 0u);
    EXPECT_EQ(runsStarted(), 1);
    EXPECT_EQ(hostPc, code(0x0123));
    const auto writes = written();
    EXPECT_TRUE(std::any_of(writes.begin(), writes.end(), [](const Bytes &w) {
        return w == Bytes{0x08, 0x00, 0x01, 0x05, 0x01, 0x00, 0x05, 0x01, 0x23, 0xC8};
    }));
}

TEST_F(RunControlTest, ConsecutiveBreakpointsAreDecidedWithoutARun) {
    standAt(0x0050);
    T51BreakpointRecord &first = bps.add(code(0x0100), true, 2);
    bps.add(code(0x0101));
    go();
    EXPECT_EQ(runsStarted(), 1) << "the step off the first lands on the second, which is due";
    EXPECT_EQ(first.passCount, 1u);
    EXPECT_EQ(hostPc, code(0x0101));
    expectIdle();
}

// A go from a breakpoint whose pass count lets the run go on, with a due breakpoint on
// the very next instruction: the first step off lands on it and the run ends there.
TEST_F(RunControlTest, FirstStepOffLandingOnADueBreakpointEndsTheRun) {
    standAt(0x0100);
    loadLoopBack(board()); // a run past the second breakpoint comes round again
    bps.add(code(0x0100), true, 3);
    bps.add(code(0x0101));
    EXPECT_EQ(go(), 0u);
    EXPECT_EQ(runsStarted(), 0) << "decided without a run";
    EXPECT_EQ(countOf(0x06), 0) << "nothing was loaded, so nothing to clear";
    EXPECT_EQ(hostPc, code(0x0101));
    EXPECT_EQ(board().cpu().pc(), 0x0101);
    expectIdle();
}

// A step off a breakpoint that fails leaves the target where it was: the run ends there,
// with the breakpoint's command asked for once for the one hit, never again and again.
TEST_F(RunControlTest, FailedStepOffEndsTheRun) {
    struct Case {
        const char *name;
        bool portOpen;
        uint16_t from; // where the go starts
    } const cases[] = {
        {"the monitor refuses the step off between runs", true, 0x0100},
        {"the monitor refuses the first step off", true, 0x0102},
        {"no port", false, 0x0102},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        resetDriverStateForTest();
        attachHostWindow();
        resetCodeCache(driverState());
        services.commands.clear();
        services.install();
        bps = HostBreakpoints{};
        bps.handToDriver();
        driverState().hostPcSlot = &hostPc;
        line = std::make_shared<BoardLine>();
        if (c.portOpen) openBoardBehindScript();
        loadLoopBack(board());
        bps.add(code(0x0102), true, 1, "show\n");
        standAt(c.from);
        port->responder = [&](std::span<const uint8_t> w) { return w[0] == 0x0C ? ack(1) : line->answer(w); };

        // A run that never ends is stopped from here, so the case fails instead of hanging.
        std::atomic<bool> done{false};
        std::thread run([&] {
            go();
            done = true;
        });
        const bool endedByItself = waitUntil([&] {
            if (services.commandsSoFar().size() > 3) goStepExport(T51_GO_STOP, 0, nullptr);
            return done.load();
        });
        if (!endedByItself) goStepExport(T51_GO_STOP, 0, nullptr);
        run.join();

        EXPECT_LE(services.commandsSoFar().size(), 1u) << "one hit, at most one command";
        EXPECT_EQ(driverState().executing, 0);
        EXPECT_EQ(driverState().stopRequested, 0);
        EXPECT_EQ(hostPc, code(0x0102)) << "the run ended on the breakpoint";
        EXPECT_FALSE(line->running());
    }
}

TEST_F(RunControlTest, ExitedDriverAnswersNothing) {
    driverState().connected = 0;
    EXPECT_EQ(goStepExport(T51_GO_STOP, 0, nullptr), 0u);
    EXPECT_EQ(go(), 0u);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(hostPc, kUntouched);
    EXPECT_TRUE(window.messages.empty()) << "no checkLink on the refused path";
}

} // namespace
} // namespace t51::test
