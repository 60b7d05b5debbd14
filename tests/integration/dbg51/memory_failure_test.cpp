// What dbg51 says when the driver's memory export fails: the driver's own reason for the
// failed exchange where it gives one, the likeliest one where it does not.
#include <gtest/gtest.h>

#include "harness/driver_memory.h"

namespace t51::host {
namespace {

const char *givenReason = nullptr;
const char *reportReason() { return givenReason; }

TEST(MemoryFailure, TheDriversReasonWinsOverTheGuess) {
    host::DriverExports withReason;
    withReason.linkFailure = &reportReason;
    const host::DriverExports withoutReason;
    const T51AccessAddress at{T51_ADDRESS(T51_CLASS_DIRECT_DATA, 0x30), T51_ADDRESS(T51_CLASS_DIRECT_DATA, 0x30)};
    const struct {
        const host::DriverExports *driver;
        const char *reason;
        uint32_t result;
        bool write;
        std::string expected;
    } cases[] = {
        {&withReason, "the monitor refused the request", T51_READ_FAILED, false, "read failed at D:0x30: the monitor refused the request"},
        {&withReason, "the monitor did not answer", T51_WRITE_FAILED, true, "write failed at D:0x30: the monitor did not answer"},
        {&withReason, nullptr, T51_READ_FAILED, false, "read failed at D:0x30: no answer from the target"},
        {&withoutReason, nullptr, T51_WRITE_FAILED, true, "write failed at D:0x30: the target did not acknowledge it"},
        {&withReason, "the monitor refused the request", T51_REFUSED, false,
         "the driver refused: the target is running or the driver is not connected"},
    };
    for (const auto &c : cases) {
        givenReason = c.reason;
        EXPECT_EQ(memoryFailure(*c.driver, c.result, at, c.write), c.expected);
    }
}

} // namespace
} // namespace t51::host
