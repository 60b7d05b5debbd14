#include <gtest/gtest.h>

#include <vector>

#include "link/frames.h"

namespace t51 {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const frame::Request &r) { return Bytes(r.bytes.begin(), r.bytes.begin() + r.size); }

TEST(Frames, EveryRequestHasItsExactBytes) {
    const uint8_t data[] = {0xAA, 0x55};
    struct Case {
        const char *what;
        frame::Request request;
        Bytes expected;
    } cases[] = {
        {"register read", frame::readRegisterBlock(), {0x08, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0xF6}},
        {"step", frame::step(), {0x0C, 0xF4}},
        {"long wait", frame::longWait(), {0x12, 0, 0, 0, 0, 0xEE}},
        {"start flag 1", frame::startFlag(true), {0x10, 0x01, 0xEF}},
        {"start flag 0", frame::startFlag(false), {0x10, 0x00, 0xF0}},
        {"zero-length control write", frame::writeMemory(MonitorSpace::Control, 0, {}), {0x02, 0, 0, 0, 0, 0xFE}},
        {"write two bytes of external data", frame::writeMemory(MonitorSpace::ExternalRam, 0x1234, data),
         {0x02, 0x02, 0x12, 0x34, 0x02, 0xAA, 0x55, static_cast<uint8_t>(-(0x02 + 0x02 + 0x12 + 0x34 + 0x02 + 0xAA + 0x55))}},
        {"read 64 code bytes, class tag not sent", frame::readMemory(MonitorSpace::Code, 0xFF000100, 64),
         {0x04, 0x05, 0x01, 0x00, 0x40, static_cast<uint8_t>(-(0x04 + 0x05 + 0x01 + 0x40))}},
        {"load slot 2", frame::setBreakpointSlot(0xFF001234, 2, frame::BreakpointMode::Load),
         {0x06, 0x00, 0x02, 0x00, 0x12, 0x34, static_cast<uint8_t>(-(0x06 + 0x02 + 0x12 + 0x34))}},
        {"clear slot 9", frame::setBreakpointSlot(0x0000ABCD, 9, frame::BreakpointMode::Clear),
         {0x06, 0x03, 0x09, 0x00, 0xAB, 0xCD, static_cast<uint8_t>(-(0x06 + 0x03 + 0x09 + 0xAB + 0xCD))}},
        {"run without stop address", frame::run(0xFF000100, frame::kNoStopAddress),
         {0x08, 0x00, 0x01, 0x05, 0x01, 0x00, 0x00, 0xFF, 0xFF, static_cast<uint8_t>(-(0x08 + 0x01 + 0x05 + 0x01 + 0xFF + 0xFF))}},
        {"run to 0x1234 whatever its class", frame::run(0xFF000000, 0xAB001234),
         {0x08, 0x00, 0x01, 0x05, 0x00, 0x00, 0x05, 0x12, 0x34, static_cast<uint8_t>(-(0x08 + 0x01 + 0x05 + 0x05 + 0x12 + 0x34))}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(bytesOf(c.request), c.expected) << c.what;
        EXPECT_EQ(frame::checksum(c.request.view()), 0) << c.what << ": a whole frame sums to 0";
    }
}

TEST(Frames, WriteCarriesAtMost128DataBytes) {
    Bytes data(200, 0x11);
    const frame::Request r = frame::writeMemory(MonitorSpace::Code, 0, data);
    EXPECT_EQ(r.size, 128u + 6u);
    EXPECT_EQ(r.bytes[4], 128);
}

TEST(Frames, AcknowledgementChecks) {
    struct Case {
        Bytes reply;
        frame::ReplyError expected;
    } cases[] = {
        {{0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}, frame::ReplyError::None},
        {{0x06, 0x00, 0x12, 0x34, 0x56, 0x78, 0x04}, frame::ReplyError::None}, // bytes 2..5 are free
        {{0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0x04}, frame::ReplyError::BadStatus},
        {{0x15, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04}, frame::ReplyError::BadMarker},
        {{0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}, frame::ReplyError::BadMarker},
        {{0x06, 0x00, 0x00, 0x00, 0x00, 0x00}, frame::ReplyError::Short},
    };
    for (const auto &c : cases) EXPECT_EQ(frame::checkAck(c.reply), c.expected);
}

TEST(Frames, DataReplyChecks) {
    const Bytes good{0x02, 0x10, 0x20, static_cast<uint8_t>(-(0x02 + 0x10 + 0x20))};
    EXPECT_EQ(frame::checkDataReply(good, 2), frame::ReplyError::None);
    Bytes offByOne = good;
    ++offByOne.back();
    EXPECT_EQ(frame::checkDataReply(offByOne, 2), frame::ReplyError::BadChecksum);
    EXPECT_EQ(frame::checkDataReply(Bytes{0x06, 0x00, 0x00, 0x00}, 2), frame::ReplyError::BadMarker);
    EXPECT_EQ(frame::checkDataReply(Bytes{0x02, 0x10, 0x20}, 2), frame::ReplyError::Short);
}

TEST(Frames, StepAcknowledgementCarriesTheProgramCounter) {
    const Bytes ack{0x06, 0x00, 0x01, 0x23, 0x00, 0x00, 0x04};
    EXPECT_EQ(frame::stepPc(ack), 0x0123);
}

} // namespace
} // namespace t51
