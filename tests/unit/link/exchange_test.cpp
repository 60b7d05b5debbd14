// Framed exchanges over the scripted port: what goes out, how many read calls, what is
// accepted.
#include <gtest/gtest.h>

#include "tests/support/link_fixture.h"

namespace t51::test {
namespace {

class Exchange : public LinkTest {};

TEST_F(Exchange, ClosedPortSendsNothingAndFails) {
    uint8_t buffer[21] = {};
    EXPECT_EQ(link.readMemory(buffer, 0, 1, MonitorSpace::Code).error, LinkError::NoPort);
    EXPECT_FALSE(link.sync(10));
    EXPECT_FALSE(link.sendStopByte());
    EXPECT_FALSE(link.writeMemory(buffer, 0, 1, MonitorSpace::DirectRam));
    EXPECT_FALSE(link.readMemory(buffer, 0, 1, MonitorSpace::DirectRam));
    EXPECT_FALSE(link.setBreakpointSlot(0, 0, BreakpointMode::Load));
    EXPECT_FALSE(link.readRegisterBlock(buffer));
    EXPECT_FALSE(link.run(0xFF000000, frame::kNoStopAddress));
    EXPECT_FALSE(link.step().result);
    EXPECT_FALSE(link.sendStartFlag(true));
    EXPECT_FALSE(link.sendLongWait());
    EXPECT_EQ(port->opens, 0);
    EXPECT_TRUE(port->writes().empty());
}

TEST_F(Exchange, WriteWithoutItsBytesIsNotSent) {
    openScriptedPort();
    port->responder = [](std::span<const uint8_t>) { return ack(); };
    // In the control space an empty frame would move the target's program counter.
    EXPECT_EQ(link.writeMemory(nullptr, 0x0010, 4, MonitorSpace::Control).error, LinkError::BadRequest);
    EXPECT_EQ(link.writeMemory(nullptr, 0x0010, 128, MonitorSpace::ExternalRam).error, LinkError::BadRequest);
    EXPECT_TRUE(port->writes().empty());
    EXPECT_TRUE(link.writeMemory(nullptr, 0x0010, 0, MonitorSpace::Control)) << "setting the PC carries no data";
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
    ASSERT_TRUE(link.readMemory(buffer, 0x01000040, 3, MonitorSpace::ExternalRam));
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
    EXPECT_TRUE(link.readMemory(buffer, 0, 4, MonitorSpace::DirectRam));
    EXPECT_EQ(port->readCalls(), 5);
}

TEST_F(Exchange, RejectedRepliesLeaveTheBufferAloneAndSayWhy) {
    openScriptedPort();
    Bytes badChecksum = dataReply({7, 7});
    ++badChecksum.back();
    Bytes shortByOne = dataReply({7, 7});
    shortByOne.pop_back();
    Bytes badMarker = dataReply({7, 7});
    badMarker[0] = 0x03;
    const struct {
        Bytes reply;
        LinkError why;
    } cases[] = {
        {badChecksum, LinkError::BadChecksum},
        {shortByOne, LinkError::ShortReply},
        {badMarker, LinkError::BadFrame},
        {{}, LinkError::Silence},
        // Whatever a monitor means by its own status codes (sim51 says 0x05 for "busy"), an
        // acknowledgement where data was asked for is a wrong marker.
        {ack(0x05), LinkError::BadFrame},
        {ack(), LinkError::BadFrame},
    };
    for (const auto &c : cases) {
        port->responder = [reply = c.reply](std::span<const uint8_t>) { return reply; };
        uint8_t buffer[2] = {0x55, 0x55};
        EXPECT_EQ(link.readMemory(buffer, 0, 2, MonitorSpace::DirectRam).error, c.why);
        EXPECT_EQ(buffer[0], 0x55);
        EXPECT_EQ(buffer[1], 0x55);
        EXPECT_EQ(link.lastFailure().error, c.why);
    }
}

TEST_F(Exchange, AcknowledgementStatusDecides) {
    openScriptedPort();
    port->responder = [](std::span<const uint8_t>) { return ack(1); };
    EXPECT_EQ(link.sendStartFlag(true), LinkResult::failed(LinkError::BadStatus, 1));
    // The link knows only the protocol's statuses: every non-zero one is a refusal.
    for (const uint8_t status : {0x02, 0x05, 0x7F, 0xFF}) {
        port->responder = [status](std::span<const uint8_t>) { return ack(status); };
        EXPECT_EQ(link.sendStartFlag(true), LinkResult::failed(LinkError::BadStatus, status)) << int(status);
    }
    port->responder = [](std::span<const uint8_t>) { return ack(0, 0x12, 0x34); };
    EXPECT_TRUE(link.sendStartFlag(true));
}

TEST_F(Exchange, SilenceCostsExactlyTheAttemptCounts) {
    openScriptedPort();
    uint8_t buffer[21];
    struct Case {
        const char *what;
        LinkResult (*call)(MonitorLink &, uint8_t *);
        int readCalls;
    } cases[] = {
        {"read memory", [](MonitorLink &l, uint8_t *b) { return l.readMemory(b, 0, 16, MonitorSpace::Code); }, 10},
        {"register block", [](MonitorLink &l, uint8_t *b) { return l.readRegisterBlock(b); }, 10},
        {"step", [](MonitorLink &l, uint8_t *) { return l.step().result; }, 10},
        {"long wait", [](MonitorLink &l, uint8_t *) { return l.sendLongWait(); }, 500},
    };
    for (const auto &c : cases) {
        port->resetReadCalls();
        EXPECT_EQ(c.call(link, buffer).error, LinkError::Silence) << c.what;
        EXPECT_EQ(port->readCalls(), c.readCalls) << c.what;
    }
}

TEST_F(Exchange, StepReturnsTheNewProgramCounter) {
    openScriptedPort();
    port->responder = [](std::span<const uint8_t>) { return ack(0, 0x01, 0x23); };
    const StepResult step = link.step();
    ASSERT_TRUE(step.result);
    EXPECT_EQ(step.pc, 0xFF000123u);
    EXPECT_EQ(port->writes().at(0), (Bytes{0x0C, 0xF4}));
}

TEST_F(Exchange, RunStartsWhereItIsTold) {
    openScriptedPort();
    port->responder = [](std::span<const uint8_t>) { return ack(); };
    ASSERT_TRUE(link.run(0xFF000234, 0xFF001234));
    const Bytes sent = port->writes().at(0);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 9), (Bytes{0x08, 0x00, 0x01, 0x05, 0x02, 0x34, 0x05, 0x12, 0x34}));
}

// A reply that arrives after its exchange gave up must not be taken as the answer to the
// next request of the same length: the receive queue is emptied before each request.
TEST_F(Exchange, LateReplyIsNotTakenForTheNextAnswer) {
    openScriptedPort();
    uint8_t buffer[2] = {};
    ASSERT_FALSE(link.readMemory(buffer, 0x10, 2, MonitorSpace::DirectRam)); // silent monitor
    port->queue(dataReply({0xBA, 0xD0}));                               // its late answer
    port->responder = [](std::span<const uint8_t>) { return dataReply({0x12, 0x34}); };
    ASSERT_TRUE(link.readMemory(buffer, 0x20, 2, MonitorSpace::DirectRam));
    EXPECT_EQ(buffer[0], 0x12);
    EXPECT_EQ(buffer[1], 0x34);
}

TEST_F(Exchange, StopByteIsOneByteWithNoRead) {
    openScriptedPort();
    EXPECT_TRUE(link.sendStopByte());
    EXPECT_EQ(port->writes().at(0), Bytes{0x1B});
    EXPECT_EQ(port->readCalls(), 0);
}

} // namespace
} // namespace t51::test
