// Framed exchanges over the scripted port: what goes out, how many read calls, what is
// accepted.
#include <gtest/gtest.h>

#include "tests/support/driver_fixture.h"

namespace t51::test {
namespace {

class Exchange : public DriverTest {};

TEST_F(Exchange, ClosedPortSendsNothingAndFails) {
    uint8_t buffer[21] = {};
    EXPECT_EQ(syncMonitor(10), 0);
    EXPECT_EQ(sendStopByte(), 0);
    EXPECT_EQ(writeMemory(buffer, 0, 1, MonitorSpace::DirectRam), 0);
    EXPECT_EQ(readMemory(buffer, 0, 1, MonitorSpace::DirectRam), 0);
    EXPECT_EQ(setBreakpointSlot(0, 0, frame::BreakpointMode::Load), 0);
    EXPECT_EQ(readRegisterBlock(buffer), 0);
    EXPECT_EQ(runTarget(frame::kNoStopAddress), 0);
    EXPECT_EQ(stepTarget(), 0);
    EXPECT_EQ(sendStartFlag(1), 0);
    EXPECT_EQ(sendLongWaitCommand(), 0);
    EXPECT_EQ(port->opens, 0);
    EXPECT_TRUE(port->writes().empty());
}

TEST_F(Exchange, WriteWithoutItsBytesIsNotSent) {
    openScriptedPort();
    port->responder = [](std::span<const uint8_t>) { return ack(); };
    // In the control space an empty frame would move the target's program counter.
    EXPECT_EQ(writeMemory(nullptr, 0x0010, 4, MonitorSpace::Control), 0);
    EXPECT_EQ(writeMemory(nullptr, 0x0010, 128, MonitorSpace::ExternalRam), 0);
    EXPECT_TRUE(port->writes().empty());
    EXPECT_EQ(writeMemory(nullptr, 0x0010, 0, MonitorSpace::Control), 1) << "setting the PC carries no data";
    EXPECT_EQ(port->writes().size(), 1u);
}

TEST_F(Exchange, ReadCopiesTheDataAndLeavesSurplusQueued) {
    openScriptedPort();
    port->responder = [](std::span<const uint8_t>) {
        Bytes r = dataReply({0xDE, 0xAD, 0xBE});
        r.push_back(0x99); // surplus
        return r;
    };
    uint8_t buffer[3] = {};
    ASSERT_EQ(readMemory(buffer, 0x01000040, 3, MonitorSpace::ExternalRam), 1);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0xDE, 0xAD, 0xBE}));
    EXPECT_EQ(port->writes().at(0), (Bytes{0x04, 0x02, 0x00, 0x40, 0x03, static_cast<uint8_t>(-(0x04 + 0x02 + 0x40 + 0x03))}));
    EXPECT_EQ(port->pending(), Bytes{0x99});
}

TEST_F(Exchange, ReplyArrivingInPiecesIsCollected) {
    openScriptedPort();
    const Bytes reply = dataReply({1, 2, 3, 4});
    port->arriveBeforeRead(1, Bytes(reply.begin(), reply.begin() + 2));
    port->arriveBeforeRead(5, Bytes(reply.begin() + 2, reply.end()));
    uint8_t buffer[4] = {};
    EXPECT_EQ(readMemory(buffer, 0, 4, MonitorSpace::DirectRam), 1);
    EXPECT_EQ(port->readCalls(), 5);
}

TEST_F(Exchange, RejectedRepliesLeaveTheBufferAlone) {
    openScriptedPort();
    Bytes badChecksum = dataReply({7, 7});
    ++badChecksum.back();
    Bytes shortByOne = dataReply({7, 7});
    shortByOne.pop_back();
    for (const Bytes &reply : {badChecksum, shortByOne, ack()}) {
        port->responder = [reply](std::span<const uint8_t>) { return reply; };
        uint8_t buffer[2] = {0x55, 0x55};
        EXPECT_EQ(readMemory(buffer, 0, 2, MonitorSpace::DirectRam), 0);
        EXPECT_EQ(buffer[0], 0x55);
        EXPECT_EQ(buffer[1], 0x55);
    }
}

TEST_F(Exchange, AcknowledgementStatusDecides) {
    openScriptedPort();
    port->responder = [](std::span<const uint8_t>) { return ack(1); };
    EXPECT_EQ(sendStartFlag(1), 0);
    port->responder = [](std::span<const uint8_t>) { return ack(0, 0x12, 0x34); };
    EXPECT_EQ(sendStartFlag(1), 1);
}

TEST_F(Exchange, SilenceCostsExactlyTheAttemptCounts) {
    openScriptedPort();
    uint8_t buffer[21];
    struct Case {
        const char *what;
        int (*call)(uint8_t *);
        int readCalls;
    } cases[] = {
        {"read memory", [](uint8_t *b) { return readMemory(b, 0, 16, MonitorSpace::Code); }, 10},
        {"register block", [](uint8_t *b) { return readRegisterBlock(b); }, 10},
        {"step", [](uint8_t *) { return stepTarget(); }, 10},
        {"long wait", [](uint8_t *) { return sendLongWaitCommand(); }, 500},
    };
    for (const auto &c : cases) {
        port->resetReadCalls();
        EXPECT_EQ(c.call(buffer), 0) << c.what;
        EXPECT_EQ(port->readCalls(), c.readCalls) << c.what;
    }
}

TEST_F(Exchange, StepStoresTheNewProgramCounterTwice) {
    openScriptedPort();
    port->responder = [](std::span<const uint8_t>) { return ack(0, 0x01, 0x23); };
    ASSERT_EQ(stepTarget(), 1);
    EXPECT_EQ(driverState().currentPc.load(), 0xFF000123u);
    EXPECT_EQ(driverState().registers.pc, 0xFF000123u);
    EXPECT_EQ(port->writes().at(0), (Bytes{0x0C, 0xF4}));
}

TEST_F(Exchange, RunStartsFromTheCurrentProgramCounter) {
    openScriptedPort();
    port->responder = [](std::span<const uint8_t>) { return ack(); };
    driverState().currentPc = 0xFF000234;
    ASSERT_EQ(runTarget(0xFF001234), 1);
    const Bytes sent = port->writes().at(0);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 9), (Bytes{0x08, 0x00, 0x01, 0x05, 0x02, 0x34, 0x05, 0x12, 0x34}));
}

// A reply that arrives after its exchange gave up must not be taken as the answer to the
// next request of the same length: the receive queue is emptied before each request.
TEST_F(Exchange, LateReplyIsNotTakenForTheNextAnswer) {
    openScriptedPort();
    uint8_t buffer[2] = {};
    ASSERT_EQ(readMemory(buffer, 0x10, 2, MonitorSpace::DirectRam), 0); // silent monitor
    port->queue(dataReply({0xBA, 0xD0}));                               // its late answer
    port->responder = [](std::span<const uint8_t>) { return dataReply({0x12, 0x34}); };
    ASSERT_EQ(readMemory(buffer, 0x20, 2, MonitorSpace::DirectRam), 1);
    EXPECT_EQ(buffer[0], 0x12);
    EXPECT_EQ(buffer[1], 0x34);
}

TEST_F(Exchange, StopByteIsOneByteWithNoRead) {
    openScriptedPort();
    EXPECT_EQ(sendStopByte(), 1);
    EXPECT_EQ(port->writes().at(0), Bytes{0x1B});
    EXPECT_EQ(port->readCalls(), 0);
}

} // namespace
} // namespace t51::test
