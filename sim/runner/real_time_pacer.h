// Keeps a headless run's simulated time to host time, so that the program's timers and its
// serial port run at the speed a real board at the same clock would: a program answering a
// host at 115200 baud then answers as late as the board would.
#pragma once

#include <chrono>

namespace sim {

class RealTimePacer {
public:
    RealTimePacer();

    // Called often with the simulated seconds so far: sleeps while simulation is ahead of the
    // host. A host that falls far behind (a stop in a debugger, a loaded machine) does not
    // make the simulation race to catch up: the pacer starts counting again from there.
    void pace(double simulatedSeconds);

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point origin_;
    double simulatedAtOrigin_ = 0;
};

} // namespace sim
