// Waiting for what another thread brings about: poll a condition until it holds or a bound
// runs out. A fault then shows as a failed wait instead of a hang, and no test sleeps and
// hopes that the other side is done.
#pragma once

#include <chrono>
#include <thread>

namespace t51::test {

template <typename Condition>
bool waitUntil(Condition done, std::chrono::steady_clock::duration bound = std::chrono::seconds(10),
               std::chrono::steady_clock::duration step = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace t51::test
