#include <gtest/gtest.h>

#include "tests/support/link_fixture.h"

namespace t51::test {
namespace {

class Sync : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        openScriptedPort();
    }
};

TEST_F(Sync, AnswerPairsDecide) {
    struct Case {
        uint8_t first, second;
        bool expected;
    } cases[] = {{0x00, 0xFF, true}, {0xFF, 0x00, true}, {0x00, 0x00, false},
                     {0xFF, 0xFF, false}, {0x00, 0x41, false}, {0x55, 0xFF, false}};
    for (const auto &c : cases) {
        int answer = 0;
        port->responder = [&answer, c](std::span<const uint8_t> w) {
            EXPECT_EQ(w.size(), 1u);
            return Bytes{answer++ == 0 ? c.first : c.second};
        };
        EXPECT_EQ(static_cast<bool>(link.sync(1)), c.expected) << int(c.first) << "," << int(c.second);
        EXPECT_EQ(port->writes().size(), 2u);
        port->clearWrites();
    }
}

TEST_F(Sync, FirstAnswerOnTheEleventhReadCallIsDiscarded) {
    port->arriveBeforeRead(11, {0x00}); // too late for the first 0x11
    port->arriveBeforeRead(12, {0xFF}); // answers the second try's 0x11
    port->arriveBeforeRead(13, {0x00});
    EXPECT_TRUE(link.sync(2));
    EXPECT_EQ(port->writes().size(), 3u); // two tries and the second 0x11
}

TEST_F(Sync, LateFirstAnswerWithNoTryLeftFails) {
    port->arriveBeforeRead(11, {0x00});
    EXPECT_FALSE(link.sync(1));
    EXPECT_EQ(port->writes().size(), 1u);
    EXPECT_EQ(port->readCalls(), 11); // stops at the call that delivered the byte
}

TEST_F(Sync, SilenceCostsFiftyReadCallsPerTry) {
    EXPECT_FALSE(link.sync(1));
    EXPECT_EQ(port->readCalls(), 50);
    port->resetReadCalls();
    EXPECT_FALSE(link.sync(10));
    EXPECT_EQ(port->readCalls(), 500);
    EXPECT_EQ(port->writes().size(), 11u);
}

TEST_F(Sync, MissingSecondAnswerFailsAfterTenReadCalls) {
    port->arriveBeforeRead(1, {0x00});
    EXPECT_FALSE(link.sync(1));
    EXPECT_EQ(port->readCalls(), 11);
}

// Answers left in the receive queue by an exchange that gave up are not this exchange's:
// a silent monitor must not pass for a stopped one.
TEST_F(Sync, StaleAnswersInTheQueueAreNotTaken) {
    port->queue({0x00, 0xFF});
    EXPECT_FALSE(link.sync(1));
    EXPECT_TRUE(port->pending().empty());

    int answer = 0;
    port->responder = [&answer](std::span<const uint8_t>) { return Bytes{answer++ == 0 ? uint8_t{0xFF} : uint8_t{0x00}}; };
    port->queue({0x00, 0x00});
    EXPECT_TRUE(link.sync(1)) << "a monitor that answers still passes";
}

} // namespace
} // namespace t51::test
