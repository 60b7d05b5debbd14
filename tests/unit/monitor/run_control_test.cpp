// Running the user program: breakpoints, the stop address, the stop byte and the silence
// of a running monitor.
#include "board_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace simtest;

// 0000: INC A / 0001: INC A / 0002: INC A / 0003: SJMP 0000
const Bytes kIncLoop{0x04, 0x04, 0x04, 0x80, 0xFB};
// 0000: SJMP 0000
const Bytes kTightLoop{0x80, 0xFE};

class RunControl : public ::testing::Test {
protected:
    sim::InProcessBoard board;
    Bytes x(const Bytes &request, uint64_t waitUs = 1'000) { return transact(board, request, waitUs); }
    // A full sync exchange as the driver makes it: two answers that complement each other.
    bool syncs() {
        const Bytes first = x({0x11});
        const Bytes second = x({0x11});
        return first.size() == 1 && second.size() == 1 && (first[0] ^ second[0]) == 0xFF && (first[0] == 0 || first[0] == 0xFF);
    }
};

TEST_F(RunControl, RunIsAcknowledgedAndHaltsBeforeABreakpoint) {
    loadCode(board.cpu(), 0, kIncLoop);
    EXPECT_EQ(x(breakpointFrame(0, 4, 0x0002)), ack());
    EXPECT_EQ(board.monitor().breakpoints()[4], 0x0002);
    board.send(std::span<const uint8_t>(runFrame(0x0000)));
    EXPECT_EQ(board.take(), ack()); // acknowledged when the run starts, before any stop
    ASSERT_TRUE(runUntilHalted(board));
    EXPECT_EQ(board.monitor().lastHalt(), sim::HaltReason::Breakpoint);
    EXPECT_EQ(x(readFrame(0, 0, 2)), dataReply({0x00, 0x02}));
    EXPECT_EQ(board.cpu().acc(), 2) << "the instruction at the breakpoint must not have run";
    EXPECT_TRUE(syncs());
}

TEST_F(RunControl, ARunLeavesItsStartAddressEvenWhenASlotHoldsIt) {
    loadCode(board.cpu(), 0, kIncLoop);
    x(breakpointFrame(0, 0, 0x0002));
    x(runFrame(0x0002));
    ASSERT_TRUE(runUntilHalted(board));
    // Round the loop once: 0002, 0003, 0000, 0001, back on 0002.
    EXPECT_EQ(board.cpu().pc(), 0x0002);
    EXPECT_EQ(board.cpu().acc(), 3);
}

TEST_F(RunControl, ClearedSlotNoLongerStopsAndStopAddressDoes) {
    loadCode(board.cpu(), 0, kIncLoop);
    x(breakpointFrame(0, 9, 0x0002));
    EXPECT_EQ(x(breakpointFrame(3, 9, 0x0000)), ack());
    EXPECT_FALSE(board.monitor().breakpoints()[9].has_value());
    EXPECT_EQ(x(runFrame(0x0000, 0x0003)), ack());
    ASSERT_TRUE(runUntilHalted(board));
    EXPECT_EQ(board.monitor().lastHalt(), sim::HaltReason::StopAddress);
    EXPECT_EQ(board.cpu().pc(), 0x0003);
    EXPECT_EQ(board.cpu().acc(), 3);
}

TEST_F(RunControl, EveryLoadedSlotStopsTheRun) {
    // Ten slots on ten NOPs: each run stops at the next one.
    loadCode(board.cpu(), 0x0200, Bytes(12, 0x00));
    for (uint8_t slot = 0; slot < 10; ++slot) EXPECT_EQ(x(breakpointFrame(0, slot, static_cast<uint16_t>(0x0201 + slot))), ack());
    uint16_t pc = 0x0200;
    for (int run = 0; run < 10; ++run) {
        x(runFrame(pc));
        ASSERT_TRUE(runUntilHalted(board));
        EXPECT_EQ(board.cpu().pc(), pc + 1);
        pc = board.cpu().pc();
    }
}

TEST_F(RunControl, SyncIsSilentWhileRunningAndStopByteHalts) {
    loadCode(board.cpu(), 0x0040, kTightLoop);
    EXPECT_EQ(x(runFrame(0x0040)), ack());
    board.elapse(20'000);
    ASSERT_TRUE(board.monitor().running());
    for (int poll = 0; poll < 5; ++poll) EXPECT_TRUE(x({0x11}, 50'000).empty());
    EXPECT_EQ(x(readFrame(0, 0, 2)), ack(0x05)) << "a framed request while running is refused as busy";
    EXPECT_TRUE(x({0x1B}).empty()) << "the stop byte gets no reply";
    EXPECT_FALSE(board.monitor().running());
    EXPECT_EQ(board.monitor().lastHalt(), sim::HaltReason::StopByte);
    EXPECT_TRUE(syncs());
    EXPECT_EQ(x(readFrame(0, 0, 2)), dataReply({0x00, 0x40}));
}

TEST_F(RunControl, StopByteWhileHaltedChangesNothing) {
    EXPECT_TRUE(x({0x1B}).empty());
    EXPECT_FALSE(board.monitor().running());
    EXPECT_TRUE(syncs());
}

TEST_F(RunControl, StepsIgnoreBreakpoints) {
    loadCode(board.cpu(), 0, kIncLoop);
    x(breakpointFrame(0, 0, 0x0001));
    EXPECT_EQ(x(kStepFrame), ack(0, 0x00, 0x01));
    EXPECT_EQ(x(kStepFrame), ack(0, 0x00, 0x02));
}

} // namespace
