// The host harness against the real driver library: the breakpoint list the driver walks
// and shortens, the download ranges it walks, and the Intel HEX checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness/harness.h"
#include "program/intel_hex.h"

namespace t51::host {
namespace {
using program::HexError;
using program::readIntelHex;

// ---- Intel HEX ---------------------------------------------------------------------

struct HexCase {
    const char *name;
    const char *text;
    const char *error; // empty: must read
};

TEST(IntelHex, ChecksEveryRecordAndNamesTheLine) {
    const HexCase cases[] = {
        {"good", ":0300000002000BF0\n:00000001FF\n", ""},
        {"crlf and blank lines", ":0300000002000BF0\r\n\r\n:00000001FF\r\n", ""},
        {"zero linear base", ":020000040000FA\n:0300000002000BF0\n:00000001FF\n", ""},
        {"segment base past 64 KB", ":020000021000EC\n:0100000001FE\n:00000001FF\n", "hex:2: data past the 64 KB"},
        {"bad checksum", ":0300000002000BF1\n:00000001FF\n", "hex:1: bad checksum"},
        {"unknown type", ":0300000602000BEA\n:00000001FF\n", "hex:1: unknown record type 06"},
        {"truncated line", ":0300000002000B\n:00000001FF\n", "hex:1: record shorter than its byte count"},
        {"odd digits", ":0300000002000BF\n:00000001FF\n", "hex:1: odd number of hex digits"},
        {"not hex", ":03000000020G0BF0\n:00000001FF\n", "hex:1: not a hex digit"},
        {"no colon", "0300000002000BF0\n:00000001FF\n", "hex:1: a record must start with ':'"},
        {"past 64 KB", ":04FFFE0001020304F5\n:00000001FF\n", "hex:1: data past the 64 KB code space"},
        {"linear base past 64 KB", ":020000040001F9\n:0100000001FE\n:00000001FF\n", "hex:2: data past the 64 KB"},
        {"no end record", ":0300000002000BF0\n", "hex:1: no end-of-file record"},
        {"text after end", ":00000001FF\n:0300000002000BF0\n", "hex:2: text after the end-of-file record"},
    };
    for (const HexCase &c : cases) {
        std::istringstream in(c.text);
        HexImage image;
        HexError error;
        const bool ok = readIntelHex(in, "hex", image, error);
        if (*c.error == 0) {
            EXPECT_TRUE(ok) << c.name << ": " << error.message;
        } else {
            EXPECT_FALSE(ok) << c.name;
            EXPECT_EQ(error.message.rfind(c.error, 0), 0u) << c.name << ": " << error.message;
        }
    }
}

// The longest record reads; a line far beyond any record (a device, a binary file) stops
// the reader at the bound instead of growing until memory runs out.
TEST(IntelHex, LineLengthIsBounded) {
    std::string longest = ":FF000000";
    uint8_t sum = 0xFF;
    for (int i = 0; i < 255; ++i) longest += "01", sum = static_cast<uint8_t>(sum + 1);
    char check[3];
    std::snprintf(check, sizeof check, "%02X", static_cast<uint8_t>(-sum) & 0xFF);
    longest += check;
    std::istringstream good(longest + "\n:00000001FF\n");
    HexImage image;
    HexError error;
    EXPECT_TRUE(readIntelHex(good, "hex", image, error)) << error.message;

    std::istringstream endless(std::string(8 << 20, '\0'));
    EXPECT_FALSE(readIntelHex(endless, "hex", image, error));
    EXPECT_EQ(error.message, "hex:1: line longer than 1024 characters (not Intel HEX?)");
    EXPECT_GT(endless.tellg(), 0);
    EXPECT_LT(endless.tellg(), 4096) << "the reader went on past the bound";
}

TEST(IntelHex, MissingFileIsAnErrorNamingIt) {
    HexImage image;
    HexError error;
    EXPECT_FALSE(readIntelHexFile("/nonexistent/prog.ihx", image, error));
    EXPECT_EQ(error.message.rfind("/nonexistent/prog.ihx", 0), 0u) << error.message;
}

TEST(IntelHex, MergesTouchingRecordsAndLetsTheLaterOneWin) {
    std::istringstream in(":020000000102FB\n"   // 0x0000: 01 02
                          ":02000200030AEF\n"   // 0x0002: 03 0A, touching the first
                          ":0100010009F5\n"     // 0x0001: 09 over 02
                          ":01001000AA45\n"     // 0x0010: AA, apart
                          ":00000001FF\n");
    HexImage image;
    HexError error;
    ASSERT_TRUE(readIntelHex(in, "hex", image, error)) << error.message;
    ASSERT_EQ(image.ranges.size(), 2u);
    EXPECT_EQ(image.ranges[0].start, 0u);
    EXPECT_EQ(image.ranges[0].bytes, (std::vector<uint8_t>{0x01, 0x09, 0x03, 0x0A}));
    EXPECT_EQ(image.ranges[1].start, 0x10u);
    EXPECT_EQ(image.totalBytes(), 5u);
}

TEST(DownloadRanges, WalkEndsAtTheClosingRangeWhateverIsPassed) {
    HexImage image;
    image.ranges = {{0x0000, {1, 2, 3}}, {0x1000, {4}}};
    DownloadRanges ranges;
    ranges.set(image);
    const T51DownloadRange *first = ranges.next(nullptr);
    ASSERT_EQ(first->length, 3u);
    EXPECT_EQ(first->total, 4u);
    const T51DownloadRange *second = ranges.next(first);
    EXPECT_EQ(second->start, 0x1000u);
    EXPECT_EQ(second->data[0], 4);
    const T51DownloadRange *end = ranges.next(second);
    EXPECT_EQ(end->length, 0u);
    EXPECT_EQ(ranges.next(end), end);
    const T51DownloadRange stranger{0, 5, nullptr, 5};
    EXPECT_EQ(ranges.next(&stranger), end);
}

// ---- The breakpoint list, walked and shortened by the real driver ------------------

// ---- The list the driver walks --------------------------------------------------------

// The driver unlinks a record through its backLink; the first one's points at the head
// variable, which a move takes along.
TEST(BreakpointChain, AMovedListKeepsItsFirstRecordOnItsOwnHead) {
    BreakpointChain from;
    from.append(0x10);
    from.append(0x20);
    BreakpointChain to;
    to = std::move(from);
    ASSERT_NE(to.head, nullptr);
    EXPECT_EQ(to.head->backLink, &to.head);
    T51BreakpointRecord &first = *to.head;
    *first.backLink = first.next; // as the driver takes out a record it refuses
    first.next->backLink = first.backLink;
    EXPECT_EQ(to.addresses(), std::vector<uint32_t>{0x20});
    EXPECT_EQ(from.head, nullptr);
    EXPECT_TRUE(from.addresses().empty());
}

// Released records leave room for new ones, so a long session of set and clear does not
// grow the list; what is linked stays in append order.
TEST(BreakpointChain, AReleasedRecordsRoomGoesToTheNextOne) {
    BreakpointChain chain;
    T51BreakpointRecord &a = chain.append(0x10, BreakpointState::Enabled, 1, "regs");
    chain.append(0x20, BreakpointState::Disabled);
    chain.release(a);
    T51BreakpointRecord &c = chain.append(0x30, BreakpointState::Enabled, 4);
    EXPECT_EQ(&c, &a);
    EXPECT_EQ(chain.records.size(), 2u);
    EXPECT_EQ(chain.addresses(), (std::vector<uint32_t>{0x20, 0x30}));
    EXPECT_EQ(c.command, nullptr);
    EXPECT_EQ(c.passCount, 4u);
    EXPECT_EQ(c.flags, uint32_t{T51_BP_ENABLED});
    EXPECT_EQ(c.next, nullptr);
}

class Quiet : public HarnessListener {};

class HarnessWithDriver : public ::testing::Test {
protected:
    void SetUp() override {
        // No board: the driver starts without a link, which is all the list needs.
        setenv("TETHER51_COM1", "/nonexistent/tether51-test-port", 1);
        std::string error;
        ASSERT_TRUE(harness.loadDriver(T51_DRIVER_PATH, error)) << error;
        ASSERT_TRUE(harness.enumerate("-S1 -B115200 -O0"));
        harness.handOverSlots();
        harness.start();
    }
    // The driver's breakpoint count outlives the harness while the library stays loaded.
    void TearDown() override {
        for (const Breakpoint &b : harness.breakpoints().list()) harness.breakpoints().remove(b.id);
    }

    // Walks the list as the driver does, checking every backLink on the way.
    std::vector<uint32_t> walk() {
        std::vector<uint32_t> addresses;
        T51BreakpointRecord **link = harness.breakpoints().head();
        for (T51BreakpointRecord *r = *link; r; link = &r->next, r = r->next) {
            EXPECT_EQ(r->backLink, link);
            addresses.push_back(r->address & 0xFFFF);
        }
        return addresses;
    }

    uint32_t marks(uint32_t address) {
        uint32_t at = T51_ADDRESS(T51_CLASS_CODE, address);
        return harness.driver().bpInfo(1, &at);
    }

    Quiet listener;
    Harness harness{listener};
};

TEST_F(HarnessWithDriver, TheDriverRefusesAnEleventhBreakpointAndTheListStaysWhole) {
    BreakpointList &list = harness.breakpoints();
    int id = 0;
    for (uint32_t i = 0; i < 10; ++i)
        ASSERT_EQ(list.add(T51_ADDRESS(T51_CLASS_CODE, 0x100 + i), 1, "", id), BreakpointOutcome::Done) << i;
    EXPECT_EQ(list.add(T51_ADDRESS(T51_CLASS_CODE, 0x200), 1, "", id), BreakpointOutcome::Refused);
    EXPECT_EQ(walk().size(), 10u);
    EXPECT_EQ(marks(0x200), 0u);
    EXPECT_EQ(marks(0x105), T51_ATTR_BP_ENABLED);

    // Removing one makes room again; the list keeps its links both ways.
    ASSERT_EQ(list.remove(list.idAt(T51_ADDRESS(T51_CLASS_CODE, 0x100))), BreakpointOutcome::Done);
    EXPECT_EQ(marks(0x100), 0u);
    EXPECT_EQ(list.add(T51_ADDRESS(T51_CLASS_CODE, 0x200), 1, "", id), BreakpointOutcome::Done);
    const std::vector<uint32_t> expected = {0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x109, 0x200};
    EXPECT_EQ(walk(), expected);
}

TEST_F(HarnessWithDriver, EnableDisableAndRemoveKeepTheMarksAndLinksRight) {
    BreakpointList &list = harness.breakpoints();
    int a = 0, b = 0, c = 0;
    ASSERT_EQ(list.add(T51_ADDRESS(T51_CLASS_CODE, 0x10), 3, "regs", a), BreakpointOutcome::Done);
    ASSERT_EQ(list.add(T51_ADDRESS(T51_CLASS_CODE, 0x20), 1, "", b), BreakpointOutcome::Done);
    ASSERT_EQ(list.add(T51_ADDRESS(T51_CLASS_CODE, 0x30), 1, "", c), BreakpointOutcome::Done);
    EXPECT_EQ(list.add(T51_ADDRESS(T51_CLASS_CODE, 0x20), 1, "", b), BreakpointOutcome::Duplicate);

    ASSERT_EQ(list.disable(b), BreakpointOutcome::Done);
    EXPECT_EQ(marks(0x20), T51_ATTR_BP_DISABLED);
    EXPECT_EQ(list.enabledAt(T51_ADDRESS(T51_CLASS_CODE, 0x20)), 0);
    ASSERT_EQ(list.enable(b), BreakpointOutcome::Done);
    EXPECT_EQ(marks(0x20), T51_ATTR_BP_ENABLED);

    // Taking the middle record out, then the first, leaves the head on the last.
    ASSERT_EQ(list.remove(b), BreakpointOutcome::Done);
    EXPECT_EQ(walk(), (std::vector<uint32_t>{0x10, 0x30}));
    ASSERT_EQ(list.remove(a), BreakpointOutcome::Done);
    EXPECT_EQ(walk(), (std::vector<uint32_t>{0x30}));
    EXPECT_EQ(list.remove(a), BreakpointOutcome::NoSuchBreakpoint);

    // A new start clears the driver's marks; the host puts them back.
    harness.start();
    EXPECT_EQ(marks(0x30), 0u);
    list.remark();
    EXPECT_EQ(marks(0x30), T51_ATTR_BP_ENABLED);
}

TEST_F(HarnessWithDriver, TheDriverAnnouncesItsRegisterViewAndHandsBackTheOptionText) {
    EXPECT_TRUE(harness.registers().available());
    EXPECT_EQ(harness.registers().maximum("dptr"), 0xFFFF);
    EXPECT_EQ(harness.registers().maximum("RS"), 3);
    EXPECT_EQ(harness.registers().maximum("R9"), -1);
    harness.exit();
    EXPECT_EQ(harness.optionText(), "-S1 -B115200 -O0");
    EXPECT_TRUE(harness.linkLost()); // the exit posts the link-loss notice
}

} // namespace
} // namespace t51::host
