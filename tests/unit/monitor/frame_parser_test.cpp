#include "sim/monitor/frame_parser.h"
#include "sim/monitor/protocol.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Kind = sim::ParsedRequest::Kind;
using Bytes = std::vector<uint8_t>;

std::vector<sim::ParsedRequest> feedAll(sim::FrameParser &parser, const Bytes &bytes, uint64_t timeUs = 0, uint64_t stepUs = 0) {
    std::vector<sim::ParsedRequest> out;
    for (uint8_t b : bytes) {
        if (auto r = parser.feed(b, timeUs)) out.push_back(*r);
        timeUs += stepUs;
    }
    return out;
}

TEST(FrameParser, CutsEveryRequestAtItsLength) {
    struct Case {
        Bytes bytes;
        Kind kind;
    };
    const Case cases[] = {
        {{0x11}, Kind::Sync},
        {{0x1B}, Kind::Stop},
        {{0x0C, 0xF4}, Kind::Frame},
        {{0x10, 0x01, 0xEF}, Kind::Frame},
        {{0x12, 0x00, 0x00, 0x00, 0x00, 0xEE}, Kind::Frame},
        {{0x04, 0x05, 0x00, 0x10, 0x04, 0xE3}, Kind::Frame},
        {{0x06, 0x00, 0x02, 0x00, 0x12, 0x34, 0xB2}, Kind::Frame},
        {{0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF6}, Kind::Frame},
        {{0x02, 0x00, 0x00, 0x00, 0x00, 0xFE}, Kind::Frame},
        {{0x02, 0x02, 0x00, 0x00, 0x02, 0x11, 0x1B, 0xCE}, Kind::Frame}, // sync and stop bytes as data
        {{0x0C, 0xF5}, Kind::BadChecksum},
    };
    for (const Case &c : cases) {
        sim::FrameParser parser;
        const auto got = feedAll(parser, c.bytes);
        ASSERT_EQ(got.size(), 1u) << "frame starting " << int(c.bytes[0]);
        EXPECT_EQ(got[0].kind, c.kind);
        EXPECT_EQ(got[0].bytes, c.bytes);
        EXPECT_EQ(parser.pending(), 0u);
    }
}

TEST(FrameParser, DropsBytesThatCannotStartARequest) {
    sim::FrameParser parser;
    const auto got = feedAll(parser, {0x00, 0xFF, 0x55, 0x03, 0x0C, 0xF4});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, (Bytes{0x0C, 0xF4}));
    EXPECT_EQ(parser.droppedBytes(), 4u);
}

TEST(FrameParser, DropsAPartialFrameAfterAGap) {
    sim::FrameParser parser(50'000);
    EXPECT_TRUE(feedAll(parser, {0x04, 0x05, 0x00}, 1'000, 100).empty());
    // 60 ms later a new request begins: the stale bytes must not swallow it.
    const auto got = feedAll(parser, {0x0C, 0xF4}, 61'300);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, Kind::Frame);
    EXPECT_EQ(got[0].bytes, (Bytes{0x0C, 0xF4}));
    EXPECT_EQ(parser.droppedBytes(), 3u);
}

TEST(FrameParser, KeepsAFrameWhoseBytesComeWithinTheGap) {
    sim::FrameParser parser(50'000);
    // Bytes 40 ms apart: slow, but never a gap.
    const auto got = feedAll(parser, {0x10, 0x01, 0xEF}, 0, 40'000);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, Kind::Frame);
}

TEST(FrameParser, RandomStreamsStayBounded) {
    std::mt19937 rng(7);
    sim::FrameParser parser;
    uint64_t t = 0;
    size_t maxPending = 0;
    for (int i = 0; i < 200'000; ++i) {
        t += rng() % 3 == 0 ? 70'000 : 10;
        if (auto r = parser.feed(static_cast<uint8_t>(rng()), t)) {
            const int length = sim::requestLength(r->bytes);
            EXPECT_EQ(static_cast<size_t>(length), r->bytes.size());
        }
        maxPending = std::max(maxPending, parser.pending());
    }
    EXPECT_LE(maxPending, 260u); // never more than a 255-byte write minus its last byte
}

} // namespace
