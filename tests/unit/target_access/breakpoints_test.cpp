// Breakpoint marks, the eleventh breakpoint, slot loading and the decision at a stop.
#include <gtest/gtest.h>

#include <functional>

#include "target_access/breakpoints.h"
#include "target_access/code_cache.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/host_side.h"

namespace t51::test {
namespace {

constexpr uint32_t code(uint32_t offset) { return 0xFF000000u | offset; }

class BreakpointsTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        resetCodeCache(driverState());
        bps.handToDriver();
        services.install();
    }
    uint16_t &word(uint32_t address) { return *attributeWordFor(driverState(), address); }
    uint32_t bpInfo(uint32_t request, uint32_t address) { return bpInfoExport(request, &address); }

    HostBreakpoints bps;
    HostServiceLog services;
};

TEST_F(BreakpointsTest, MarksFollowTheRequests) {
    const uint32_t a = code(0x1234);
    EXPECT_EQ(bpInfo(1, a), 0u) << "a freshly reset word carries no mark";
    EXPECT_EQ(bpInfo(11, a), 0u);
    EXPECT_EQ(word(a), kAttrReset | kAttrBreakEnabled);
    EXPECT_EQ(bpInfo(0x10001, a), 0x08u) << "only the low 16 bits of the code count";
    EXPECT_EQ(bpInfo(9, a), 0u);
    EXPECT_EQ(bpInfo(7, a), 0x40u);
    EXPECT_EQ(word(a), kAttrReset | kAttrBreakDisabled);
    EXPECT_EQ(bpInfo(9, a), 0u);
    EXPECT_EQ(word(a), kAttrReset | kAttrBreakDisabled) << "disable without the enabled mark changes nothing";
    EXPECT_EQ(bpInfo(8, a), 0u);
    EXPECT_EQ(word(a), kAttrReset | kAttrBreakEnabled);
    word(a) |= kAttrCached | kAttrBreakQuery;
    EXPECT_EQ(bpInfo(1, a), 0x18u) << "the query returns bits 0x08, 0x10 and 0x40 as they stand";
    EXPECT_EQ(bpInfo(10, a), 0u);
    EXPECT_EQ(word(a), kAttrReset | kAttrCached | kAttrBreakQuery) << "remove leaves the other bits";
    EXPECT_EQ(driverState().activeBreakpoints, 0u);
    EXPECT_EQ(bpInfo(8, code(0x10)), 0u);
    EXPECT_EQ(word(code(0x10)), kAttrReset) << "enable without the disabled mark changes nothing";
    EXPECT_EQ(bpInfo(10, code(0x20)), 0u);
    EXPECT_EQ(driverState().activeBreakpoints, 0xFFFFFFFFu) << "remove counts down even without a mark";
}

TEST_F(BreakpointsTest, DisableAllAndRemoveAllCountRecords) {
    bps.add(code(0x100));
    bps.add(code(0x200), false);
    bps.add(code(0x300));
    for (uint32_t a : bps.addresses()) bpInfo(11, a);
    bpInfo(9, code(0x200));
    EXPECT_EQ(bpInfoExport(5, nullptr), 2u) << "codes 5 and 6 never read the address pointer";
    EXPECT_EQ(word(code(0x100)) & 0x48, kAttrBreakDisabled);
    EXPECT_EQ(word(code(0x300)) & 0x48, kAttrBreakDisabled);
    EXPECT_EQ(bpInfoExport(6, nullptr), 3u);
    EXPECT_EQ(driverState().activeBreakpoints, 0u);
    for (uint32_t a : bps.addresses()) EXPECT_EQ(word(a), kAttrReset);
}

TEST_F(BreakpointsTest, EleventhBreakpointIsRefusedAndTakenOutOfTheList) {
    for (uint32_t i = 0; i < 12; ++i) bps.add(code(0x100 + i));
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(bpInfo(11, code(0x100 + i)), 0u);
    EXPECT_EQ(driverState().activeBreakpoints, 10u);

    T51BreakpointRecord &before = bps.records[9], &refused = bps.records[10], &after = bps.records[11];
    refused.flags |= 0x20001; // bits the driver must keep
    EXPECT_EQ(bpInfo(11, code(0x10A)), 0u);
    EXPECT_EQ(word(code(0x10A)) & 0x48, 0);
    EXPECT_EQ(refused.flags, 0x20001u) << "only the enabled bit is cleared";
    EXPECT_EQ(before.next, &after);
    EXPECT_EQ(after.backLink, &before.next);
    EXPECT_EQ(refused.next, &after) << "the refused record keeps its own links";
    EXPECT_EQ(refused.backLink, &before.next);
    EXPECT_EQ(bps.addresses().size(), 11u);
    EXPECT_EQ(driverState().activeBreakpoints, 10u);

    // An address that no record holds only loses its marks.
    word(code(0x500)) |= kAttrBreakEnabled;
    EXPECT_EQ(bpInfo(11, code(0x500)), 0u);
    EXPECT_EQ(word(code(0x500)), kAttrReset);
    EXPECT_EQ(bps.addresses().size(), 11u);
}

TEST_F(BreakpointsTest, RefusingTheFirstAndTheLastRecord) {
    driverState().activeBreakpoints = 10;
    bps.add(code(1));
    bps.add(code(2));
    bps.add(code(3));
    bpInfo(11, code(1));
    EXPECT_EQ(bps.head, &bps.records[1]) << "the first record's backLink is the head";
    EXPECT_EQ(bps.records[1].backLink, &bps.head);
    bpInfo(11, code(3));
    EXPECT_EQ(bps.records[1].next, nullptr);
    EXPECT_EQ(bps.addresses(), std::vector<uint32_t>{code(2)});
}

TEST_F(BreakpointsTest, BreakFuncSetsMarksFromTheRecord) {
    T51BreakpointRecord &on = bps.add(code(0x40));
    T51BreakpointRecord &off = bps.add(code(0x41), false);
    uint32_t a = code(0x40), b = code(0x41);
    EXPECT_EQ(breakFuncExport(1, 0, &a, &on), &on);
    EXPECT_EQ(breakFuncExport(4, 0, &b, &off), &off);
    EXPECT_EQ(word(a) & 0x48, kAttrBreakEnabled);
    EXPECT_EQ(word(b) & 0x48, kAttrBreakDisabled);
    EXPECT_EQ(breakFuncExport(3, 0, &a, &on), &on);
    EXPECT_EQ(word(a) & 0x48, kAttrBreakEnabled);
    EXPECT_EQ(breakFuncExport(2, 0, &a, &on), &on);
    EXPECT_EQ(word(a) & 0x48, 0);
    EXPECT_EQ(breakFuncExport(5, 0, nullptr, nullptr), nullptr) << "code 5 reads neither pointer";
    EXPECT_EQ(driverState().activeBreakpoints, 0u);
}

TEST_F(BreakpointsTest, WithoutCacheOrConnection) {
    driverState().codeCache.release();
    T51BreakpointRecord &r = bps.add(code(0x40));
    uint32_t a = code(0x40);
    driverState().activeBreakpoints = 4;
    EXPECT_EQ(bpInfo(1, a), 0x80000000u);
    EXPECT_EQ(bpInfo(11, a), 0x80000000u);
    EXPECT_EQ(driverState().activeBreakpoints, 4u);
    EXPECT_EQ(breakFuncExport(1, 0, &a, &r), nullptr);
    EXPECT_EQ(breakFuncExport(5, 0, nullptr, &r), &r);
    EXPECT_EQ(bpInfoExport(5, nullptr), 1u) << "codes 5 and 6 still walk and count";
    EXPECT_EQ(bpInfoExport(6, nullptr), 1u);
    EXPECT_EQ(driverState().activeBreakpoints, 0u);

    driverState().connected = 0;
    EXPECT_EQ(bpInfo(1, a), 0u);
    EXPECT_EQ(breakFuncExport(5, 0, nullptr, &r), nullptr);
    EXPECT_TRUE(window.messages.empty()) << "refused before checkLink";
}

// A request that finds no attribute word (no cache, or no address or record from the
// host) leaves before the export's link check; every other request reaches it. (The check
// only acts once an exit on another thread has cleared connected, so this is where the
// difference shows without a race.)
TEST_F(BreakpointsTest, RequestsWithoutAWordLeaveBeforeTheLinkCheck) {
    T51BreakpointRecord &r = bps.add(code(0x40));
    uint32_t a = code(0x40);
    const struct {
        const char *what;
        bool cache;
        std::function<bool(DriverState &)> leftEarly;
        bool expected;
    } rows[] = {
        {"BpInfo query", true, [&](DriverState &s) { return answerBreakpointInfo(s, 1, &a).leftEarly; }, false},
        {"BpInfo add", true, [&](DriverState &s) { return answerBreakpointInfo(s, 11, &a).leftEarly; }, false},
        {"BpInfo query, no address", true, [](DriverState &s) { return answerBreakpointInfo(s, 1, nullptr).leftEarly; }, true},
        {"BpInfo query, no cache", false, [&](DriverState &s) { return answerBreakpointInfo(s, 1, &a).leftEarly; }, true},
        {"BpInfo remove all, no cache", false, [](DriverState &s) { return answerBreakpointInfo(s, 6, nullptr).leftEarly; }, false},
        {"BreakFunc set", true, [&](DriverState &s) { return markBreakpoint(s, 1, &a, &r).leftEarly; }, false},
        {"BreakFunc set, no address", true, [&](DriverState &s) { return markBreakpoint(s, 1, nullptr, &r).leftEarly; }, true},
        {"BreakFunc update, no record", true, [&](DriverState &s) { return markBreakpoint(s, 4, &a, nullptr).leftEarly; }, true},
        {"BreakFunc set, no cache", false, [&](DriverState &s) { return markBreakpoint(s, 1, &a, &r).leftEarly; }, true},
        {"BreakFunc code 5, no cache", false, [](DriverState &s) { return markBreakpoint(s, 5, nullptr, nullptr).leftEarly; }, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.cache) resetCodeCache(driverState());
        else driverState().codeCache.release();
        EXPECT_EQ(row.leftEarly(driverState()), row.expected);
    }
}

// Slot loading and the decision at a stop, in a driver state of the test's own.
class BreakpointSlotsTest : public StateTest {
protected:
    void SetUp() override {
        StateTest::SetUp();
        bps.handToDriver(state);
        services.install(state);
    }
    // The slot requests written so far: (mode, slot, address).
    std::vector<std::array<uint32_t, 3>> slotRequests() {
        std::vector<std::array<uint32_t, 3>> out;
        for (const Bytes &w : port->writes())
            if (w.size() == 7 && w[0] == 0x06) out.push_back({w[1], w[2], uint32_t(w[4]) << 8 | w[5]});
        return out;
    }

    HostBreakpoints bps;
    HostServiceLog services;
};

TEST_F(BreakpointSlotsTest, SlotsFollowListPositions) {
    openScriptedPort();
    port->responder = [](std::span<const uint8_t>) { return ack(); };
    bps.add(code(0x1111));
    bps.add(code(0x2222), false);
    bps.add(code(0x3333));
    EXPECT_TRUE(loadBreakpointSlots(state, BreakpointMode::Load));
    EXPECT_TRUE(loadBreakpointSlots(state, BreakpointMode::Clear));
    using R = std::array<uint32_t, 3>;
    EXPECT_EQ(slotRequests(), (std::vector<R>{{0, 0, 0x1111}, {0, 2, 0x3333}, {3, 0, 0x1111}, {3, 2, 0x3333}}));
}

TEST_F(BreakpointSlotsTest, TwelveEnabledRecordsLoadTenSlots) {
    openScriptedPort();
    port->responder = [](std::span<const uint8_t>) { return ack(); };
    for (uint32_t i = 0; i < 12; ++i) bps.add(code(0x100 + i));
    EXPECT_TRUE(loadBreakpointSlots(state, BreakpointMode::Load));
    const auto requests = slotRequests();
    ASSERT_EQ(requests.size(), 10u);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(requests[i][1], i);
}

TEST_F(BreakpointSlotsTest, UnacknowledgedSlotEndsLoading) {
    openScriptedPort();
    port->responder = [](std::span<const uint8_t> w) { return w[2] == 1 ? ack(1) : ack(); };
    for (uint32_t i = 0; i < 4; ++i) bps.add(code(0x100 + i));
    EXPECT_EQ(loadBreakpointSlots(state, BreakpointMode::Load), LinkResult::failed(LinkError::BadStatus, 1));
    EXPECT_EQ(slotRequests().size(), 2u) << "no request for slot 2 or later";
}

TEST_F(BreakpointSlotsTest, DecisionAtAStop) {
    T51BreakpointRecord &counted = bps.add(code(0x100), true, 3);
    T51BreakpointRecord &withCommand = bps.add(code(0x200), true, 1, "print counter\n");
    bps.add(code(0x300), false);
    T51BreakpointRecord &zero = bps.add(code(0x400), true, 0, "never\n");

    const BreakpointHit expectedAt100[] = {BreakpointHit::GoOn, BreakpointHit::GoOn, BreakpointHit::Stop,
                                           BreakpointHit::Stop};
    for (BreakpointHit expected : expectedAt100) EXPECT_EQ(checkBreakpointHit(state, code(0x100)), expected);
    EXPECT_EQ(counted.passCount, 1u);

    for (int hit = 0; hit < 3; ++hit) EXPECT_EQ(checkBreakpointHit(state, code(0x200)), BreakpointHit::GoOn);
    EXPECT_EQ(services.commandsSoFar(), std::vector<std::string>(3, "print counter\n"));
    EXPECT_EQ(withCommand.passCount, 1u);

    EXPECT_EQ(checkBreakpointHit(state, code(0x400)), BreakpointHit::GoOn);
    EXPECT_EQ(checkBreakpointHit(state, code(0x400)), BreakpointHit::GoOn);
    EXPECT_EQ(zero.passCount, 0xFFFFFFFEu) << "a count of 0 wraps away from 1";
    EXPECT_EQ(services.commandsSoFar().size(), 3u);

    EXPECT_EQ(checkBreakpointHit(state, code(0x300)), BreakpointHit::NotABreakpoint) << "disabled";
    EXPECT_EQ(checkBreakpointHit(state, 0x100), BreakpointHit::NotABreakpoint) << "differs only in the class tag";
    EXPECT_TRUE(isEnabledBreakpointAt(state, code(0x100)));
    EXPECT_FALSE(isEnabledBreakpointAt(state, code(0x300)));
}

} // namespace
} // namespace t51::test
