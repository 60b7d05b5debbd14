#include "sim/runner/real_time_pacer.h"

#include <algorithm>
#include <thread>

namespace sim {

namespace {
// Ahead by less than this: no sleep, which would cost more than it keeps.
constexpr double kLeadBeforeSleep = 0.0005;
// Behind by more than this: start again instead of running flat out to catch up.
constexpr double kLagBeforeRebase = 0.05;
} // namespace

RealTimePacer::RealTimePacer() : origin_(Clock::now()) {}

double RealTimePacer::lead(double simulatedSeconds)
{
    const double host = std::chrono::duration<double>(Clock::now() - origin_).count();
    const double lead = (simulatedSeconds - simulatedAtOrigin_) - host;
    if (lead > kLeadBeforeSleep)
        return lead;
    if (lead < -kLagBeforeRebase) {
        origin_ = Clock::now();
        simulatedAtOrigin_ = simulatedSeconds;
    }
    return 0;
}

void RealTimePacer::wait(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(seconds, kLongestWait)));
}

} // namespace sim
