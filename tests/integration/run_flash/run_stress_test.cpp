// Two host threads against sim51, as a busy host drives the driver: one runs, steps, reads
// code memory and moves the program counter; the other stops, reads registers, refreshes
// a peripheral window, and now and then exits and starts the driver again, in the middle
// of whatever the first is doing. A bounded number of rounds; under the linux-tsan preset
// every touch of shared state outside its lock is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "map_file.h"
#include "tests/integration/run_flash/board_host.h"

namespace t51::board {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string example(const std::string &file) { return std::string(T51_EXAMPLES_DIR) + "/" + file; }

// Far above what any one call needs (a closing sync that waits out a silent monitor three
// times is 15 s); a call that takes longer is taken for hung.
constexpr auto kCallBound = 60s;
constexpr int kRunnerRounds = 48;

// What one host thread is doing, for the watchdog.
struct CallClock {
    std::atomic<int64_t> startedNs{0}; // 0: not inside a call
    std::atomic<const char *> name{""};
    void begin(const char *what) {
        name = what;
        startedNs = Clock::now().time_since_epoch().count();
    }
    void end() { startedNs = 0; }
    bool overdue() const {
        const int64_t started = startedNs;
        return started != 0 && Clock::now().time_since_epoch().count() - started > Clock::duration(kCallBound).count();
    }
};

class RunStressTest : public ::testing::Test {
protected:
    uint32_t label(const std::string &name) {
        const examples::MapFile map(example("calls.map"));
        const auto address = map.address(name);
        EXPECT_TRUE(address.has_value()) << name;
        return address.value_or(0);
    }
    uint16_t targetPc() {
        return host.board().withCpu([](sim::Cpu51 &cpu) { return cpu.pc(); });
    }
    int linkLosses() {
        int n = 0;
        for (const auto &m : host.messages()) n += m.wParam == T51_MSG_LINK_LOST;
        return n;
    }

    BoardHost host;
};

TEST_F(RunStressTest, TwoHostThreadsAgainstTheBoard) {
    sim::BoardOptions options;
    options.hexFile = example("calls.hex");
    std::string error;
    ASSERT_TRUE(host.connect(options, error)) << error;
    const uint32_t function = code(label("_count_calls"));
    host.addBreakpoint(function, 2);
    host.addBreakpoint(function + 1, 1, "display call_count\n");

    T51PeripheralMenuEntry *menu = nullptr;
    void (*updatePanels)() = nullptr;
    AG_Init(T51_INIT_PERIPH_MENU, reinterpret_cast<uintptr_t>(&menu));
    AG_Init(T51_INIT_PERIPH_UPDATE, reinterpret_cast<uintptr_t>(&updatePanels));
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(updatePanels, nullptr);
    T51PeripheralMenuEntry &timers = menu[2];

    CallClock runnerClock, otherClock;
    std::atomic<bool> runnerDone{false}, otherDone{false};
    std::atomic<int> mismatches{0}, compared{0}, restarts{0};
    // The driver writes the host's program-counter variable from both threads (the end of
    // a stop request writes it too), as the host contract has it; the runner reads it only
    // while the other thread holds still between two calls.
    std::atomic<bool> holdStill{false}, holding{false};

    std::thread runner([&] {
        // The runner can be through its rounds before the other thread's first exit and
        // start: it goes on until one has happened (with a bound), so that every run meets one.
        for (int round = 0; (round < kRunnerRounds || restarts == 0) && round < 50 * kRunnerRounds; ++round) {
            const int lossesBefore = linkLosses();
            uint32_t result = 0;
            switch (round % 6) {
            case 0:
            case 3:
                runnerClock.begin("go");
                result = AG_GoStep(T51_GO, 0, nullptr);
                break;
            case 1:
                runnerClock.begin("step");
                result = AG_GoStep(T51_GO_STEP, 1 + round % 4, nullptr);
                break;
            case 2: {
                runnerClock.begin("go until");
                uint32_t until = function;
                result = AG_GoStep(T51_GO_UNTIL, 0, &until);
                break;
            }
            case 4: {
                runnerClock.begin("code read");
                uint8_t bytes[64];
                T51AccessAddress at{code(static_cast<uint32_t>(round) * 64), 0};
                AG_MemAcc(T51_MEM_READ, bytes, &at, sizeof bytes);
                break;
            }
            default: {
                runnerClock.begin("pc to 0");
                uint32_t zero = code(0);
                AG_RegAcc(2, T51_REG_PC, &zero);
                break;
            }
            }
            runnerClock.end();
            const bool moved = round % 6 <= 3;
            if (!moved) continue;
            holdStill = true;
            while (!holding && !otherDone) std::this_thread::yield();
            // The host's program counter is the target's wherever the run or step ended,
            // unless an exit on the other thread cut it short (it then hands nothing over).
            if (result == 0 && linkLosses() == lossesBefore) {
                ++compared;
                if (host.pc != code(targetPc())) {
                    ++mismatches;
                    std::fprintf(stderr, "round %d: host pc %08X, target pc %04X\n", round,
                                 static_cast<unsigned>(host.pc), static_cast<unsigned>(targetPc()));
                }
            }
            holdStill = false;
        }
        runnerDone = true;
    });

    std::thread other([&] {
        timers.open(&timers);
        for (int round = 0; !runnerDone; ++round) {
            if (holdStill) {
                holding = true;
                while (holdStill && !runnerDone) std::this_thread::yield();
                holding = false;
            }
            switch (round % 5) {
            case 0:
            case 2:
                otherClock.begin("stop");
                AG_GoStep(T51_GO_STOP, 0, nullptr);
                break;
            case 1: {
                otherClock.begin("register read");
                uint32_t pc = 0;
                AG_RegAcc(1, T51_REG_PC, &pc);
                break;
            }
            case 3:
                otherClock.begin("panel refresh");
                updatePanels();
                break;
            default:
                if (round % 15 != 4) break;
                otherClock.begin("exit and start");
                AG_Init(T51_INIT_EXIT, 0);
                // An exit during a run leaves the target running, and its monitor silent:
                // the user resets the board before the next start (a halted one is untouched).
                // A run frame still on its way when the port closed may start the target
                // after that reset; the start then finds it silent and says so, and the user
                // resets and starts again. After a failed start nothing is on its way.
                for (int attempt = 0; attempt < 5; ++attempt) {
                    host.board().withMonitor([](sim::Monitor &m) { m.receive(0x1B, 0); });
                    AG_Init(T51_INIT_START, 0);
                    const char *why = t51LinkFailure();
                    if (why == nullptr || std::string(why).find("may still be running") == std::string::npos) break;
                    AG_Init(T51_INIT_EXIT, 0);
                }
                // The exit closed the window; the user opens it again.
                if (timers.descriptor->window == nullptr) timers.open(&timers);
                ++restarts;
                break;
            }
            otherClock.end();
            // A host's user does not click faster than this; it also leaves the runner
            // room to start runs between stops.
            std::this_thread::sleep_for(20ms);
        }
        // The last run may be waiting for a stop that only this thread would send.
        otherDone = true;
    });

    // The watchdog: a call that hangs fails the test instead of the whole tier's time-out.
    while (!(runnerDone && otherDone)) {
        if (runnerClock.overdue() || otherClock.overdue()) {
            std::fprintf(stderr, "hung: runner in \"%s\", other thread in \"%s\"\n", runnerClock.name.load(),
                         otherClock.name.load());
            std::fflush(stderr);
            std::abort();
        }
        std::this_thread::sleep_for(10ms); // the watchdog's pace: it looks every 10 ms
    }
    runner.join();
    other.join();

    EXPECT_GT(compared, 0);
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(restarts, 0) << "the exits and starts took place";
    // The driver is linked after all this: a step still moves the target, and the host's
    // program counter follows it.
    AG_GoStep(T51_GO_STEP, 0, nullptr); // consumes a stop the other thread left pending
    EXPECT_EQ(AG_GoStep(T51_GO_STEP, 1, nullptr), 0u);
    EXPECT_EQ(host.pc, code(targetPc()));
    uint8_t first = 0xA5;
    T51AccessAddress at{code(0), 0};
    EXPECT_EQ(AG_MemAcc(T51_MEM_READ, &first, &at, 1), 0u) << "the link answers";
}

} // namespace
} // namespace t51::board
