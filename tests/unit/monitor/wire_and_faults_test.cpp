// The wire model (baud pacing, adapter latency) and fault injection, on the virtual clock.
#include "board_test_support.h"

#include "sim/monitor/fault_injector.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace simtest;

sim::EngineOptions withFaults(const std::string &list, unsigned rate = 100, uint32_t seed = 5) {
    sim::EngineOptions options;
    options.faults.seed = seed;
    options.faults.ratePercent = rate;
    EXPECT_EQ(sim::parseFaultList(list, options.faults), "");
    return options;
}

TEST(Wire, BaudPacingDelaysTheRequestAndTheReply) {
    sim::EngineOptions options;
    options.baud = 9600; // 1041 us per byte
    sim::InProcessBoard board(options);
    board.send({0x11});
    board.elapse(2'000);
    EXPECT_TRUE(board.take().empty()) << "one byte in and one out take two byte times";
    board.elapse(200);
    EXPECT_EQ(board.take(), Bytes{0x00});

    // A 23-byte register block needs 10 byte times for the request and 23 for the reply.
    board.send(std::span<const uint8_t>(kRegisterBlockFrame));
    board.elapse(33 * 1'041 - 100);
    const size_t early = board.take().size();
    EXPECT_EQ(early, 22u);
    board.elapse(200);
    EXPECT_EQ(board.take().size(), 1u);
}

TEST(Wire, LatencyTimerHoldsAReplyAndHandsItOnWhole) {
    sim::EngineOptions options;
    options.latencyMs = 16;
    sim::InProcessBoard board(options);
    board.send(std::span<const uint8_t>(kRegisterBlockFrame));
    board.elapse(15'000);
    EXPECT_TRUE(board.take().empty());
    board.elapse(2'000);
    EXPECT_EQ(board.take().size(), 23u);
}

TEST(Wire, FullAdapterBufferDoesNotWaitForTheTimer) {
    sim::EngineOptions options;
    options.latencyMs = 16;
    sim::InProcessBoard board(options);
    board.send(std::span<const uint8_t>(readFrame(2, 0, 100))); // 102-byte reply
    board.elapse(1'000);
    EXPECT_EQ(board.take().size(), 62u);
    board.elapse(16'000);
    EXPECT_EQ(board.take().size(), 40u);
}

TEST(Faults, ListParsing) {
    sim::FaultConfig config;
    EXPECT_EQ(sim::parseFaultList("drop,corrupt,delay,silent=20,status,garbage,late,truncate", config), "");
    EXPECT_EQ(config.kinds.size(), 7u);
    EXPECT_EQ(config.silentAfter, 20u);
    for (const char *bad : {"bogus", "silent", "silent=", "silent=x", "drop=3", "silent=99999999999"}) {
        sim::FaultConfig c;
        EXPECT_NE(sim::parseFaultList(bad, c), "") << bad;
    }
}

TEST(Faults, EachKindSpoilsTheReplyItsOwnWay) {
    {
        sim::InProcessBoard board(withFaults("drop"));
        EXPECT_TRUE(transact(board, kRegisterBlockFrame, 5'000'000).empty());
    }
    {
        sim::InProcessBoard board(withFaults("status"));
        EXPECT_EQ(transact(board, kRegisterBlockFrame), ack(0x7F));
    }
    sim::InProcessBoard clean;
    const Bytes expected = transact(clean, kRegisterBlockFrame);
    ASSERT_EQ(expected.size(), 23u);
    {
        sim::InProcessBoard board(withFaults("truncate"));
        const Bytes got = transact(board, kRegisterBlockFrame, 5'000'000);
        ASSERT_FALSE(got.empty());
        ASSERT_LT(got.size(), expected.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
    }
    {
        sim::InProcessBoard board(withFaults("corrupt"));
        const Bytes got = transact(board, kRegisterBlockFrame);
        ASSERT_EQ(got.size(), expected.size());
        size_t differing = 0;
        for (size_t i = 0; i < got.size(); ++i) differing += got[i] != expected[i];
        EXPECT_EQ(differing, 1u);
    }
    {
        sim::InProcessBoard board(withFaults("garbage"));
        const Bytes got = transact(board, kRegisterBlockFrame);
        ASSERT_GT(got.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), got.end() - static_cast<long>(expected.size())));
    }
}

TEST(Faults, DelayStaysInsideTheReadWindowAndLateFallsOutside) {
    // The driver waits 10 read calls of up to 10 ms per missing byte: 700 ms for an ack.
    {
        sim::InProcessBoard board(withFaults("delay"));
        board.send(std::span<const uint8_t>(kStartFlagFrame));
        board.elapse(175'000);
        EXPECT_EQ(board.take(), ack());
    }
    {
        sim::InProcessBoard board(withFaults("late"));
        board.send(std::span<const uint8_t>(kStartFlagFrame));
        board.elapse(700'000);
        EXPECT_TRUE(board.take().empty());
        board.elapse(100'000);
        EXPECT_EQ(board.take(), ack());
    }
    {
        // A first sync answer counts only within about 100 ms.
        sim::InProcessBoard board(withFaults("late"));
        board.send({0x11});
        board.elapse(100'000);
        EXPECT_TRUE(board.take().empty());
        board.elapse(100'000);
        EXPECT_EQ(board.take(), Bytes{0x00});
    }
}

TEST(Faults, SilentAfterNReplies) {
    sim::InProcessBoard board(withFaults("silent=3", 0));
    EXPECT_EQ(transact(board, {0x11}), Bytes{0x00});
    EXPECT_EQ(transact(board, {0x11}), Bytes{0xFF});
    EXPECT_EQ(transact(board, kStartFlagFrame), ack());
    EXPECT_TRUE(transact(board, kStartFlagFrame).empty());
    EXPECT_TRUE(transact(board, {0x11}).empty());
}

enum class Hook { None, PassesEveryReply };

TEST(Faults, SameSeedSameFaults) {
    auto transcript = [](uint32_t seed, Hook hook = Hook::None) {
        sim::EngineOptions options = withFaults("drop,corrupt,garbage,truncate,status", 50, seed);
        if (hook == Hook::PassesEveryReply)
            options.replyFault = [](const sim::ParsedRequest &, const sim::MonitorReply &) { return std::optional<sim::FaultOutcome>(); };
        sim::InProcessBoard board(options);
        Bytes all;
        for (int i = 0; i < 40; ++i) {
            const Bytes got = transact(board, i % 2 ? kRegisterBlockFrame : Bytes{0x11}, 1'000'000);
            all.insert(all.end(), got.begin(), got.end());
            all.push_back(0xAA); // separator
        }
        return all;
    };
    EXPECT_EQ(transcript(11), transcript(11));
    EXPECT_NE(transcript(11), transcript(12));
    EXPECT_EQ(transcript(11, Hook::PassesEveryReply), transcript(11)) << "a hook that picks nothing changes nothing";
}

// The reply fault hook sees the request each reply answers and spoils exactly the replies it
// picks; the others go out as the monitor made them.
TEST(FaultHook, SpoilsOnlyTheReplyItPicks) {
    std::vector<Bytes> seen;
    sim::EngineOptions options;
    options.replyFault = [&seen](const sim::ParsedRequest &request, const sim::MonitorReply &reply) -> std::optional<sim::FaultOutcome> {
        seen.push_back(request.bytes);
        if (request.bytes.size() > 1 && request.bytes[0] == 0x04 && request.bytes[1] == 2) return sim::injectFault(reply, sim::FaultKind::Status, 1);
        return std::nullopt;
    };
    sim::InProcessBoard board(options);
    // Another watcher of the requests (a test's own) leaves the hook its view of them.
    board.monitor().onRequest = [](const sim::ParsedRequest &, uint64_t) {};
    board.cpu().setExternal(0x0010, 0x5A);
    board.cpu().setIndirect(0x10, 0xA5);

    const Bytes readDirect = readFrame(4, 0x10, 1), readExternal = readFrame(2, 0x10, 1);
    EXPECT_EQ(transact(board, readDirect), dataReply({0xA5}));
    EXPECT_EQ(transact(board, readExternal), ack(0x7F));
    EXPECT_EQ(transact(board, {0x11}), Bytes{0x00});
    EXPECT_EQ(seen, (std::vector<Bytes>{readDirect, readExternal, {0x11}}));
}

// A reply held until released stays off the line however long the board waits, goes out
// whole when the test releases it, and the board answers in order meanwhile.
TEST(FaultHook, HeldReplyGoesOutOnlyWhenReleased) {
    bool holdNext = true;
    sim::EngineOptions options;
    options.replyFault = [&holdNext](const sim::ParsedRequest &, const sim::MonitorReply &reply) -> std::optional<sim::FaultOutcome> {
        if (!holdNext) return std::nullopt;
        holdNext = false;
        sim::FaultOutcome held;
        held.chunks.push_back({reply.bytes, sim::ReplyChunk::kUntilReleased});
        return held;
    };
    sim::InProcessBoard board(options);
    board.cpu().setIndirect(0x20, 0x3C);
    const Bytes read = readFrame(4, 0x20, 1);

    EXPECT_EQ(transact(board, read, 3'600'000'000), Bytes{}) << "an hour of board time does not release it";
    EXPECT_TRUE(board.engine().holdsReplyBytes());
    EXPECT_EQ(transact(board, {0x11}), Bytes{0x00}) << "later requests are answered meanwhile";
    board.engine().releaseHeld();
    board.elapse(1'000);
    EXPECT_EQ(board.take(), dataReply({0x3C}));
    EXPECT_FALSE(board.engine().holdsReplyBytes());
}

// A pulled line: the half of the reply already on its way reaches the host, then the line is
// gone with whatever was still coming in; the board itself carries on.
TEST(FaultHook, PulledLineEndsAfterTheBytesOnTheirWay) {
    sim::EngineOptions options;
    options.baud = 9600; // 1041 us a byte
    options.replyFault = [](const sim::ParsedRequest &request, const sim::MonitorReply &reply) -> std::optional<sim::FaultOutcome> {
        if (!request.bytes.empty() && request.bytes[0] == 0x08) return sim::pullLineMidReply(reply);
        return std::nullopt;
    };
    sim::InProcessBoard clean;
    const Bytes block = transact(clean, kRegisterBlockFrame);
    ASSERT_EQ(block.size(), 23u);

    sim::InProcessBoard board(options);
    Bytes burst = kRegisterBlockFrame;
    burst.push_back(0x11); // a sync right behind the request: lost with the line
    board.send(std::span<const uint8_t>(burst));
    board.elapse(10 * 1'041 + 5 * 1'041);
    EXPECT_FALSE(board.engine().takeLinePull()) << "the line went before the half reply was out";
    board.elapse(20'000);
    EXPECT_EQ(board.take(), Bytes(block.begin(), block.begin() + 11));
    EXPECT_TRUE(board.engine().takeLinePull());
    EXPECT_FALSE(board.engine().takeLinePull()) << "one pull, one report";
    EXPECT_FALSE(board.engine().holdsReplyBytes());

    // A new line: the board answers as before, and the lost sync was never seen.
    EXPECT_EQ(transact(board, {0x11}, 5'000), Bytes{0x00});
}

} // namespace
