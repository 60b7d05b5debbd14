// Every request through the in-process board, with the exact reply bytes.
#include "board_test_support.h"

#include "sim/monitor/memory_spaces.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace simtest;

class Protocol : public ::testing::Test {
protected:
    sim::InProcessBoard board;
    Bytes x(const Bytes &request) { return transact(board, request); }
};

TEST_F(Protocol, SyncAnswersAlternateWhileHalted) {
    EXPECT_EQ(x({0x11}), Bytes{0x00});
    EXPECT_EQ(x({0x11}), Bytes{0xFF});
    EXPECT_EQ(x({0x11}), Bytes{0x00});
    EXPECT_EQ(x({0x11}), Bytes{0xFF});
}

TEST_F(Protocol, SimpleRequestsAreAcknowledged) {
    EXPECT_EQ(x(kStartFlagFrame), ack());
    EXPECT_TRUE(board.monitor().startFlag());
    EXPECT_EQ(x({0x10, 0x00, 0xF0}), ack());
    EXPECT_FALSE(board.monitor().startFlag());
    EXPECT_EQ(x(kLongWaitFrame), ack());
}

TEST_F(Protocol, ControlSpaceSetsAndReadsTheProgramCounter) {
    EXPECT_EQ(x(writeFrame(0, 0x1234, {})), ack());
    EXPECT_EQ(board.cpu().pc(), 0x1234);
    EXPECT_EQ(x(readFrame(0, 0, 2)), dataReply({0x12, 0x34}));
    EXPECT_EQ(x(readFrame(0, 1, 1)), dataReply({0x34}));
    // The reset form: 02 00 00 00 00 FE.
    EXPECT_EQ(x({0x02, 0x00, 0x00, 0x00, 0x00, 0xFE}), ack());
    EXPECT_EQ(board.cpu().pc(), 0x0000);
    EXPECT_EQ(x(writeFrame(0, 0, {0xAB, 0xCD})), ack());
    EXPECT_EQ(board.cpu().pc(), 0xABCD);
}

TEST_F(Protocol, EachSpaceReachesItsOwnMemory) {
    struct Case {
        uint8_t space;
        uint16_t address;
    };
    const Case cases[] = {{1, 0x10}, {1, 0x90}, {2, 0x8000}, {2, 0xFFFD}, {4, 0x30}, {5, 0x1000}, {5, 0xFFFD}};
    for (const Case &c : cases) {
        const Bytes data{0x5A, static_cast<uint8_t>(c.address), c.space};
        EXPECT_EQ(x(writeFrame(c.space, c.address, data)), ack()) << int(c.space) << " " << c.address;
        EXPECT_EQ(x(readFrame(c.space, c.address, 3)), dataReply(data)) << int(c.space) << " " << c.address;
    }
    sim::Cpu51 &cpu = board.cpu();
    EXPECT_EQ(cpu.indirect(0x90), 0x5A); // upper RAM, not P1
    EXPECT_EQ(cpu.external(0x8001), 0x00);
    EXPECT_EQ(cpu.code(0x1002), 0x05);
    EXPECT_EQ(cpu.direct(0x31), 0x30);
}

TEST_F(Protocol, DirectSpaceReachesTheSfrsAndIndirectDoesNot) {
    board.cpu().setIndirect(0xF0, 0x11);
    EXPECT_EQ(x(writeFrame(4, 0xF0, {0x77})), ack()); // B
    EXPECT_EQ(board.cpu().b(), 0x77);
    EXPECT_EQ(board.cpu().indirect(0xF0), 0x11);
    EXPECT_EQ(x(readFrame(1, 0xF0, 1)), dataReply({0x11}));
    EXPECT_EQ(x(readFrame(4, 0xF0, 1)), dataReply({0x77}));
    EXPECT_EQ(x(readFrame(4, 0x81, 1)), dataReply({0x07})); // SP after reset
}

TEST_F(Protocol, ZeroLengthReadIsAnEmptyDataReply) { EXPECT_EQ(x(readFrame(2, 0x0000, 0)), (Bytes{0x02, 0xFE})); }

TEST_F(Protocol, RegisterBlockFollowsTheTable) {
    sim::Cpu51 &cpu = board.cpu();
    cpu.setDirect(0xE0, 0xA1); // ACC
    cpu.setDirect(0xF0, 0xB2); // B
    cpu.setDirect(0xD0, 0x08); // PSW: bank 1
    for (uint8_t r = 0; r < 8; ++r) cpu.setIndirect(static_cast<uint8_t>(8 + r), static_cast<uint8_t>(0x10 + r));
    cpu.setDirect(0x83, 0xD1); // DPH
    cpu.setDirect(0x82, 0xD2); // DPL
    cpu.setDirect(0xA8, 0x82); // IE
    cpu.setDirect(0xB8, 0x05); // IP
    cpu.setDirect(0x89, 0x21); // TMOD
    cpu.setDirect(0x81, 0x4F); // SP
    cpu.setPc(0x0345);
    const Bytes reply = x(kRegisterBlockFrame);
    ASSERT_EQ(reply.size(), 23u);
    EXPECT_EQ(reply[0], 0x02);
    EXPECT_EQ(reply[1], 0xA1);
    EXPECT_EQ(reply[2], 0xB2);
    for (unsigned r = 0; r < 8; ++r) EXPECT_EQ(reply[3 + r], 0x10 + r) << "R" << r;
    EXPECT_EQ(reply[11], 0xD1);
    EXPECT_EQ(reply[12], 0xD2);
    EXPECT_EQ(reply[13], 0x03);
    EXPECT_EQ(reply[14], 0x45);
    EXPECT_EQ(reply[15], cpu.psw());
    EXPECT_EQ(reply[16], 0x82);
    EXPECT_EQ(reply[17], 0x05);
    EXPECT_EQ(reply[19], 0x21);
    EXPECT_EQ(reply[20], 0x4F);
    unsigned sum = 0;
    for (uint8_t b : reply) sum += b;
    EXPECT_EQ(sum & 0xFF, 0u);
}

TEST_F(Protocol, StepExecutesOneInstructionAndReturnsTheNewPc) {
    loadCode(board.cpu(), 0x0100, {0x74, 0x42, 0x02, 0x12, 0x34}); // MOV A,#42h; LJMP 1234h
    board.cpu().setPc(0x0100);
    EXPECT_EQ(x(kStepFrame), ack(0, 0x01, 0x02));
    EXPECT_EQ(board.cpu().acc(), 0x42);
    EXPECT_EQ(x(kStepFrame), ack(0, 0x12, 0x34));
}

TEST_F(Protocol, StepTakesAnInterruptThatIsDue) {
    loadCode(board.cpu(), 0x0000, {0x00, 0x00, 0x00}); // NOPs
    board.cpu().setDirect(0xA8, 0x81);                 // EA, EX0; INT0 level-triggered
    board.cpu().setExternalInterrupt(0, true);
    // A write to IE lets one more instruction run first, as on the chip; within two steps the
    // program counter must reach the INT0 vector with the return address pushed.
    Bytes reply = x(kStepFrame);
    if (reply != ack(0, 0x00, 0x03)) reply = x(kStepFrame);
    EXPECT_EQ(reply, ack(0, 0x00, 0x03));
    EXPECT_EQ(board.cpu().sp(), 0x09);
}

struct Refusal {
    const char *what;
    Bytes request;
    Bytes reply;
};

TEST_F(Protocol, BadRequestsGetTheirOwnStatus) {
    const Refusal cases[] = {
        {"bad checksum", {0x10, 0x01, 0xEE}, ack(0x01)},
        {"bad checksum on a read", {0x04, 0x05, 0x00, 0x00, 0x10, 0x00}, ack(0x01)},
        {"08 with byte 1 neither 0 nor 1", frame({0x08, 0x02, 0x01, 0, 0, 0, 0, 0, 0}), ack(0x02)},
        {"run with byte 6 neither 0 nor 5", frame({0x08, 0x00, 0x01, 0x05, 0, 0, 0x07, 0, 0}), ack(0x02)},
        {"breakpoint mode 1", breakpointFrame(1, 0, 0x0100), ack(0x02)},
        {"breakpoint slot 10", breakpointFrame(0, 10, 0x0100), ack(0x03)},
        {"indirect read past 0xFF", readFrame(1, 0xF0, 0x11), ack(0x03, 0x00, 0xF0)},
        {"indirect address past 0xFF", readFrame(1, 0x0100, 1), ack(0x03, 0x01, 0x00)},
        {"direct write past 0xFF", writeFrame(4, 0xFF, {1, 2}), ack(0x03, 0x00, 0xFF)},
        {"external read past 64 KB", readFrame(2, 0xFFFF, 2), ack(0x03, 0xFF, 0xFF)},
        {"code write past 64 KB", writeFrame(5, 0xFFFE, {1, 2, 3}), ack(0x03, 0xFF, 0xFE)},
        {"control read of 3 bytes", readFrame(0, 0, 3), ack(0x03, 0x00, 0x00)},
        {"space 3", readFrame(3, 0, 1), ack(0x04)},
        {"space 6", writeFrame(6, 0, {1}), ack(0x04)},
    };
    for (const Refusal &c : cases) EXPECT_EQ(x(c.request), c.reply) << c.what;
    // Nothing was written by the refused writes.
    EXPECT_EQ(board.cpu().code(0xFFFE), sim::Cpu51::kErasedCode);
    EXPECT_EQ(board.cpu().direct(0xFF), 0x00);
}

TEST_F(Protocol, LongestWritesFitExactlyAtTheEndOfTheSpace) {
    Bytes data(255);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(x(writeFrame(2, 0xFF01, data)), ack());
    EXPECT_EQ(board.cpu().external(0xFFFF), data.back());
    EXPECT_EQ(x(writeFrame(2, 0xFF02, data)), ack(0x03, 0xFF, 0x02));
    EXPECT_EQ(x(readFrame(2, 0xFF01, 255)), dataReply(data));
}

TEST_F(Protocol, GarbageIsDroppedAndTheNextRequestAnswered) {
    // Bytes that cannot start a request vanish without a reply.
    EXPECT_TRUE(x({0x00, 0xFF, 0x55, 0xA5, 0x80, 0x7E}).empty());
    EXPECT_EQ(x(kStartFlagFrame), ack());
    // The head of a frame that never completes is dropped after a gap.
    EXPECT_TRUE(x({0x04, 0x05, 0x12}).empty());
    board.elapse(60'000);
    EXPECT_EQ(x(readFrame(0, 0, 2)), dataReply({0x00, 0x00}));
}

TEST_F(Protocol, RandomStreamsNeverWedgeTheMonitor) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 50; ++round) {
        Bytes noise(rng() % 400);
        for (auto &b : noise) b = static_cast<uint8_t>(rng());
        board.send(std::span<const uint8_t>(noise));
        board.elapse(rng() % 3 == 0 ? 200 : 2'000);
        // Let whatever it started run a little, end a partial frame with a gap, stop a
        // program the noise may have started, then expect an exact answer.
        board.elapse(60'000);
        board.send({0x1B});
        board.take();
        ASSERT_FALSE(board.monitor().running());
        ASSERT_EQ(x(kLongWaitFrame), ack()) << "round " << round;
    }
}

} // namespace
