// A stop request or an exit from a second host thread while the run thread waits for the
// target. Built to be clean under ThreadSanitizer (the linux-tsan preset).
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "driver/lifecycle.h"
#include "target/code_cache.h"
#include "target/run_control.h"
#include "tests/support/driver_fixture.h"
#include "tests/unit/run_flash/host_side.h"
#include "tests/unit/run_flash/monitor_model.h"

namespace t51::test {
namespace {

using namespace std::chrono_literals;
constexpr uint32_t code(uint32_t offset) { return 0xFF000000u | offset; }
constexpr uint32_t kUntouched = 0xDEADBEEF;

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

class RunConcurrencyTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        driverState().hostWindow = &lockedWindow;
        driverState().hostMessage = kHostMessage;
        resetCodeCache();
        services.install();
        bps.handToDriver();
        driverState().hostPcSlot = &hostPc;
        openScriptedPort();
        monitor.attach(*port);
        // An endless loop at 0x0200 that never meets the breakpoint at 0x0300.
        monitor.jump(0x0200, {0x0200});
        monitor.setPc(0x0200);
        driverState().currentPc = code(0x0200);
        bps.add(code(0x0300));
    }

    void startRun() {
        runner = std::thread([this] { runResult = goStepExport(T51_GO, 0, nullptr); });
    }
    // Waits until the run thread polls a running target (bounded, so a fault fails
    // instead of hanging).
    void awaitPolling(int polls = 1) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (monitor.pollsWhileRunning() < polls && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_GE(monitor.pollsWhileRunning(), polls);
    }
    // Index of the first write that satisfies the test, or -1.
    template <typename Test> int firstWrite(const std::vector<Bytes> &writes, Test test, size_t from = 0) {
        for (size_t i = from; i < writes.size(); ++i)
            if (test(writes[i])) return static_cast<int>(i);
        return -1;
    }

    LockedWindow lockedWindow;
    MonitorModel monitor;
    HostServiceLog services;
    HostBreakpoints bps;
    uint32_t hostPc = kUntouched;
    std::thread runner;
    uint32_t runResult = 99;
};

TEST_F(RunConcurrencyTest, StopRequestEndsARunWhileItPolls) {
    startRun();
    awaitPolling();
    const uint32_t stopResult = goStepExport(T51_GO_STOP, 0, nullptr);
    runner.join();

    EXPECT_EQ(stopResult, 0u) << "a run was in progress";
    EXPECT_EQ(runResult, 0u);
    EXPECT_FALSE(monitor.running());
    EXPECT_EQ(driverState().executing, 0);
    EXPECT_EQ(driverState().stopRequested, 0);
    EXPECT_EQ(hostPc, code(0x0200)) << "the run thread hands over where the target came to rest";

    const auto writes = port->writes();
    const int run = firstWrite(writes, [](const Bytes &w) { return w.size() == 10 && w[0] == 8 && w[1] == 0; });
    const int stop = firstWrite(writes, [](const Bytes &w) { return w == Bytes{0x1B}; });
    const int stopPc = firstWrite(writes, [](const Bytes &w) { return w.size() == 6 && w[0] == 4 && w[1] == 0; });
    const int clear = firstWrite(writes, [](const Bytes &w) { return w.size() == 7 && w[0] == 6 && w[1] == 3; });
    ASSERT_GE(run, 0);
    EXPECT_GT(stop, run);
    EXPECT_GT(stopPc, stop) << "the stop program counter is read after the stop";
    EXPECT_GT(clear, stopPc) << "and the slots are cleared after that";
    EXPECT_EQ(firstWrite(writes, [](const Bytes &w) { return w == Bytes{0x1B}; }, static_cast<size_t>(stop) + 1), -1)
        << "one stop byte";
}

TEST_F(RunConcurrencyTest, ExitDuringARunEndsItWithoutTouchingTheHostPc) {
    startRun();
    awaitPolling();
    initExport(T51_INIT_EXIT, 0);
    runner.join();

    EXPECT_EQ(runResult, 0u);
    EXPECT_EQ(hostPc, kUntouched);
    EXPECT_EQ(driverState().executing, 0);
    const auto writes = port->writes();
    EXPECT_EQ(firstWrite(writes, [](const Bytes &w) { return w.size() == 7 && w[0] == 6 && w[1] == 3; }), -1)
        << "the slots are not cleared once the driver has been stopped";
    EXPECT_EQ(lockedWindow.count(T51_MSG_LINK_LOST), 2) << "the exit's notice and the run's own";
}

// A run whose target never answers and whose port is gone must neither spin a core nor
// wait for ever: the failed polls are paced, and a stop or an exit ends the wait.
TEST_F(RunConcurrencyTest, WaitWithoutPortIsPacedAndEndsOnStopOrExit) {
    closePort();
    startRun();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(goStepExport(T51_GO_STOP, 0, nullptr), 0u);
    runner.join();
    EXPECT_EQ(runResult, 0u);
    EXPECT_EQ(driverState().executing, 0);

    startRun();
    std::this_thread::sleep_for(50ms);
    initExport(T51_INIT_EXIT, 0);
    runner.join();
    EXPECT_EQ(driverState().executing, 0);
}

// Polls against a target that never stops are paced by the poll's bound even when the
// device answers a poll at once with nothing.
TEST_F(RunConcurrencyTest, PollsAgainstARunningTargetArePaced) {
    const auto began = std::chrono::steady_clock::now();
    startRun();
    awaitPolling();
    std::this_thread::sleep_for(700ms);
    goStepExport(T51_GO_STOP, 0, nullptr);
    runner.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // A poll bound of 0.5 s allows about two polls a second; a spinning wait makes thousands.
    EXPECT_LE(monitor.pollsWhileRunning(), static_cast<int>(seconds * 2) + 2);
}

} // namespace
} // namespace t51::test
