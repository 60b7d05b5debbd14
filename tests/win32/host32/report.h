// PASS/FAIL lines as the test tiers print them.
#pragma once

#include <cstdio>
#include <string>

namespace host32 {

// The static local lives in an inline function, so all translation units that include this header
// share one count, and the returned reference lets check() raise it.
inline int &failureCount() {
    static int count = 0;
    return count;
}

inline bool check(bool ok, const std::string &name, const std::string &detail = "") {
    if (ok) {
        std::printf("PASS %s\n", name.c_str());
    } else {
        ++failureCount();
        std::printf("FAIL %s%s%s\n", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
    }
    std::fflush(stdout);
    return ok;
}

std::string hex(uint32_t value, int digits = 2);

} // namespace host32
