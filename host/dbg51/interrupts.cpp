// The Ctrl-C count that the platform's handler raises and the debugger takes.
#include <atomic>

#include "dbg51/platform.h"

namespace t51::dbg51 {
namespace {
// Lock-free, so the POSIX signal handler may touch it.
std::atomic<int> interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free);
} // namespace

void noteInterrupt() { interrupts.fetch_add(1); }

bool takeInterrupt() {
    int n = interrupts.load();
    while (n > 0)
        if (interrupts.compare_exchange_weak(n, n - 1)) return true;
    return false;
}

void clearInterrupt() { interrupts = 0; }

} // namespace t51::dbg51
