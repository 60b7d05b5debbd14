// The SDCC example programs run on the board to their end label with the results they
// promise, driven through monitor requests as the driver would.
#include "board_test_support.h"

#include "map_file.h"
#include "sim/transport/board_options.h"

#include <gtest/gtest.h>

namespace {

using namespace simtest;

class Example : public ::testing::Test {
protected:
    sim::InProcessBoard board;
    t51::examples::MapFile map{""};

    void load(const std::string &name) {
        const std::string dir = T51_EXAMPLES_DIR;
        sim::BoardOptions options;
        options.hexFile = dir + "/" + name + ".ihx";
        sim::EngineOptions unused;
        std::string error;
        ASSERT_TRUE(sim::prepareBoard(board.cpu(), options, unused, error)) << error;
        map = t51::examples::MapFile(dir + "/" + name + ".map");
        ASSERT_FALSE(map.empty()) << "no labels in " << name << ".map";
    }
    uint16_t label(const std::string &name) {
        const auto address = map.address(name);
        EXPECT_TRUE(address.has_value()) << name;
        return static_cast<uint16_t>(address.value_or(0));
    }
    // Runs from the current program counter to the stop address (or a breakpoint).
    void runTo(int stop) {
        const Bytes pc = transact(board, readFrame(0, 0, 2));
        ASSERT_EQ(pc.size(), 4u);
        ASSERT_EQ(transact(board, runFrame(static_cast<uint16_t>(pc[1] << 8 | pc[2]), stop)), ack());
        ASSERT_TRUE(runUntilHalted(board, 5'000)) << "still running at " << board.cpu().pc();
    }
    Bytes read(uint8_t space, uint16_t address, uint8_t length) {
        const Bytes reply = transact(board, readFrame(space, address, length));
        if (reply.size() != length + 2u) return {};
        return Bytes(reply.begin() + 1, reply.end() - 1);
    }
};

TEST_F(Example, CallsStopsOnEachCallThenFinishes) {
    load("calls");
    const uint16_t countCalls = label("_count_calls");
    const uint16_t done = label("_program_done");
    const uint16_t callCount = label("_call_count");
    ASSERT_EQ(transact(board, breakpointFrame(0, 0, countCalls)), ack());
    for (int call = 1; call <= 10; ++call) {
        runTo(done);
        ASSERT_EQ(board.cpu().pc(), countCalls) << "call " << call;
        EXPECT_EQ(read(4, static_cast<uint16_t>(callCount), 1), Bytes{static_cast<uint8_t>(call - 1)}) << "before call " << call;
    }
    runTo(done);
    EXPECT_EQ(board.cpu().pc(), done);
    EXPECT_EQ(board.monitor().lastHalt(), sim::HaltReason::StopAddress);
    EXPECT_EQ(read(4, callCount, 1), Bytes{10});
    EXPECT_EQ(read(1, label("_call_sum"), 2), (Bytes{55, 0})); // 1 + ... + 10, low byte first
}

TEST_F(Example, BlinkWalksALightAlongP1) {
    load("blink");
    runTo(label("_program_done"));
    EXPECT_EQ(board.cpu().pc(), label("_program_done"));
    EXPECT_EQ(read(4, label("_blink_steps"), 1), Bytes{64});
    EXPECT_EQ(read(4, 0x90, 1), Bytes{0x00}); // P1: every light on
}

TEST_F(Example, TableSumLandsInExternalRam) {
    load("table_sum");
    runTo(label("_program_done"));
    EXPECT_EQ(read(2, 0x0100, 2), (Bytes{0x53, 0x10})); // 4179
    const Bytes totals = read(2, 0x0200, 32);
    ASSERT_EQ(totals.size(), 32u);
    EXPECT_EQ(totals[0], 1);
    EXPECT_EQ(totals[2], 3);
    EXPECT_EQ(totals[30] | totals[31] << 8, 4179);
}

TEST_F(Example, TimerInterruptCountsTicks) {
    load("timer_ticks");
    runTo(label("_program_done"));
    EXPECT_EQ(board.cpu().pc(), label("_program_done"));
    EXPECT_EQ(read(4, label("_ticks"), 1), Bytes{10});
    EXPECT_EQ(read(4, 0x88, 1)[0] & 0x10, 0) << "TR0 cleared at the end";
}

} // namespace
