// The peripheral menu, its windows and their refreshes against a scripted monitor that
// answers SFR reads from a table.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <thread>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "driver/requests.h"
#include "periph/peripheral_dialog.h"
#include "periph/peripheral_windows.h"
#include "res/dialog_resources.h"
#include "tests/support/driver_fixture.h"
#include "tests/support/wait.h"
#include "tests/support/scripted_user.h"

namespace t51::test {
namespace {

enum Entry { Adc, Ports, Timers, Uarts, Iap, Spi, Ccp };

struct Read {
    int address;
    int count;
    bool operator==(const Read &) const = default;
};

class PeripheralWindowsTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        resetPeripheralWindowsForTest();
        for (int a = 0; a < 256; ++a) sfr[a] = static_cast<uint8_t>(a ^ 0x5A);
        port->responder = [this](std::span<const uint8_t> w) -> Bytes {
            // Read memory: 0x04, space, address high, address low, count, checksum.
            if (w.size() != 6 || w[0] != 0x04 || w[1] != 4) return {};
            const int address = w[3];
            reads.push_back({address, w[4]});
            if (failing.count(address)) return {};
            if (refusing.count(address)) return ack(refusing.at(address));
            Bytes data;
            for (int i = 0; i < w[4]; ++i) data.push_back(sfr[(address + i) & 0xFF]);
            return dataReply(data);
        };
        openScriptedPort();
        driverState().hostActiveWindowSlot = &activeWindow;
    }
    void TearDown() override {
        resetPeripheralWindowsForTest();
        DriverTest::TearDown();
    }

    T51PeripheralMenuEntry &entry(Entry e) { return peripheralMenuTable(driverState())[e]; }
    T51PeripheralWindowDescriptor &descriptor(Entry e) { return *entry(e).descriptor; }
    void pick(Entry e) { entry(e).open(&entry(e)); }
    T51Dialog *window(Entry e) { return static_cast<T51Dialog *>(descriptor(e).window); }
    std::string box(Entry e, int id) {
        const char *text = user.access->text(window(e), id);
        return text ? text : "<no box>";
    }
    T51WindowRect rectOf(Entry e) {
        T51WindowRect r{};
        user.access->windowRect(window(e), &r);
        return r;
    }
    static std::string hex(uint8_t v) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02X", v);
        return text;
    }

    ScriptedUser user;
    std::array<uint8_t, 256> sfr{};
    std::set<int> failing;          // first addresses whose reads get no answer
    std::map<int, uint8_t> refusing; // first addresses whose reads get an acknowledgement with this status
    std::vector<Read> reads;
    void *activeWindow = nullptr;
};

TEST_F(PeripheralWindowsTest, MenuTableAndDescriptorsAsHandedToTheHost) {
    struct Row {
        const char *name;
        int resource;
        const char *title;
    };
    const Row rows[] = {{"ADC", 106, "ADC"},           {"All Ports", 103, "Ports"},
                        {"All Timers", 107, "Timer"},  {"All UARTs", 101, "UART"},
                        {"IAP/ISP/EEPROM", 104, "IAP/ISP/EEPROM"}, {"SPI", 102, "SPI"},
                        {"CCP/PCA/PWM", 105, "CCP/PCA/PWM"}};
    T51PeripheralMenuEntry *table = peripheralMenuTable(driverState());
    std::set<void *> hooks;
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(rows[i].name);
        T51PeripheralMenuEntry &e = table[i];
        EXPECT_EQ(e.marker, 1);
        EXPECT_STREQ(e.name, rows[i].name);
        ASSERT_NE(e.descriptor, nullptr);
        const T51PeripheralWindowDescriptor &d = *e.descriptor;
        EXPECT_EQ(d.status, 0);
        EXPECT_EQ(d.window, nullptr);
        EXPECT_EQ((std::array<int, 4>{d.rectLeft, d.rectTop, d.rectRight, d.rectBottom}),
                  (std::array<int, 4>{-1, -1, -1, -1}));
        EXPECT_EQ(d.closeHook, table[0].descriptor->closeHook);
        hooks.insert(reinterpret_cast<void *>(d.updateHook));
        e.open(&e);
        ASSERT_NE(d.window, nullptr);
        EXPECT_EQ(user.access->resourceId(static_cast<T51Dialog *>(d.window)), rows[i].resource);
        EXPECT_STREQ(user.access->title(static_cast<T51Dialog *>(d.window)), rows[i].title);
        EXPECT_EQ(user.access->isVisible(static_cast<T51Dialog *>(d.window)), 1);
    }
    EXPECT_EQ(hooks.size(), 7u); // one update hook per window
    EXPECT_EQ(table[7].marker, -1);
    EXPECT_EQ(table[7].name, nullptr);
    EXPECT_EQ(table[7].open, nullptr);
    EXPECT_EQ(table[7].descriptor, nullptr);
}

TEST_F(PeripheralWindowsTest, PortsRefreshSendsTwelveRequestsInOrder) {
    pick(Ports);
    reads.clear();
    port->clearWrites();
    updateAllPeripheralWindows();
    const std::vector<Read> expected = {{0x80, 1}, {0x90, 7}, {0x9D, 1}, {0xA0, 1}, {0xA2, 1}, {0xB0, 5},
                                        {0xBA, 1}, {0xC0, 1}, {0xC8, 5}, {0xE1, 2}, {0xE8, 1}, {0xF8, 1}};
    EXPECT_EQ(reads, expected);
    EXPECT_EQ(port->writes().size(), 12u); // nothing else on the wire
    EXPECT_EQ(box(Ports, 1019), hex(sfr[0x93])); // P0M1
    EXPECT_EQ(box(Ports, 1012), hex(sfr[0xF8])); // P7
}

// Every panel, every box: which SFR it shows, and the requests one refresh sends. Box 0
// marks a byte that is read but shown nowhere.
struct PanelGroup {
    int first;
    std::vector<int> boxes; // one per byte, in address order
};
struct PanelCase {
    Entry entry;
    const char *title;
    std::vector<PanelGroup> groups;
};
const std::vector<PanelCase> &allPanels() {
    static const std::vector<PanelCase> panels = {
        {Adc, "ADC", {{0xBC, {1038, 1039, 1040}}}},
        {Ports,
         "Ports",
         {{0x80, {1005}},
          {0x90, {1006, 1020, 1014, 1019, 1013, 1021, 1015}},
          {0x9D, {1029}},
          {0xA0, {1007}},
          {0xA2, {1030}},
          {0xB0, {1008, 1022, 1016, 1023, 1017}},
          {0xBA, {1031}},
          {0xC0, {1009}},
          {0xC8, {1010, 1024, 1018, 1026, 1025}},
          {0xE1, {1028, 1027}},
          {0xE8, {1011}},
          {0xF8, {1012}}}},
        {Timers,
         "Timer",
         {{0x88, {1057, 1058, 1062, 1064, 1061, 1063, 1059}},
          {0xAA, {1073, 1072}},
          {0xC1, {1071}},
          {0xD1, {1060, 1069, 1070, 1067, 1068, 1065, 1066}}}},
        {Uarts,
         "UART",
         {{0x84, {1082, 1083}}, {0x98, {1076, 1077, 1078, 1079}}, {0xA9, {1075, 0, 0, 1080, 1081}}, {0xB9, {1074}}}},
        {Iap, "IAP/ISP/EEPROM", {{0xC2, {1035, 1036, 1037, 1032, 1033, 1034}}}},
        {Spi, "SPI", {{0xCD, {1004, 1002, 1003}}}},
        {Ccp,
         "CCP/PCA/PWM",
         {{0xD8, {1041, 1042, 1054, 1055, 1056}},
          {0xE9, {1044, 1051, 1052, 1053}},
          {0xF2, {1045, 1046, 1047}},
          {0xF9, {1043, 1048, 1049, 1050}}}},
    };
    return panels;
}

TEST_F(PeripheralWindowsTest, EveryBoxOfEveryPanelShowsItsOwnSfr) {
    // Distinct values everywhere, so that a box wired to a neighbouring address shows.
    for (int a = 0; a < 256; ++a) sfr[a] = static_cast<uint8_t>(a * 7 + 3);
    for (const PanelCase &panel : allPanels()) {
        SCOPED_TRACE(panel.title);
        reads.clear();
        pick(panel.entry);
        ASSERT_NE(window(panel.entry), nullptr);
        std::vector<Read> expected;
        std::set<int> boxes;
        for (const PanelGroup &g : panel.groups) {
            expected.push_back({g.first, static_cast<int>(g.boxes.size())});
            for (size_t i = 0; i < g.boxes.size(); ++i) {
                if (g.boxes[i] == 0) continue;
                boxes.insert(g.boxes[i]);
                EXPECT_EQ(box(panel.entry, g.boxes[i]), hex(sfr[g.first + static_cast<int>(i)]))
                    << "box " << g.boxes[i] << " shows SFR 0x" << std::hex << g.first + static_cast<int>(i);
            }
        }
        EXPECT_EQ(reads, expected) << "one request per group, in order, and nothing else";
        // No box of the window is left out of the table.
        const DialogLayout *layout = res::findDialogResource(user.access->resourceId(window(panel.entry)));
        ASSERT_NE(layout, nullptr);
        size_t edits = 0;
        for (const ControlLayout &c : layout->controls) edits += c.kind == ControlKind::Edit;
        EXPECT_EQ(edits, boxes.size());
    }
}

// A host prints a panel from the access calls alone: the labels, which have no id, by
// their place among the controls, each followed by its box.
TEST_F(PeripheralWindowsTest, ControlTextGivesTheLabelsInDialogOrder) {
    sfr[0xBC] = 0x81;
    sfr[0xBD] = 0x02;
    sfr[0xBE] = 0xC3;
    pick(Adc);
    std::vector<std::string> texts;
    for (int i = 0; const char *text = user.access->controlText(window(Adc), i); ++i) texts.emplace_back(text);
    EXPECT_EQ(texts, (std::vector<std::string>{"ADC_CONTR", "0x81", "ADC_RES", "0x02", "ADC_RESL", "0xC3"}));
}

// The dialog manager turns Escape into IDCANCEL and Enter into IDOK, also in a window
// without buttons. Escape closes a panel as its close box does; Enter does nothing.
TEST_F(PeripheralWindowsTest, EscapeClosesAPanelAndEnterChangesNothing) {
    pick(Ccp);
    const T51WindowRect moved{40, 30, 400, 200};
    user.access->moveWindow(window(Ccp), &moved);
    reads.clear();
    port->clearWrites();
    user.access->sendMessage(window(Ccp), T51_WM_COMMAND, T51_IDOK, 0);
    ASSERT_NE(window(Ccp), nullptr) << "Enter closed the window";
    EXPECT_EQ(user.access->isVisible(window(Ccp)), 1);
    EXPECT_EQ(descriptor(Ccp).rectLeft, -1);
    EXPECT_TRUE(port->writes().empty()) << "Enter sent something to the target";

    user.access->sendMessage(window(Ccp), T51_WM_COMMAND, T51_IDCANCEL, 0);
    EXPECT_EQ(descriptor(Ccp).window, nullptr);
    EXPECT_EQ((std::array<int, 4>{descriptor(Ccp).rectLeft, descriptor(Ccp).rectTop, descriptor(Ccp).rectRight,
                                  descriptor(Ccp).rectBottom}),
              (std::array<int, 4>{40, 30, 400, 200}));
    EXPECT_TRUE(port->writes().empty());
}

TEST_F(PeripheralWindowsTest, TimerAsksForSevenTwoOneSevenBytes) {
    pick(Timers);
    const std::vector<Read> expected = {{0x88, 7}, {0xAA, 2}, {0xC1, 1}, {0xD1, 7}};
    EXPECT_EQ(reads, expected); // the refresh that opening does
    EXPECT_EQ(box(Timers, 1059), hex(sfr[0x8E])); // AUXR
    EXPECT_EQ(box(Timers, 1072), hex(sfr[0xAB])); // WKTCH
}

TEST_F(PeripheralWindowsTest, ValuesShowAsTwoUppercaseHexDigits) {
    sfr[0xBC] = 10;
    sfr[0xBD] = 0;
    sfr[0xBE] = 255;
    pick(Adc);
    EXPECT_EQ(box(Adc, 1038), "0x0A");
    EXPECT_EQ(box(Adc, 1039), "0x00");
    EXPECT_EQ(box(Adc, 1040), "0xFF");
}

TEST_F(PeripheralWindowsTest, UartReadsAcrossTheWakeUpTimerInOneRequest) {
    sfr[0xAA] = 0x11;
    sfr[0xAB] = 0x22;
    sfr[0xAC] = 0x33;
    sfr[0xAD] = 0x44;
    pick(Uarts);
    EXPECT_EQ(reads[2], (Read{0xA9, 5}));
    EXPECT_EQ(box(Uarts, 1080), "0x33"); // S3CON
    EXPECT_EQ(box(Uarts, 1081), "0x44"); // S3BUF
    for (int id = 1074; id <= 1083; ++id) {
        EXPECT_NE(box(Uarts, id), "0x11");
        EXPECT_NE(box(Uarts, id), "0x22");
    }
}

TEST_F(PeripheralWindowsTest, UpdateRefreshesInTableOrderOnceEach) {
    updateAllPeripheralWindows();
    EXPECT_TRUE(reads.empty()) << "no window open, nothing sent";
    pick(Spi); // opened first, refreshed second
    pick(Adc);
    reads.clear();
    updateAllPeripheralWindows();
    EXPECT_EQ(reads, (std::vector<Read>{{0xBC, 3}, {0xCD, 3}}));
}

TEST_F(PeripheralWindowsTest, WhileTheTargetRunsARefreshSendsNothingAndKeepsTheValues) {
    pick(Adc);
    const std::string before = box(Adc, 1038);
    sfr[0xBC] ^= 0xFF;
    driverState().executing = 1;
    port->clearWrites();
    updateAllPeripheralWindows();
    EXPECT_TRUE(port->writes().empty());
    EXPECT_EQ(box(Adc, 1038), before);
    driverState().executing = 0;
    updateAllPeripheralWindows();
    EXPECT_EQ(box(Adc, 1038), hex(sfr[0xBC]));
}

// With the monitor silent, or refusing with any status (0x05 is sim51's "busy"), a group
// shows no value and the refresh goes on: only a run in progress ends it.
// The host's window thread during a run: the run thread's poll holds the link (here it
// sits in a read that the test holds), and an update of every open window must come back
// while it still does, sending nothing, instead of queueing for the link.
TEST_F(PeripheralWindowsTest, UpdateDuringARunReturnsWhileTheLinkIsHeld) {
    for (Entry e : {Adc, Ports, Timers, Uarts, Iap, Spi, Ccp}) pick(e);
    const std::string before = box(Timers, 1057);
    port->holdReads();
    std::thread poll([] { driverState().link.sync(1); }); // the run thread's poll
    ASSERT_TRUE(waitUntil([&] { return port->readsHeld() == 1; }));
    driverState().executing = 1;
    port->clearWrites();

    std::atomic<bool> returned{false};
    std::thread windowThread([&] {
        updateAllPeripheralWindows();
        returned = true;
    });
    // The bound only keeps a wrong build from hanging here: the update must come back
    // while the poll still holds the link, whatever the time that takes.
    const bool whileHeld = waitUntil([&] { return returned.load(); });
    EXPECT_TRUE(whileHeld) << "the update waited for the link a run holds";
    EXPECT_EQ(port->readsHeld(), 1) << "the poll still held the link when the update came back";
    port->releaseReads();
    windowThread.join();
    poll.join();
    driverState().executing = 0;
    const Bytes sync{0x11};
    for (const Bytes &w : port->writes()) EXPECT_EQ(w, sync) << "the update sent a frame";
    EXPECT_EQ(box(Timers, 1057), before) << "the boxes keep their values";
}

TEST_F(PeripheralWindowsTest, AFailedGroupShowsNoValueAndTheRestIsStillRead) {
    for (const uint8_t status : {0x01, 0x05}) {
        SCOPED_TRACE(int(status));
        refusing = {{0x80, status}};
        reads.clear();
        pick(Ports);
        EXPECT_EQ(reads.size(), 12u);
        EXPECT_EQ(box(Ports, 1005), kUnreadValue);
        EXPECT_EQ(box(Ports, 1012), hex(sfr[0xF8])) << "the last group was read and shown";
        pick(Ports); // closes it
    }
    refusing.clear();
    failing = {0x90};
    reads.clear();
    pick(Ports);
    EXPECT_EQ(reads.size(), 12u);
    for (int id : {1006, 1020, 1014, 1019, 1013, 1021, 1015}) EXPECT_EQ(box(Ports, id), kUnreadValue) << id;
    EXPECT_EQ(box(Ports, 1005), hex(sfr[0x80]));
    EXPECT_EQ(box(Ports, 1029), hex(sfr[0x9D])); // the group after the failed one
    // A later good read replaces the marks, and a failure after a good read does not keep
    // a stale or borrowed value either.
    failing = {0xF8};
    updateAllPeripheralWindows();
    EXPECT_EQ(box(Ports, 1006), hex(sfr[0x90]));
    EXPECT_EQ(box(Ports, 1012), kUnreadValue);
}

TEST_F(PeripheralWindowsTest, BoxesCannotBeEditedByTheUser) {
    pick(Spi);
    const std::string before = box(Spi, 1003);
    EXPECT_EQ(user.access->typeText(window(Spi), 1003, "0x99"), 0);
    EXPECT_EQ(box(Spi, 1003), before);
    T51ControlInfo info{};
    ASSERT_EQ(user.access->control(window(Spi), 1, &info), 1);
    EXPECT_EQ(info.id, 1002);
    EXPECT_TRUE(info.style & T51_STYLE_READ_ONLY);
}

TEST_F(PeripheralWindowsTest, PickingAnOpenEntryClosesThatWindowOnly) {
    pick(Adc);
    pick(Spi);
    T51Dialog *spi = window(Spi);
    const T51WindowRect adcRect = rectOf(Adc);
    void *result = entry(Adc).open(&entry(Adc));
    EXPECT_EQ(result, &descriptor(Adc));
    EXPECT_EQ(descriptor(Adc).window, nullptr);
    EXPECT_EQ((std::array<int, 4>{descriptor(Adc).rectLeft, descriptor(Adc).rectTop, descriptor(Adc).rectRight,
                                  descriptor(Adc).rectBottom}),
              (std::array<int, 4>{adcRect.left, adcRect.top, adcRect.right, adcRect.bottom}));
    EXPECT_EQ(window(Spi), spi);
    EXPECT_EQ(user.live, std::vector<T51Dialog *>{spi});
    // The close hook on a closed descriptor changes nothing.
    descriptor(Adc).status = 7;
    EXPECT_EQ(descriptor(Adc).closeHook(&descriptor(Adc)), nullptr);
    EXPECT_EQ(descriptor(Adc).status, 7);
}

TEST_F(PeripheralWindowsTest, PlacementIsRememberedWhileTheDriverStaysLoaded) {
    pick(Iap);
    T51WindowRect r = rectOf(Iap);
    const int width = r.right - r.left;
    // Centred the first time (on the headless 1024 x 768 screen).
    EXPECT_NEAR((r.left + r.right) / 2, 512, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2, 384, 1);
    const T51WindowRect moved{100, 50, 420, 260};
    user.access->moveWindow(window(Iap), &moved);
    user.access->sendMessage(window(Iap), T51_WM_CLOSE, 0, 0); // the close box
    EXPECT_EQ(descriptor(Iap).window, nullptr);
    EXPECT_EQ(descriptor(Iap).rectLeft, 100);
    EXPECT_EQ(descriptor(Iap).rectBottom, 260);
    pick(Iap);
    r = rectOf(Iap);
    EXPECT_EQ((std::array<int, 4>{r.left, r.top, r.right, r.bottom}), (std::array<int, 4>{100, 50, 420, 260}));
    // A window last seen with its left edge at -1 counts as never placed.
    const T51WindowRect offLeft{-1, 10, 200, 150};
    user.access->moveWindow(window(Iap), &offLeft);
    pick(Iap);
    pick(Iap);
    r = rectOf(Iap);
    EXPECT_EQ(r.right - r.left, width);
    EXPECT_NEAR((r.left + r.right) / 2, 512, 1);
}

TEST_F(PeripheralWindowsTest, ExitClosesEveryWindowAndSavesEachRectangle) {
    const Entry open[] = {Adc, Timers, Ccp};
    int n = 0;
    for (Entry e : open) {
        pick(e);
        const T51WindowRect r{10 * n, 20 * n, 10 * n + 300, 20 * n + 200};
        user.access->moveWindow(window(e), &r);
        ++n;
    }
    EXPECT_EQ(user.live.size(), 3u);
    initExport(T51_INIT_EXIT, 0);
    EXPECT_TRUE(user.live.empty());
    n = 0;
    for (Entry e : open) {
        EXPECT_EQ(descriptor(e).window, nullptr);
        EXPECT_EQ((std::array<int, 4>{descriptor(e).rectLeft, descriptor(e).rectTop, descriptor(e).rectRight,
                                      descriptor(e).rectBottom}),
                  (std::array<int, 4>{10 * n, 20 * n, 10 * n + 300, 20 * n + 200}));
        ++n;
    }
    EXPECT_EQ(descriptor(Ports).rectLeft, -1); // never opened, never placed
}

TEST_F(PeripheralWindowsTest, TheHostSlotHoldsTheNewestActiveWindow) {
    pick(Adc); // showing a window activates it
    EXPECT_EQ(activeWindow, descriptor(Adc).window);
    pick(Spi);
    EXPECT_EQ(activeWindow, descriptor(Spi).window);
    user.access->activate(window(Adc));
    EXPECT_EQ(activeWindow, descriptor(Adc).window);
    user.access->sendMessage(window(Adc), T51_WM_ACTIVATE, T51_WA_INACTIVE, 0);
    EXPECT_EQ(activeWindow, nullptr);
    user.access->sendMessage(window(Spi), T51_WM_ACTIVATE, 3, 0); // no such state: nothing stored
    EXPECT_EQ(activeWindow, nullptr);
    user.access->sendMessage(window(Spi), T51_WM_ACTIVATE, T51_WA_ACTIVE, 0);
    EXPECT_EQ(activeWindow, descriptor(Spi).window);
    // The active window going leaves no dangling handle with the host.
    pick(Spi);
    EXPECT_EQ(activeWindow, nullptr);
    // Without a slot nothing is stored anywhere.
    driverState().hostActiveWindowSlot = nullptr;
    user.access->activate(window(Adc));
    EXPECT_EQ(activeWindow, nullptr);
}

TEST_F(PeripheralWindowsTest, AThousandOpenCloseCyclesLeaveNothingBehind) {
    port->responder = nullptr; // reads fail at once: this is about windows, not the link
    for (int i = 0; i < 1000; ++i) {
        pick(Ccp);
        ASSERT_NE(descriptor(Ccp).window, nullptr);
        pick(Ccp);
        ASSERT_EQ(descriptor(Ccp).window, nullptr);
    }
    EXPECT_EQ(user.created, 1000);
    EXPECT_EQ(user.destroyed, 1000);
    EXPECT_TRUE(user.live.empty());
}

} // namespace
} // namespace t51::test
