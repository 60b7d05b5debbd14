#include "sim/runner/real_time_pacer.h"

#include <thread>

namespace sim {

namespace {
// Ahead by less than this: no sleep, which would cost more than it keeps.
constexpr double kLeadBeforeSleep = 0.0005;
// Behind by more than this: start again instead of running flat out to catch up.
constexpr double kLagBeforeRebase = 0.05;
} // namespace

RealTimePacer::RealTimePacer() : origin_(Clock::now()) {}

void RealTimePacer::pace(double simulatedSeconds)
{
    const double host = std::chrono::duration<double>(Clock::now() - origin_).count();
    const double lead = (simulatedSeconds - simulatedAtOrigin_) - host;
    if (lead > kLeadBeforeSleep) {
        std::this_thread::sleep_for(std::chrono::duration<double>(lead));
    } else if (lead < -kLagBeforeRebase) {
        origin_ = Clock::now();
        simulatedAtOrigin_ = simulatedSeconds;
    }
}

} // namespace sim
