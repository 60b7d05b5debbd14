// A second host thread against the run thread: stop requests in every phase of a run, a
// second go, an exit followed at once by a start, a panel refresh while a run begins, and
// register reads while the target steps. The port is sim51's board: it is already running
// when its run acknowledgement goes out, drops a stop byte while halted and answers framed
// requests while running with a busy acknowledgement. Built to be clean under
// ThreadSanitizer (the linux-tsan preset).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "driver/requests.h"
#include "periph/peripheral_windows.h"
#include "target_access/code_cache.h"
#include "target_access/register_file.h"
#include "target_access/run_control.h"
#include "tests/support/board_fixture.h"
#include "tests/support/wait.h"
#include "tests/support/host_side.h"
#include "tests/support/scripted_user.h"

namespace t51::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
constexpr uint32_t code(uint32_t offset) { return 0xFF000000u | offset; }
constexpr uint32_t kUntouched = 0xDEADBEEF;


bool isStopByte(const Bytes &w) { return w == Bytes{0x1B}; }
bool isSlotClear(const Bytes &w) { return w.size() == 7 && w[0] == 0x06 && w[1] == 0x03; }
bool isStopPcRead(const Bytes &w) { return w.size() == 6 && w[0] == 0x04 && w[1] == 0x00; }

// A host window that two threads may post to at once.
struct LockedWindow : HostWindowRecord {
    std::mutex mutex;
    std::vector<uintptr_t> wParams;
    LockedWindow() {
        send = [](HostWindowRecord *self, unsigned, uintptr_t w, intptr_t) -> intptr_t {
            static_cast<LockedWindow *>(self)->note(w);
            return 0;
        };
        post = [](HostWindowRecord *self, unsigned, uintptr_t w, intptr_t) { static_cast<LockedWindow *>(self)->note(w); };
    }
    void note(uintptr_t w) {
        std::lock_guard lock(mutex);
        wParams.push_back(w);
    }
    int count(uintptr_t w) {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count(wParams.begin(), wParams.end(), w));
    }
};

class RunConcurrencyTest : public BoardDriverTest {
protected:
    void SetUp() override {
        BoardDriverTest::SetUp();
        driverState().hostWindow = &lockedWindow;
        driverState().hostMessage = kHostMessage;
        resetCodeCache(driverState());
        services.install();
        bps.handToDriver();
        driverState().hostPcSlot = &hostPc;
        openBoard();
        // The programs here are NOPs with a jump or a loop on R7 (erased flash would be MOV R7,A).
        board().cpu().fillCode(0x00);
        // The hook sees every write on the thread that makes it, before the monitor hears it.
        line->beforeWrite = [this](const Bytes &w) {
            if (hook) hook(w);
        };
        // An endless loop at 0x0200 (SJMP to itself) that never meets the breakpoint at 0x0300.
        loadCode(board(), 0x0200, {0x80, 0xFE});
        standAt(0x0200);
        bps.add(code(0x0300));
    }
    void TearDown() override {
        // A fault must not leave a thread running into the next test.
        for (std::thread *t : {&runner, &helper})
            if (t->joinable()) {
                waitUntil([&] {
                    if (driverState().executing) goStepExport(T51_GO_STOP, 0, nullptr);
                    return !driverState().executing;
                });
                t->join();
            }
        DriverTest::TearDown();
    }

    void standAt(uint16_t pc) {
        line->withBoard([pc](sim::InProcessBoard &b) { b.cpu().setPc(pc); });
        driverState().currentPc = code(pc);
        driverState().registers.pc = code(pc);
    }
    void startRun() {
        runEnded = false;
        runner = std::thread([this] {
            runResult = goStepExport(T51_GO, 0, nullptr);
            runEnded = true;
        });
    }
    // Joins the run thread once its go has returned; a run that does not end fails the
    // test and is stopped by TearDown.
    void joinRun() {
        ASSERT_TRUE(waitUntil([&] { return runEnded.load(); })) << "the run did not end";
        runner.join();
    }
    // Waits until the run thread polls a running target.
    void awaitPolling(int polls = 1) {
        ASSERT_TRUE(waitUntil([&] { return pollsWhileRunning() >= polls; }));
    }
    // Requests a stop from a helper thread and returns once its stop byte is on the line;
    // the helper finishes the request on its own.
    void stopFromHelper() {
        const auto stopBytes = [&] {
            const auto w = written();
            return std::count_if(w.begin(), w.end(), isStopByte);
        };
        const auto before = stopBytes();
        helper = std::thread([this] { helperResult = goStepExport(T51_GO_STOP, 0, nullptr); });
        ASSERT_TRUE(waitUntil([&] { return stopBytes() > before && driverState().stopRequested; }));
    }
    int countWrites(bool (*test)(const Bytes &)) {
        const auto w = written();
        return static_cast<int>(std::count_if(w.begin(), w.end(), test));
    }
    // Index of the first write that satisfies the test, or -1.
    template <typename Test> int firstWrite(const std::vector<Bytes> &writes, Test test, size_t from = 0) {
        for (size_t i = from; i < writes.size(); ++i)
            if (test(writes[i])) return static_cast<int>(i);
        return -1;
    }
    void joinAll() {
        if (runner.joinable()) runner.join();
        if (helper.joinable()) helper.join();
    }
    void expectHaltedWhereTheHostThinks() {
        EXPECT_FALSE(line->running()) << "the target must not be left running";
        EXPECT_EQ(driverState().executing, 0);
        EXPECT_EQ(driverState().stopRequested, 0);
        EXPECT_EQ(hostPc, code(line->pc()));
    }

    LockedWindow lockedWindow;
    HostServiceLog services;
    HostBreakpoints bps;
    std::function<void(const Bytes &)> hook;
    uint32_t hostPc = kUntouched;
    std::thread runner;
    std::thread helper;
    std::atomic<uint32_t> runResult{99};
    std::atomic<bool> runEnded{false};
    std::atomic<uint32_t> helperResult{99};
};

TEST_F(RunConcurrencyTest, StopRequestEndsARunWhileItPolls) {
    startRun();
    awaitPolling();
    const uint32_t stopResult = goStepExport(T51_GO_STOP, 0, nullptr);
    runner.join();

    EXPECT_EQ(stopResult, 0u) << "a run was in progress";
    EXPECT_EQ(runResult, 0u);
    expectHaltedWhereTheHostThinks();
    EXPECT_EQ(hostPc, code(0x0200)) << "the run thread hands over where the target came to rest";

    const auto writes = written();
    const int run = firstWrite(writes, isRunFrame);
    const int stop = firstWrite(writes, isStopByte);
    const int stopPc = firstWrite(writes, isStopPcRead);
    const int clear = firstWrite(writes, isSlotClear);
    ASSERT_GE(run, 0);
    EXPECT_GT(stop, run);
    EXPECT_GT(stopPc, stop) << "the stop program counter is read after the stop";
    EXPECT_GT(clear, stopPc) << "and the slots are cleared after that";
    EXPECT_EQ(countWrites(isStopByte), 1) << "a monitor that answers needs one stop byte";
}

// A breakpoint whose pass count lets the run go on: the run thread steps off it before the
// next run. A stop that comes during that step finds the monitor halted, which drops the
// byte; the run must not start the target again.
TEST_F(RunConcurrencyTest, StopDuringTheStepOffBetweenRunsEndsTheRun) {
    standAt(0x0100);
    // Once round the loop (DJNZ R7 to 0x0100), then on to the endless one (LJMP 0x0200).
    loadCode(board(), 0x0105, {0xDF, 0xF9, 0x02, 0x02, 0x00});
    board().cpu().setIndirect(7, 2);
    bps.add(code(0x0102), true, 5);
    bool armed = true;
    hook = [&](const Bytes &w) {
        if (armed && w == Bytes{0x0C, 0xF4} && line->pc() == 0x0102) {
            armed = false;
            stopFromHelper();
        }
    };
    startRun();
    joinAll();

    EXPECT_EQ(runResult, 0u);
    EXPECT_EQ(helperResult, 0u) << "the stop came while a run was in progress";
    EXPECT_GE(stopBytesWhileHalted(), 1) << "the board dropped the first stop byte";
    EXPECT_EQ(runsStarted(), 1) << "no run after the stop";
    expectHaltedWhereTheHostThinks();
    EXPECT_EQ(hostPc, code(0x0103)) << "where the step off left the target";
}

// The stop byte reaches the halted monitor just before the run frame (the run thread had
// already looked at stopRequested): the target starts and the closing sync is not
// answered, so the run thread sends the stop again.
TEST_F(RunConcurrencyTest, StopDroppedJustBeforeTheRunFrameIsSentAgain) {
    bool armed = true;
    hook = [&](const Bytes &w) {
        if (armed && isRunFrame(w)) {
            armed = false;
            stopFromHelper();
        }
    };
    startRun();
    joinAll();

    EXPECT_EQ(runResult, 0u);
    EXPECT_EQ(stopBytesWhileHalted(), 1);
    EXPECT_EQ(countWrites(isStopByte), 2) << "the dropped byte and the one sent again";
    EXPECT_EQ(busyReplies(), 0) << "no framed request while the target ran";
    expectHaltedWhereTheHostThinks();
}

// Every stop request while a run is in progress puts its byte on the line: a second one,
// arriving while the run thread reads the stop program counter, is not swallowed by the
// first one's flag.
TEST_F(RunConcurrencyTest, EveryStopDuringARunSendsItsByte) {
    bool armed = true;
    hook = [&](const Bytes &w) {
        if (armed && isStopPcRead(w)) {
            armed = false;
            stopFromHelper();
        }
    };
    startRun();
    awaitPolling();
    EXPECT_EQ(goStepExport(T51_GO_STOP, 0, nullptr), 0u);
    joinAll();
    EXPECT_EQ(helperResult, 0u) << "the run was still in progress";
    EXPECT_EQ(countWrites(isStopByte), 2);
    expectHaltedWhereTheHostThinks();
}

// A go from a second thread while a run is in progress is refused and leaves the run
// alone: it neither clears the flags nor talks to the running target.
TEST_F(RunConcurrencyTest, SecondGoFromAnotherThreadIsRefused) {
    startRun();
    awaitPolling();
    const int runFrames = countWrites(isRunFrame);
    std::atomic<bool> returned{false};
    helper = std::thread([&] {
        uint32_t address = code(0x0300);
        helperResult = goStepExport(T51_GO_UNTIL, 0, &address);
        returned = true;
    });
    ASSERT_TRUE(waitUntil([&] { return returned.load(); })) << "the second go must not wait for the first";
    EXPECT_EQ(helperResult, T51_REFUSED);
    EXPECT_EQ(driverState().executing, 1) << "the first run is still in progress";
    EXPECT_EQ(driverState().stopRequested, 0);
    EXPECT_EQ(countWrites(isRunFrame), runFrames);
    EXPECT_EQ(busyReplies(), 0) << "nothing was sent to the running target";
    EXPECT_EQ(goStepExport(T51_GO_STEP, 3, nullptr), T51_REFUSED) << "a step likewise";
    EXPECT_EQ(hostPc, kUntouched) << "a refused request hands nothing over";

    EXPECT_EQ(goStepExport(T51_GO_STOP, 0, nullptr), 0u) << "and the first run can still be stopped";
    joinRun();
    helper.join();
    EXPECT_EQ(runResult, 0u);
    expectHaltedWhereTheHostThinks();
}

// Exit while the run thread sits in a poll, then start at once. The port is exclusive and
// its reads wait like a real port's, so the poll holds the device: the exit must let go of
// it at once, and the start must find the port free and the monitor listening.
// An exit leaves a running target running: it sends no stop byte, and the interrupted
// run's wait ends because its port is gone. A start right after it opens the port again,
// finds the monitor silent (its program still runs) and says why.
TEST_F(RunConcurrencyTest, ExitDuringARunLeavesTheTargetRunningAndTheStartSaysSo) {
    // Reads that wait in real time: the scripted port, with the board answering behind it.
    port->readWaitPerByte = 10ms;
    setSerialOpener([this](const std::string &) -> std::unique_ptr<SerialDevice> {
        if (port->opens - port->closes > 0) return nullptr; // in use: refused like a COM port
        return std::make_unique<ScriptedSerialDevice>(port);
    });
    openBoardBehindScript();
    startRun();
    awaitPolling();
    const size_t before = port->writes().size();
    initExport(T51_INIT_EXIT, 0);
    const int opensBefore = port->opens;
    initExport(T51_INIT_START, 0);
    joinRun();

    EXPECT_EQ(runResult, 0u);
    EXPECT_TRUE(line->running()) << "the exit left the target running";
    const auto writes = port->writes();
    const std::vector<Bytes> after(writes.begin() + static_cast<std::ptrdiff_t>(before), writes.end());
    EXPECT_EQ(firstWrite(after, isStopByte), -1) << "the exit sent a stop byte";
    EXPECT_EQ(port->opens, opensBefore + 1) << "the start opened the port the run had let go of";
    EXPECT_NE(firstWrite(after, [](const Bytes &w) { return w == Bytes{0x11}; }), -1) << "and asked the monitor";
    EXPECT_EQ(firstWrite(after, [](const Bytes &w) { return w == Bytes{0x10, 0x01, 0xEF}; }), -1)
        << "the silent monitor got no start flag";
    EXPECT_EQ(firstWrite(writes, isSlotClear), -1) << "the interrupted run cleared no slots";
    EXPECT_EQ(hostPc, kUntouched) << "nor handed over a program counter";
    EXPECT_EQ(driverState().executing, 0);
    EXPECT_EQ(driverState().connected, 1);
    const char *why = linkFailureText();
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find("may still be running"), std::string::npos) << why;
    EXPECT_NE(std::string(why).find("reset of the board"), std::string::npos) << why;

    // Once the board is reset (its program halted), the next start finds the monitor.
    port->readWaitPerByte = 0ms;
    line->withBoard([](sim::InProcessBoard &b) { b.monitor().receive(0x1B, 0); });
    ASSERT_FALSE(line->running());
    initExport(T51_INIT_START, 0);
    EXPECT_TRUE(driverState().link.isOpen());
    EXPECT_EQ(std::string(linkFailureText() ? linkFailureText() : "").find("may still be running"), std::string::npos);
}

TEST_F(RunConcurrencyTest, ExitDuringARunEndsItWithoutTouchingTheHostPc) {
    startRun();
    awaitPolling();
    initExport(T51_INIT_EXIT, 0);
    runner.join();

    EXPECT_EQ(runResult, 0u);
    EXPECT_EQ(hostPc, kUntouched);
    EXPECT_EQ(driverState().executing, 0);
    EXPECT_EQ(firstWrite(written(), isSlotClear), -1) << "the slots are not cleared once the driver has been stopped";
    EXPECT_EQ(lockedWindow.count(T51_MSG_LINK_LOST), 2) << "the exit's notice and the run's own";
}

// A run whose target never answers and whose port is gone must neither spin a core nor
// wait for ever: the failed polls are paced, and a stop or an exit ends the wait.
TEST_F(RunConcurrencyTest, WaitWithoutPortEndsOnStopOrExit) {
    driverState().link.close();
    startRun();
    ASSERT_TRUE(waitUntil([] { return driverState().executing == 1; }));
    EXPECT_EQ(goStepExport(T51_GO_STOP, 0, nullptr), 0u);
    runner.join();
    EXPECT_EQ(runResult, 0u);
    EXPECT_EQ(driverState().executing, 0);
    EXPECT_EQ(driverState().stopRequested, 0);

    startRun();
    ASSERT_TRUE(waitUntil([] { return driverState().executing == 1; }));
    initExport(T51_INIT_EXIT, 0);
    runner.join();
    EXPECT_EQ(driverState().executing, 0);
}

// Polls against a target that never stops are paced by the poll's bound even when the
// device answers a poll at once with nothing. A slow machine only makes fewer polls, so
// the figure cannot fail for lack of speed.
TEST_F(RunConcurrencyTest, PollsAgainstARunningTargetArePaced) {
    const auto began = Clock::now();
    startRun();
    awaitPolling(3);
    goStepExport(T51_GO_STOP, 0, nullptr);
    runner.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    // A poll bound of 0.5 s allows about two polls a second; a spinning wait makes thousands.
    EXPECT_LE(pollsWhileRunning(), static_cast<int>(seconds * 2) + 2);
}

// A panel refresh on the host's window thread while a go begins on another: once the run
// has claimed the target, no further SFR read goes out (its busy reply would be read by
// the run's wait as a stop).
TEST_F(RunConcurrencyTest, PanelRefreshStopsOnceARunBegins) {
    ScriptedUser user;
    resetPeripheralWindowsForTest();
    T51PeripheralMenuEntry &ports = peripheralMenuTable(driverState())[1];
    ports.open(&ports);
    ASSERT_NE(ports.descriptor->window, nullptr);

    std::atomic<int> readsWhileExecuting{0};
    bool armed = true;
    hook = [&](const Bytes &w) {
        if (w.size() != 6 || w[0] != 0x04 || w[1] != 0x04) return;
        if (driverState().executing) ++readsWhileExecuting;
        if (armed) {
            armed = false;
            startRun();
            ASSERT_TRUE(waitUntil([] { return driverState().executing == 1; }));
        }
    };
    updateAllPeripheralWindows();
    awaitPolling();
    EXPECT_EQ(readsWhileExecuting, 0) << "the refresh talked to the target after the run had begun";
    EXPECT_EQ(busyReplies(), 0);
    EXPECT_EQ(driverState().executing, 1) << "the run was not ended by a false stop";

    EXPECT_EQ(goStepExport(T51_GO_STOP, 0, nullptr), 0u);
    joinAll();
    expectHaltedWhereTheHostThinks();
    resetPeripheralWindowsForTest();
}

// A memory read on one host thread while a go begins on another: the read's test of
// executing and its exchanges are one claim, so the run waits for the read's last piece
// instead of starting the target between two of them.
TEST_F(RunConcurrencyTest, MemoryReadHoldsOffARunThatBeginsDuringIt) {
    std::atomic<int> piecesWhileExecuting{0};
    bool armed = true;
    hook = [&](const Bytes &w) {
        if (w.size() != 6 || w[0] != 0x04 || w[1] != 0x02) return; // external data pieces
        if (driverState().executing) ++piecesWhileExecuting;
        if (!armed) return;
        armed = false;
        startRun();
        // Gives a run that could claim the target now the time to do it; one that waits for
        // this read never does, and the bound only ends the wait.
        waitUntil([] { return driverState().executing == 1; }, 500ms);
    };
    uint8_t bytes[300] = {};
    T51AccessAddress at{T51_ADDRESS(T51_CLASS_EXTERNAL_DATA, 0), 0};
    EXPECT_EQ(memAccExport(T51_MEM_READ, bytes, &at, sizeof bytes), T51_DONE);
    awaitPolling();
    EXPECT_EQ(piecesWhileExecuting, 0) << "a piece went out after the run had claimed the target";
    EXPECT_EQ(busyReplies(), 0);

    EXPECT_EQ(goStepExport(T51_GO_STOP, 0, nullptr), 0u);
    joinAll();
    expectHaltedWhereTheHostThinks();
}

// Register reads through AG_RegAcc on one thread while another steps: every read is
// either refused (a step is in progress) or a whole program counter the target held.
// ThreadSanitizer reports any touch of the register record outside its lock.
TEST_F(RunConcurrencyTest, RegisterReadsWhileSteppingSeeWholeValues) {
    standAt(0x0100);
    loadCode(board(), 0x0140, {0x80, 0xBE}); // SJMP 0x0100
    constexpr int kSteps = 200;
    std::atomic<bool> stepping{true};
    runner = std::thread([&] {
        for (int i = 0; i < kSteps; ++i) goStepExport(T51_GO_STEP, 1, nullptr);
        stepping = false;
    });
    while (stepping) {
        uint32_t pc = 0;
        const uint32_t result = regAccExport(1, T51_REG_PC, &pc);
        ASSERT_TRUE(result == T51_DONE || result == T51_REFUSED) << result;
        if (result != T51_DONE) continue;
        EXPECT_EQ(pc & 0xFFFFFF00u, code(0x0100)) << std::hex << pc;
    }
    runner.join();
    EXPECT_EQ(line->pc(), 0x0100 + kSteps % 0x41);
    EXPECT_EQ(hostPc, code(line->pc()));
}

} // namespace
} // namespace t51::test
