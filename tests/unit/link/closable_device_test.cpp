// The port behind its close: a read on a slow line goes to the device in pieces that each
// wait at most kLongestReadCallMs (so a close on another thread never outwaits its bound,
// whatever the rate), the pieces together wait as long as one call would, and a close
// ends a read at its next piece.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

#include "link/closable_device.h"
#include "link/line_timing.h"

namespace t51 {
namespace {

// Hands out the bytes it holds, as many as asked for; records every read call.
struct RecordingDevice : SerialDevice {
    std::vector<size_t> asked;
    size_t waiting = 0; // bytes that have arrived
    std::function<void()> duringRead;

    bool setQueueSizes(uint32_t, uint32_t) override { return true; }
    bool getLineSettings(LineSettings &) override { return true; }
    bool setLineSettings(const LineSettings &) override { return true; }
    bool setTimeouts(const SerialTimeouts &) override { return true; }
    bool purge() override { return true; }
    bool purgeReceive() override { return true; }
    size_t read(uint8_t *buffer, size_t n) override {
        asked.push_back(n);
        if (duringRead) duringRead();
        const size_t given = std::min(n, waiting);
        std::fill_n(buffer, given, uint8_t{0x5A});
        waiting -= given;
        return given;
    }
    size_t write(const uint8_t *, size_t n) override { return n; }
};

TEST(ClosableDevice, ASlowLinesReadGoesInPiecesThatTogetherWaitAsLongAsOneCall) {
    const struct {
        uint32_t baud;
        size_t bytes;   // asked for
        size_t arrived; // on the line
    } cases[] = {
        {50, 130, 0},    {300, 130, 0},   {649, 130, 0}, {649, 130, 130}, {1000, 130, 0},
        {115200, 130, 0}, {115200, 1, 0}, {300, 7, 3},   {2400, 130, 64},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + " baud, " + std::to_string(c.bytes) + " bytes");
        const uint32_t msPerByte = link::readMsPerByte(c.baud);
        auto device = std::make_unique<RecordingDevice>();
        RecordingDevice &seen = *device;
        seen.waiting = c.arrived;
        ClosableDevice port(std::move(device), msPerByte);
        std::vector<uint8_t> buffer(c.bytes);
        EXPECT_EQ(port.read(buffer.data(), buffer.size()), std::min(c.bytes, c.arrived));
        const size_t longest = *std::max_element(seen.asked.begin(), seen.asked.end());
        EXPECT_LE(longest * msPerByte, std::max<size_t>(kLongestReadCallMs, msPerByte));
        // Silent: every piece waited out its time, n bytes' time in all.
        if (c.arrived == 0) {
            EXPECT_EQ(std::accumulate(seen.asked.begin(), seen.asked.end(), size_t{0}), c.bytes);
        }
    }
}

TEST(ClosableDevice, ACloseEndsAReadAtItsNextPiece) {
    auto device = std::make_unique<RecordingDevice>();
    RecordingDevice &seen = *device;
    ClosableDevice port(std::move(device), link::readMsPerByte(300));
    seen.duringRead = [&port] { port.close(); };
    std::vector<uint8_t> buffer(130);
    EXPECT_EQ(port.read(buffer.data(), buffer.size()), 0u);
    EXPECT_EQ(seen.asked.size(), 1u);
    EXPECT_EQ(port.read(buffer.data(), buffer.size()), 0u);
    EXPECT_EQ(seen.asked.size(), 1u) << "a closed port asks the device for nothing";
}

// Without a known byte time a read is one call, as the device was asked.
TEST(ClosableDevice, AReadWithoutAByteTimeIsOneCall) {
    auto device = std::make_unique<RecordingDevice>();
    RecordingDevice &seen = *device;
    ClosableDevice port(std::move(device), 0);
    std::vector<uint8_t> buffer(130);
    port.read(buffer.data(), buffer.size());
    EXPECT_EQ(seen.asked, std::vector<size_t>{130});
}

} // namespace
} // namespace t51
