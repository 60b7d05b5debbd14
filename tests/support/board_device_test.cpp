// The board device on its own: exchanges at the device seam, reads that wait in board time,
// and a stop byte written from a second thread while the first one polls.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sim/monitor/protocol.h"
#include "tests/support/board_device.h"

namespace t51::test {
namespace {

Bytes framed(Bytes body) {
    body.push_back(sim::checksumOf(body));
    return body;
}

class BoardDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        SerialTimeouts timeouts;
        timeouts.readTotalMultiplierMs = 10;
        device.setTimeouts(timeouts);
    }
    void send(const Bytes &bytes) { ASSERT_EQ(device.write(bytes.data(), bytes.size()), bytes.size()); }
    Bytes receive(size_t n) {
        Bytes out(n);
        out.resize(device.read(out.data(), n));
        return out;
    }
    // One sync poll: the answer byte, or nothing while the program runs.
    Bytes poll() {
        send({0x11});
        return receive(1);
    }
    sim::InProcessBoard &board() { return line->board(); }

    std::shared_ptr<BoardLine> line = std::make_shared<BoardLine>();
    BoardDevice device{line};
};

TEST_F(BoardDeviceTest, ReadMemoryExchangeReturnsTheBoardsBytesWithoutWaitingOutTheTimeOut) {
    for (uint16_t i = 0; i < 4; ++i) board().cpu().setExternal(static_cast<uint16_t>(0x1234 + i), static_cast<uint8_t>(0xA0 + i));
    const uint64_t before = board().nowUs();
    send(framed({0x04, 0x02, 0x12, 0x34, 0x04}));
    const Bytes reply = receive(6);
    EXPECT_EQ(reply, framed({0x02, 0xA0, 0xA1, 0xA2, 0xA3}));
    EXPECT_LT(board().nowUs() - before, 60'000u) << "the read ended when its bytes were in";

    send(framed({0x02, 0x04, 0x00, 0x30, 0x02, 0x5A, 0xA5}));
    EXPECT_EQ(receive(7), (Bytes{0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}));
    EXPECT_EQ(board().cpu().direct(0x31), 0xA5);
    ASSERT_EQ(line->writes().size(), 2u);
    EXPECT_EQ(line->heard().size(), 2u);
}

TEST_F(BoardDeviceTest, SilenceLastsTheTimeOutInBoardTime) {
    // A request that gets no answer: a short read waits multiplier x n + constant.
    SerialTimeouts timeouts;
    timeouts.readTotalMultiplierMs = 10;
    timeouts.readTotalConstantMs = 5;
    device.setTimeouts(timeouts);
    const uint64_t before = board().nowUs();
    EXPECT_TRUE(receive(3).empty());
    EXPECT_EQ(board().nowUs() - before, 35'000u);

    // What was not read stays queued until a purge.
    send({0x11});
    send({0x11});
    EXPECT_EQ(receive(1), Bytes{0x00});
    EXPECT_TRUE(device.purgeReceive());
    EXPECT_TRUE(receive(1).empty());
}

TEST_F(BoardDeviceTest, RunEndsAtABreakpointAfterBoardTimePasses) {
    // NOPs from 0x0100; slot 0 at 0x0180.
    send(framed({0x06, 0x00, 0x00, 0x00, 0x01, 0x80}));
    EXPECT_EQ(receive(7).size(), 7u);
    send(framed({0x08, 0x00, 0x01, 0x05, 0x01, 0x00, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(receive(7), (Bytes{0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}));
    Bytes answer;
    for (int i = 0; i < 10 && answer.empty(); ++i) answer = poll();
    ASSERT_EQ(answer.size(), 1u) << "the program reached the breakpoint";
    EXPECT_EQ(board().cpu().pc(), 0x0180);
    EXPECT_FALSE(board().monitor().running());
}

TEST_F(BoardDeviceTest, StopByteFromAnotherThreadEndsARunThatPolls) {
    loadCode(board(), 0x0200, {0x80, 0xFE}); // SJMP to itself
    send(framed({0x08, 0x00, 0x01, 0x05, 0x02, 0x00, 0x00, 0xFF, 0xFF}));
    ASSERT_EQ(receive(7).size(), 7u);

    std::atomic<int> unanswered{0};
    std::atomic<bool> answered{false};
    std::thread runThread([&] {
        for (int i = 0; i < 100'000 && !answered; ++i) {
            if (poll().empty()) ++unanswered;
            else answered = true;
        }
    });
    while (unanswered < 3 && !answered) std::this_thread::yield();
    const uint8_t stop = 0x1B;
    EXPECT_EQ(device.write(&stop, 1), 1u);
    runThread.join();

    EXPECT_TRUE(answered) << "the poll after the stop byte was answered";
    EXPECT_GE(unanswered, 3);
    EXPECT_FALSE(line->running());
    EXPECT_EQ(line->pc(), 0x0200);
    EXPECT_EQ(line->countHeard([](const HeardRequest &r) { return r.kind == sim::ParsedRequest::Kind::Stop && r.whileRunning; }), 1);
    EXPECT_GE(line->countHeard([](const HeardRequest &r) { return r.kind == sim::ParsedRequest::Kind::Sync && r.whileRunning; }), 3);
}

} // namespace
} // namespace t51::test
