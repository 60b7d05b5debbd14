// Keeps a headless run's simulated time to host time, so that the program's timers and its
// serial port run at the speed a real board at the same clock would: a program answering a
// host at 115200 baud then answers as late as the board would.
#pragma once

#include <chrono>

namespace sim {

class RealTimePacer {
public:
    RealTimePacer();

    // Host seconds to wait before the simulation may go on past simulatedSeconds; 0 when it
    // is not ahead. A host that falls far behind (a stop in a debugger, a loaded machine)
    // does not make the simulation race to catch up: the pacer starts counting again there.
    double lead(double simulatedSeconds);

    // The longest one wait lasts: the caller looks at its limits and signals between waits,
    // so a slow clock (one machine cycle can be seconds) never holds them up longer.
    static constexpr double kLongestWait = 0.01;
    // Sleeps min(seconds, kLongestWait).
    static void wait(double seconds);

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point origin_;
    double simulatedAtOrigin_ = 0;
};

} // namespace sim
