// A download over a slow line: sim51's board on a virtual clock, with every byte taking its
// time on the wire at the line's rate. The acknowledgement of a 128-byte block can only
// come once the block has crossed the line, 1.1 s at 1200 baud.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "link/line_timing.h"
#include "link/monitor_link.h"
#include "tests/support/board_device.h"

namespace t51::test {
namespace {

TEST(SlowLine, BlocksAreAcknowledgedAndReadBackAtEveryRate) {
    for (const uint32_t baud : {300u, 1200u, 2400u, 9600u, 115200u}) {
        SCOPED_TRACE(std::to_string(baud) + " baud");
        sim::EngineOptions options = BoardLine::realSpeed();
        options.baud = baud;
        auto line = std::make_shared<BoardLine>(options);
        MonitorLink link([line](const std::string &) { return std::make_unique<BoardDevice>(line); });
        ASSERT_TRUE(link.open({1, static_cast<int>(baud)}));

        std::vector<uint8_t> block(frame::kMaxData);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7 + 1);
        EXPECT_TRUE(link.writeMemory(block.data(), 0x0100, static_cast<uint32_t>(block.size()), MonitorSpace::Code))
            << describe(link.lastFailure());
        std::vector<uint8_t> back(block.size());
        EXPECT_TRUE(link.readMemory(back.data(), 0x0100, static_cast<uint32_t>(back.size()), MonitorSpace::Code))
            << describe(link.lastFailure());
        EXPECT_EQ(back, block);
    }
}

// The time-outs stay those of the fast line down to 1000 baud, and the wait for a reply
// covers the request's own time on the line.
TEST(SlowLine, TimeOutsFollowTheRate) {
    const struct {
        uint32_t baud;
        uint32_t msPerByte;
        int extraAckCalls; // for a 128-byte block's request
    } cases[] = {{115200, 10, 0}, {38400, 10, 0}, {19200, 10, 1}, {9600, 10, 2}, {2400, 10, 7}, {1200, 10, 15}, {300, 34, 18}, {0, 10, 0}};
    for (const auto &c : cases) {
        EXPECT_EQ(link::readMsPerByte(c.baud), c.msPerByte) << c.baud;
        EXPECT_EQ(link::requestCrossingCalls(c.baud, frame::kMaxData + 6, frame::kAckLength), c.extraAckCalls) << c.baud;
    }
}

} // namespace
} // namespace t51::test
