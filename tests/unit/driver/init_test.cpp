// AG_Init: start, slots, exit and reset as the host sees them.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "driver/requests.h"
#include "target_access/code_cache.h"
#include "tests/support/driver_fixture.h"

namespace t51::test {
namespace {

std::vector<uint32_t> serviceRequests;
std::function<void(uint32_t)> onService;
uintptr_t T51_CALL recordService(uint32_t request, uintptr_t) {
    serviceRequests.push_back(request);
    if (onService) onService(request);
    return 0;
}

class Init : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        serviceRequests.clear();
        onService = nullptr;
    }
    void TearDown() override {
        onService = nullptr;
        DriverTest::TearDown();
    }
    void handOverSlots() {
        initExport(T51_INIT_HOST_WINDOW, reinterpret_cast<uintptr_t>(static_cast<HostWindowRecord *>(&window)));
        initExport(T51_INIT_HOST_MESSAGE, kHostMessage);
        initExport(T51_INIT_HOST_SERVICE, reinterpret_cast<uintptr_t>(&recordService));
    }
    // A monitor that answers sync pairs and acknowledges every frame.
    void answerLikeAMonitor() {
        port->responder = [n = 0](std::span<const uint8_t> w) mutable -> Bytes {
            if (w.size() == 1 && w[0] == 0x11) return {static_cast<uint8_t>(n++ % 2 ? 0xFF : 0x00)};
            return ack();
        };
    }
};

TEST_F(Init, ConnectedBeforeAnyStartAndEveryCodeReturnsZero) {
    EXPECT_EQ(driverState().connected.load(), 1);
    for (uint32_t code : {0x030Bu, 0x030Cu, 0x030Du, 0x0310u, 0x0999u, 0xFFFF0000u})
        EXPECT_EQ(initExport(code, 0), 0u) << std::hex << code;
}

TEST_F(Init, OnlyTheLow16BitsOfTheCodeCount) {
    uint32_t pc = 0;
    EXPECT_EQ(initExport(0xABCD0000u | T51_INIT_PC_SLOT, reinterpret_cast<uintptr_t>(&pc)), 0u);
    EXPECT_EQ(driverState().hostPcSlot, &pc);
}

TEST_F(Init, StartWithoutAPortStaysActiveAndAnnouncesTheRegisterView) {
    handOverSlots();
    portPresent = false;
    EXPECT_EQ(initExport(T51_INIT_START, 0), 0u);
    EXPECT_EQ(driverState().connected.load(), 1);
    EXPECT_FALSE(driverState().link.isOpen());
    EXPECT_EQ(serviceRequests, std::vector<uint32_t>{T51_SERVICE_REGISTER_VIEW});
    ASSERT_NE(attributeWordFor(driverState(), 0xFF000123), nullptr);
    EXPECT_EQ(*attributeWordFor(driverState(), 0xFF000123), 0x0003);
    EXPECT_EQ(window.count(T51_MSG_LINK_LOST), 0);
}

TEST_F(Init, StartWhoseSyncFailsClosesThePortWithoutTheStartFlag) {
    handOverSlots();
    initExport(T51_INIT_START, 0);
    EXPECT_FALSE(driverState().link.isOpen());
    EXPECT_EQ(port->closes, 1);
    for (const Bytes &w : port->writes()) EXPECT_EQ(w.at(0), 0x11) << "only sync bytes went out";
}

TEST_F(Init, StartWithAMonitorSendsStartFlagThenLongWait) {
    handOverSlots();
    answerLikeAMonitor();
    size_t framesAtAnnounce = 0;
    onService = [this, &framesAtAnnounce](uint32_t request) {
        if (request == T51_SERVICE_REGISTER_VIEW) framesAtAnnounce = port->writes().size();
    };
    initExport(T51_INIT_START, 0);
    ASSERT_TRUE(driverState().link.isOpen());
    const auto writes = port->writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(framesAtAnnounce, 3u) << "the register view comes after the start flag, before the long wait";
    EXPECT_EQ(writes[2], (Bytes{0x10, 0x01, 0xEF}));
    EXPECT_EQ(writes[3], (Bytes{0x12, 0, 0, 0, 0, 0xEE}));
}

TEST_F(Init, ExitPostsOneLinkLossAndEveryLaterCallAnother) {
    handOverSlots();
    uint8_t record[T51_TARGET_RECORD_SIZE] = {};
    driverState().hostTargetRecord = record;
    initExport(T51_INIT_START, 0);
    initExport(T51_INIT_EXIT, 0);
    EXPECT_EQ(driverState().connected.load(), 0);
    EXPECT_EQ(window.count(T51_MSG_LINK_LOST), 1);
    EXPECT_TRUE(window.messages.back().posted);
    EXPECT_EQ(attributeWordFor(driverState(), 0), nullptr);
    initExport(T51_INIT_HOST_WINDOW, reinterpret_cast<uintptr_t>(static_cast<HostWindowRecord *>(&window)));
    EXPECT_EQ(window.count(T51_MSG_LINK_LOST), 2);
    initExport(T51_INIT_START, 0);
    EXPECT_EQ(window.count(T51_MSG_LINK_LOST), 2);
}

TEST_F(Init, ResetWithoutHostWindowSendsNothing) {
    initExport(T51_INIT_HOST_SERVICE, reinterpret_cast<uintptr_t>(&recordService));
    openScriptedPort();
    initExport(T51_INIT_RESET, 0);
    EXPECT_TRUE(port->writes().empty());
    EXPECT_TRUE(serviceRequests.empty());
}

TEST_F(Init, ResetSetsTheProgramCounterToZeroAndAsksForTheCommand) {
    handOverSlots();
    openScriptedPort();
    port->responder = [](std::span<const uint8_t>) { return ack(); };
    driverState().registersValid = 1;
    initExport(T51_INIT_RESET, 0);
    EXPECT_EQ(port->writes().at(0), (Bytes{0x02, 0x00, 0x00, 0x00, 0x00, 0xFE}));
    EXPECT_EQ(serviceRequests, std::vector<uint32_t>{T51_SERVICE_COMMAND});
    EXPECT_EQ(driverState().registersValid.load(), 1) << "the register record is left alone";
}

TEST_F(Init, SerialBlockGoesToTheHostWhileConnected) {
    handOverSlots();
    T51SerialBlock seen{};
    struct Catch : HostWindowRecord {
        T51SerialBlock *seen;
        uintptr_t lastW = 0;
    } win;
    win.seen = &seen;
    win.send = [](HostWindowRecord *self, unsigned, uintptr_t w, intptr_t l) -> intptr_t {
        auto *c = static_cast<Catch *>(self);
        c->lastW = w;
        *c->seen = *reinterpret_cast<T51SerialBlock *>(l);
        return 0;
    };
    win.post = nullptr;
    driverState().hostWindow = &win;
    const struct {
        uint32_t code;
        uintptr_t wParam;
    } codes[] = {{1, T51_MSG_SERIAL_OUT}, {0x50002, T51_MSG_SERIAL_IN}};
    for (const auto &c : codes) {
        seen = {};
        EXPECT_EQ(serialExport(c.code, 11, 22, 33), 0u);
        EXPECT_EQ(win.lastW, c.wParam) << c.code;
        EXPECT_EQ(seen.word[0], 11u);
        EXPECT_EQ(seen.word[1], 22u);
        EXPECT_EQ(seen.word[4], 33u);
    }
    win.lastW = 0;
    serialExport(3, 1, 2, 3);
    EXPECT_EQ(win.lastW, 0u);
    driverState().connected = 0;
    serialExport(1, 1, 2, 3);
    EXPECT_EQ(win.lastW, 0u);
}

} // namespace
} // namespace t51::test

namespace t51::test {
namespace {

// The result codes stay the host's; the reason behind the last failure is there for a host
// that wants to tell its user more.
TEST_F(Init, TheLastLinkFailureIsToldInWords) {
    handOverSlots();
    answerLikeAMonitor();
    initExport(T51_INIT_START, 0);
    EXPECT_EQ(t51LinkFailure(), nullptr) << "nothing has failed since the start";

    port->responder = [](std::span<const uint8_t>) { return ack(0x05); }; // an acknowledgement for data
    uint8_t byte = 0;
    T51AccessAddress at{T51_ADDRESS(T51_CLASS_DIRECT_DATA, 0x30), 0};
    EXPECT_EQ(AG_MemAcc(T51_MEM_READ, &byte, &at, 1), uint32_t{T51_READ_FAILED});
    ASSERT_NE(t51LinkFailure(), nullptr);
    EXPECT_STREQ(t51LinkFailure(), "the monitor's reply was garbled");

    const uint8_t value = 0x55;
    EXPECT_EQ(AG_MemAcc(T51_MEM_WRITE, const_cast<uint8_t *>(&value), &at, 1), uint32_t{T51_WRITE_FAILED});
    EXPECT_STREQ(t51LinkFailure(), "the monitor refused the request");

    port->responder = [](std::span<const uint8_t>) { return Bytes{}; };
    EXPECT_EQ(AG_MemAcc(T51_MEM_READ, &byte, &at, 1), uint32_t{T51_READ_FAILED});
    EXPECT_STREQ(t51LinkFailure(), "the monitor did not answer");
}

} // namespace
} // namespace t51::test
