// The register view: tables the host is given, the getter's texts and change marks, and
// what the setter sends.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <string>

#include "driver/requests.h"
#include "target_access/register_file.h"
#include "target_access/register_view.h"
#include "tests/support/board_fixture.h"
#include "tests/support/wait.h"

namespace t51::test {
namespace {

// A fresh copy of a table item with its display fields as at load, so that each test
// starts from the same state whatever ran before.
T51RegisterItem freshItem(const char *name) {
    for (int i = 0; i < 22; ++i) {
        T51RegisterItem item = registerItems()[i];
        if (std::strcmp(item.itemName, name) == 0) {
            item.changedMark = item.refreshMark = 0;
            std::memset(item.valueText, 0, sizeof item.valueText);
            item.previousValue = 0;
            item.word61 = 0;
            return item;
        }
    }
    ADD_FAILURE() << "no item " << name;
    return {};
}

std::string text(const T51RegisterItem &item) { return item.valueText; }

class RegisterView : public BoardStateTest {
protected:
    RegisterRecord &record = state.registers;
    std::vector<uintptr_t> serviceArguments;
    static inline RegisterView *current = nullptr;

    void SetUp() override {
        BoardStateTest::SetUp();
        openBoard();
        current = this;
    }
    static uintptr_t T51_CALL service(uint32_t request, uintptr_t argument) {
        if (request != T51_SERVICE_REGISTER_VIEW) return 0;
        // The record lives only for the call: check it here.
        const auto *view = reinterpret_cast<const T51RegisterView *>(argument);
        EXPECT_EQ(view->groupCount, 2u);
        EXPECT_EQ(view->itemCount, 22u);
        EXPECT_EQ(view->groups, registerGroups());
        EXPECT_EQ(view->items, registerItems());
        EXPECT_EQ(view->getter, &registerViewGetter);
        EXPECT_EQ(view->setter, &registerViewSetter);
        current->serviceArguments.push_back(argument);
        return 0;
    }
};

TEST_F(RegisterView, AnnouncedTablesAsTheHostReadsThem) {
    state.hostService = &RegisterView::service;
    announceRegisterView(state, &registerViewGetter, &registerViewSetter);
    ASSERT_EQ(serviceArguments.size(), 1u);

    EXPECT_STREQ(registerGroups()[0].groupName, "Regs");
    EXPECT_STREQ(registerGroups()[1].groupName, "Sys");
    EXPECT_EQ(registerGroups()[1].zero, 0);
    EXPECT_EQ(registerGroups()[1].one, 1);

    const struct {
        const char *name;
        uint8_t group;
        uint16_t number;
    } expected[] = {{"R0", 0, 0},     {"R1", 0, 1},     {"R2", 0, 2},     {"R3", 0, 3},     {"R4", 0, 4},
                    {"R5", 0, 5},     {"R6", 0, 6},     {"R7", 0, 7},     {"A", 1, 16},     {"B", 1, 17},
                    {"SP", 1, 18},    {"DPTR", 1, 19},  {"PC  $", 1, 20}, {"PSW", 1, 0x100}, {"P", 1, 0x101},
                    {"F1", 1, 0x102}, {"OV", 1, 0x103}, {"RS", 1, 0x104}, {"F0", 1, 0x105}, {"AC", 1, 0x106},
                    {"CY", 1, 0x107}, {"", 1, 0x108}};
    for (int i = 0; i < 22; ++i) {
        const T51RegisterItem &item = registerItems()[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(item.itemMarker, 1);
        EXPECT_EQ(item.group, expected[i].group);
        EXPECT_EQ(uint16_t{item.number}, expected[i].number);
        EXPECT_STREQ(item.itemName, expected[i].name);
        EXPECT_EQ(item.pcMark, i == 12 ? 1 : 0);
        EXPECT_EQ(item.present, i == 21 ? 0 : 1);
    }
}

TEST_F(RegisterView, ChangeMarksRiseAndFallOneRequestLater) {
    T51RegisterItem r0 = freshItem("R0");
    record.r[0] = 0;
    getRegisterItem(state, &r0, 0);
    EXPECT_EQ(text(r0), "0x00");
    EXPECT_EQ(r0.changedMark, 0);
    EXPECT_EQ(r0.refreshMark, 0);

    record.r[0] = 0x5A;
    const struct {
        const char *text;
        uint8_t changed, refresh;
    } sequence[] = {{"0x5A", 1, 1}, {"0x5A", 0, 1}, {"0x5A", 0, 0}, {"0x5A", 0, 0}};
    for (const auto &step : sequence) {
        r0.word61 = 0xFFFFFFFF;
        getRegisterItem(state, &r0, 0);
        EXPECT_EQ(text(r0), step.text);
        EXPECT_EQ(r0.changedMark, step.changed);
        EXPECT_EQ(r0.refreshMark, step.refresh);
        EXPECT_EQ(uint32_t{r0.previousValue}, 0x5Au);
        EXPECT_EQ(uint32_t{r0.word61}, 0u);
    }
    EXPECT_TRUE(written().empty()) << "an item request sends nothing";
}

TEST_F(RegisterView, PswAndItsFlagFields) {
    const struct {
        uint8_t psw;
        const char *name;
        const char *text;
    } cases[] = {{0x98, "PSW", "0x98"}, {0x98, "CY", "1"}, {0x98, "AC", "0"}, {0x98, "F0", "0"},
                 {0x98, "RS", "3"},     {0x98, "OV", "0"}, {0x98, "F1", "0"}, {0x98, "P", "0"},
                 {0x66, "CY", "0"},     {0x66, "AC", "1"}, {0x66, "F0", "1"}, {0x66, "RS", "0"},
                 {0x66, "OV", "1"},     {0x66, "F1", "1"}, {0x66, "P", "0"},  {0x08, "RS", "1"}};
    for (const auto &c : cases) {
        record.psw = c.psw;
        T51RegisterItem item = freshItem(c.name);
        getRegisterItem(state, &item, 0);
        EXPECT_EQ(text(item), c.text) << c.name << " of psw " << int{c.psw};
    }
    record.dph = 0x12;
    record.dpl = 0x34;
    T51RegisterItem dptr = freshItem("DPTR");
    getRegisterItem(state, &dptr, 0);
    EXPECT_EQ(text(dptr), "0x1234");

    record.b = 0xB7;
    record.sp = 0x07;
    const struct {
        const char *name;
        const char *text;
        uint32_t value;
    } others[] = {{"B", "0xB7", 0xB7}, {"SP", "0x07", 0x07}};
    for (const auto &o : others) {
        T51RegisterItem item = freshItem(o.name);
        getRegisterItem(state, &item, 0);
        EXPECT_EQ(text(item), o.text) << o.name;
        EXPECT_EQ(uint32_t{item.previousValue}, o.value) << o.name;
        EXPECT_EQ(item.changedMark, 1) << o.name;
    }

    // The closing item shows nothing: its text is left alone and its value counts as 0.
    T51RegisterItem closing = freshItem("");
    std::strcpy(closing.valueText, "host's");
    closing.previousValue = 9;
    closing.word61 = 0x11;
    getRegisterItem(state, &closing, 0);
    EXPECT_EQ(text(closing), "host's");
    EXPECT_EQ(uint32_t{closing.previousValue}, 0u);
    EXPECT_EQ(uint32_t{closing.word61}, 0u);
    EXPECT_EQ(closing.changedMark, 1);
}

TEST_F(RegisterView, TextIsKeptWhileTheValueStaysEvenIfTheHostClearedNothing) {
    T51RegisterItem acc = freshItem("A");
    record.acc = 0x10;
    getRegisterItem(state, &acc, 0);
    std::strcpy(acc.valueText, "kept");
    getRegisterItem(state, &acc, 0);
    EXPECT_EQ(text(acc), "kept") << "no reformatting of an unchanged value";
    acc.valueText[0] = '\0';
    getRegisterItem(state, &acc, 0);
    EXPECT_EQ(text(acc), "0x10") << "an empty text is always filled";
}

TEST_F(RegisterView, ProgramCounterItemReturnsThePcWhole) {
    T51RegisterItem pcItem = freshItem("PC  $");
    record.pc = 0xFF000ABC;
    pcItem.word61 = 0x11223344;
    EXPECT_EQ(getRegisterItem(state, &pcItem, 0), 0xFF000ABCu);
    EXPECT_EQ(text(pcItem), "0x0ABC");
    EXPECT_EQ(pcItem.changedMark, 0);
    EXPECT_EQ(pcItem.refreshMark, 1);
    EXPECT_EQ(uint32_t{pcItem.word61}, 0x11223344u) << "the pc item leaves word 61 alone";

    EXPECT_EQ(getRegisterItem(state, &pcItem, 0), 0xFF000ABCu);
    EXPECT_EQ(pcItem.refreshMark, 0) << "text not rewritten";
    EXPECT_EQ(pcItem.changedMark, 0);
}

TEST_F(RegisterView, ProbeRefreshAndDisconnectedRequests) {
    T51RegisterItem r1 = freshItem("R1");
    const T51RegisterItem before = r1;
    EXPECT_EQ(getRegisterItem(state, &r1, 0x40000000), 0x40000000u);
    EXPECT_EQ(getRegisterItem(state, &r1, 0x4000ABCD), 0x40000000u);
    EXPECT_EQ(std::memcmp(&r1, &before, sizeof r1), 0);

    uint32_t hostPc = 0;
    state.hostPcSlot = &hostPc;
    board().cpu().setPc(0x0321);
    getRegisterItem(state, &r1, 0x80000000);
    EXPECT_EQ(hostPc, 0xFF000321u);
    EXPECT_EQ(sentOf(0x08).size(), 1u);
    getRegisterItem(state, &r1, 0x80000000);
    EXPECT_EQ(sentOf(0x08).size(), 1u) << "a valid record is not read again";
    EXPECT_EQ(std::memcmp(&r1, &before, sizeof r1), 0);

    state.hostPcSlot = nullptr;
    state.registersValid = 0;
    getRegisterItem(state, &r1, 0x80000000); // without a slot: refreshes, writes nowhere

    state.connected = 0;
    EXPECT_EQ(getRegisterItem(state, &r1, 0), 0u);
    EXPECT_EQ(std::memcmp(&r1, &before, sizeof r1), 0);
}

// A board that stopped answering: the refresh says so, the host still gets a code-class
// program counter, and the items show the last values read, marked as old.
TEST_F(RegisterView, ValuesTheRefreshCouldNotReadAreMarked) {
    T51RegisterItem acc = freshItem("A");
    T51RegisterItem pcItem = freshItem("PC  $");
    board().cpu().setDirect(0xE0, 0x07);
    board().cpu().setPc(0x0040);
    ASSERT_EQ(getRegisterItem(state, &acc, T51_REGVIEW_REFRESH), 0xFF000040u);
    getRegisterItem(state, &acc, 0);
    getRegisterItem(state, &acc, 0);
    ASSERT_EQ(text(acc), "0x07");

    uint32_t hostPc = 0;
    state.hostPcSlot = &hostPc;
    openBoardBehindScript();
    silentFor = [](const SentRequest &) { return true; };
    state.registersValid = 0;
    EXPECT_EQ(getRegisterItem(state, &acc, T51_REGVIEW_REFRESH), uint32_t{T51_READ_FAILED});
    EXPECT_EQ(hostPc, 0xFF000040u) << "the last program counter read, as a code address";

    const struct {
        const char *text;
        uint8_t refresh;
    } silent[] = {{"0x07 (old)", 1}, {"0x07 (old)", 0}};
    for (const auto &step : silent) {
        getRegisterItem(state, &acc, 0);
        EXPECT_EQ(text(acc), step.text);
        EXPECT_EQ(acc.changedMark, 0);
        EXPECT_EQ(acc.refreshMark, step.refresh);
    }
    EXPECT_EQ(getRegisterItem(state, &pcItem, 0), 0xFF000040u);
    EXPECT_EQ(text(pcItem), "0x0040 (old)");
    EXPECT_EQ(getRegisterItem(state, &acc, T51_REGVIEW_REFRESH), uint32_t{T51_READ_FAILED}) << "still not read";
    EXPECT_EQ(sentOf(0x08).size(), 1u) << "and not asked again";

    silentFor = nullptr;
    state.registersValid = 0; // a step, a run or a write
    board().cpu().setDirect(0xE0, 0x55);
    board().cpu().setPc(0x0041);
    EXPECT_EQ(getRegisterItem(state, &acc, T51_REGVIEW_REFRESH), 0xFF000041u);
    EXPECT_EQ(hostPc, 0xFF000041u);
    getRegisterItem(state, &acc, 0);
    EXPECT_EQ(text(acc), "0x55");
    EXPECT_EQ(acc.refreshMark, 1);
    getRegisterItem(state, &pcItem, 0);
    EXPECT_EQ(text(pcItem), "0x0041");
}

// Values no refresh has ever read are unknown, not old: they are whatever the record held
// at load.
TEST_F(RegisterView, ValuesNeverReadShowAsUnknown) {
    openBoardBehindScript();
    silentFor = [](const SentRequest &) { return true; };
    EXPECT_EQ(getRegisterItem(state, nullptr, T51_REGVIEW_REFRESH), uint32_t{T51_READ_FAILED});
    for (const char *name : {"R0", "A", "DPTR", "PSW", "CY", "PC  $"}) {
        T51RegisterItem item = freshItem(name);
        getRegisterItem(state, &item, 0);
        EXPECT_EQ(text(item), "??") << name;
    }
    EXPECT_EQ(getRegisterItem(state, nullptr, T51_REGVIEW_REFRESH), uint32_t{T51_READ_FAILED});
    EXPECT_EQ(sentOf(0x08).size(), 1u);
}

// The host's register window reads the record alone: it neither waits behind a refresh
// that another thread has in progress (here held in its read), nor behind a step while the
// target runs.
TEST_F(RegisterView, GetterNeverWaitsBehindAnExchange) {
    T51RegisterItem acc = freshItem("A");
    record.acc = 0x3C;
    openBoardBehindScript();
    port->holdReads();
    std::thread refresh([this] { refreshRegisters(state); }); // holds the register lock
    ASSERT_TRUE(waitUntil([&] { return port->readsHeld() == 1; }));

    std::atomic<int> answered{0};
    std::thread window([&] {
        getRegisterItem(state, &acc, 0);
        ++answered;
        state.executing = 1; // as a step-off between runs would hold the lock
        getRegisterItem(state, &acc, T51_REGVIEW_REFRESH);
        ++answered;
    });
    // The bound only keeps a wrong build from hanging: both requests must come back while
    // the refresh still holds the link.
    EXPECT_TRUE(waitUntil([&] { return answered == 2; })) << "the getter waited behind the refresh";
    EXPECT_EQ(port->readsHeld(), 1);
    port->releaseReads();
    window.join();
    refresh.join();
    state.executing = 0;
    EXPECT_EQ(text(acc), "0x3C");
}

TEST_F(RegisterView, SetterChangesTheRecordAndSendsOneRegister) {
    struct Case {
        const char *item;
        Bytes value;
        uint8_t pswBefore;
        std::vector<std::pair<uint16_t, uint8_t>> sent; // direct address, byte
        uint8_t pswAfter;
    } cases[] = {
        {"RS", {2}, 0x00, {{0xD0, 0x10}}, 0x10},
        {"RS", {0xFD}, 0x99, {{0xD0, 0x89}}, 0x89},  // bits 0 and 1 of the byte only
        {"CY", {0xFE}, 0x80, {{0xD0, 0x00}}, 0x00},  // bit 0 of the byte only
        {"P", {1}, 0x00, {{0xD0, 0x01}}, 0x01},
        {"F1", {1}, 0x00, {{0xD0, 0x02}}, 0x02},
        {"OV", {0}, 0xFF, {{0xD0, 0xFB}}, 0xFB},
        {"F0", {1}, 0x00, {{0xD0, 0x20}}, 0x20},
        {"AC", {1}, 0x00, {{0xD0, 0x40}}, 0x40},
        {"PSW", {0x5C}, 0x00, {{0xD0, 0x5C}}, 0x5C},
        {"R5", {0x77}, 0x18, {{0x1D, 0x77}}, 0x18},
        {"DPTR", {0x34, 0x12}, 0x00, {{0x82, 0x34}, {0x83, 0x12}}, 0x00},
        {"SP", {0x60}, 0x00, {{0x81, 0x60}}, 0x00},
        {"B", {0x0B}, 0x00, {{0xF0, 0x0B}}, 0x00},
        {"A", {0x0A}, 0x00, {{0xE0, 0x0A}}, 0x00},
        {"", {0x0A}, 0x00, {}, 0x00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        clearWritten();
        record.psw = c.pswBefore;
        state.registersValid = 1;
        T51RegisterItem item = freshItem(c.item);
        EXPECT_EQ(setRegisterItem(state, &item, c.value.data()), 1u);
        std::vector<std::pair<uint16_t, uint8_t>> sent;
        for (const Bytes &w : written()) {
            const SentRequest r = decodeRequest(w);
            ASSERT_EQ(r.command, 0x02);
            ASSERT_EQ(r.space, 4);
            ASSERT_EQ(r.data.size(), 1u);
            sent.emplace_back(r.address, r.data[0]);
        }
        EXPECT_EQ(sent, c.sent);
        for (const auto &[address, byte] : c.sent) // the chip's PSW parity bit follows ACC
            if (address != 0xD0) {
                EXPECT_EQ(board().cpu().direct(static_cast<uint8_t>(address)), byte) << std::hex << address;
            }
        EXPECT_EQ(record.psw, c.pswAfter);
        EXPECT_EQ(state.registersValid.load(), c.sent.empty() ? 1 : 0);
    }
}

TEST_F(RegisterView, SettingThePcReachesTheTargetButNotCurrentPc) {
    state.currentPc = 0xFF000050;
    T51RegisterItem pcItem = freshItem("PC  $");
    const uint8_t value[2] = {0x00, 0x01};
    EXPECT_EQ(setRegisterItem(state, &pcItem, value), 1u);
    EXPECT_EQ(record.pc, 0xFF000100u);
    EXPECT_EQ(state.currentPc.load(), 0xFF000050u);
    ASSERT_EQ(written().size(), 1u);
    const SentRequest sent = decodeRequest(written()[0]);
    EXPECT_EQ(sent.command, 0x02);
    EXPECT_EQ(sent.space, 0);
    EXPECT_EQ(sent.address, 0x100);
    EXPECT_EQ(sent.length, 0);
    EXPECT_EQ(board().cpu().pc(), 0x0100);
}

TEST_F(RegisterView, SetterRefusesWhileRunningOrExited) {
    T51RegisterItem acc = freshItem("A");
    const uint8_t value = 0x33;
    record.acc = 0x01;
    state.executing = 1;
    EXPECT_EQ(setRegisterItem(state, &acc, &value), 0u);
    state.executing = 0;
    state.connected = 0;
    EXPECT_EQ(setRegisterItem(state, &acc, &value), 0u);
    EXPECT_EQ(record.acc, 0x01);
    EXPECT_TRUE(written().empty());

    // A write the monitor does not acknowledge is not taken, though the record holds it
    // until the next refresh.
    state.connected = 1;
    openBoardBehindScript();
    silentFor = [](const SentRequest &) { return true; };
    EXPECT_EQ(setRegisterItem(state, &acc, &value), 0u);
    EXPECT_EQ(record.acc, 0x33);
    T51RegisterItem nothing = freshItem("");
    EXPECT_EQ(setRegisterItem(state, &nothing, &value), 1u) << "an item the setter does not change sends nothing";
    silentFor = nullptr;
    EXPECT_EQ(setRegisterItem(state, &acc, &value), 1u);
}

} // namespace
} // namespace t51::test
