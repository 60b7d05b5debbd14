// Download, breakpoints and run control through the exports against sim51 running the
// SDCC examples on a pseudo-terminal.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "map_file.h"
#include "tests/integration/run_flash/board_host.h"
#include "tests/support/wait.h"

namespace t51::board {
namespace {

using namespace std::chrono_literals;

std::string example(const std::string &file) { return std::string(T51_EXAMPLES_DIR) + "/" + file; }

class BoardTest : public ::testing::Test {
protected:
    // Starts sim51 with the program already in its code memory (or empty), and the driver on it.
    void connect(const std::string &program) {
        sim::BoardOptions options;
        if (!program.empty()) options.hexFile = example(program + ".hex");
        std::string error;
        ASSERT_TRUE(host.connect(options, error)) << error;
    }
    uint32_t label(const std::string &program, const std::string &name) {
        const examples::MapFile map(example(program + ".map"));
        const auto address = map.address(name);
        EXPECT_TRUE(address.has_value()) << name << " not in " << program << ".map";
        return address.value_or(0);
    }
    uint8_t internalRam(uint32_t address) {
        return host.board().withCpu([&](sim::Cpu51 &cpu) { return cpu.indirect(static_cast<uint8_t>(address)); });
    }
    uint16_t targetPc() {
        return host.board().withCpu([](sim::Cpu51 &cpu) { return cpu.pc(); });
    }
    // Waits (bounded) for a state of the board that the run thread brings about.
    template <typename Condition> bool awaitBoard(Condition condition) { return test::waitUntil(condition); }
    bool targetRunning() {
        return host.board().withMonitor([](sim::Monitor &m) { return m.running(); });
    }
    uint32_t go() { return AG_GoStep(T51_GO, 0, nullptr); }
    uint32_t goUntil(uint32_t address) { return AG_GoStep(T51_GO_UNTIL, 0, &address); }

    BoardHost host;
};

TEST_F(BoardTest, DownloadProgramsEveryByteOfTheImage) {
    connect("");
    std::string error;
    ASSERT_TRUE(host.offerHex(example("calls.hex"), error)) << error;
    t51::program::HexImage image;
    t51::program::HexError hexError;
    ASSERT_TRUE(t51::program::readIntelHexFile(example("calls.hex"), image, hexError)) << hexError.message;

    AG_Init(T51_INIT_FLASH_ERASE, 0);
    AG_Init(T51_INIT_FLASH_DOWNLOAD, 0);

    const std::string count = std::to_string(image.totalBytes());
    const auto messages = host.messages();
    std::vector<std::string> texts;
    for (const auto &m : messages)
        if (m.wParam == T51_MSG_FLASH_TEXT) texts.push_back(m.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Flash Erase Done.\n",
                                               "Flash Write Done: " + count + " bytes programmed.\n",
                                               "Flash Verify Done: " + count + " bytes programmed.\n"}));

    // Every byte of the program is in the board's code memory ...
    std::vector<uint8_t> expected(0x10000);
    host.board().withCpu([&](sim::Cpu51 &cpu) {
        for (uint32_t a = 0; a < 0x10000; ++a) expected[a] = cpu.code(static_cast<uint16_t>(a));
        return 0;
    });
    for (const auto &range : image.ranges)
        for (size_t i = 0; i < range.bytes.size(); ++i)
            ASSERT_EQ(expected[range.start + i], range.bytes[i]) << "at " << range.start + i;

    // ... and the driver reads all of code memory back as the board holds it.
    std::vector<uint8_t> readBack(0x10000);
    for (uint32_t a = 0; a < 0x10000; a += 0x400) {
        T51AccessAddress access{code(a), 0};
        ASSERT_EQ(AG_MemAcc(T51_MEM_READ, readBack.data() + a, &access, 0x400), 0u) << "at " << a;
    }
    EXPECT_TRUE(readBack == expected);
}

// A host that reads code, downloads a changed image and reads again sees the new bytes.
TEST_F(BoardTest, CodeReadAfterADownloadGivesTheNewBytes) {
    connect("calls");
    t51::program::HexImage image;
    t51::program::HexError hexError;
    ASSERT_TRUE(t51::program::readIntelHexFile(example("calls.hex"), image, hexError)) << hexError.message;
    ASSERT_FALSE(image.ranges.empty());
    const uint32_t at = image.ranges[0].start + 5;
    uint8_t before[4] = {};
    T51AccessAddress access{code(at), 0};
    ASSERT_EQ(AG_MemAcc(T51_MEM_READ, before, &access, 4), 0u);
    EXPECT_EQ(before[0], image.ranges[0].bytes[5]);

    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> changed;
    for (const auto &range : image.ranges) changed.emplace_back(range.start, range.bytes);
    changed[0].second[5] ^= 0x5A;
    host.offer(changed);
    AG_Init(T51_INIT_FLASH_DOWNLOAD, 0); // without an erase: only the download touched the code

    uint8_t after[4] = {};
    access = {code(at), 0xDEADBEEF};
    ASSERT_EQ(AG_MemAcc(T51_MEM_READ, after, &access, 4), 0u);
    EXPECT_EQ(after[0], static_cast<uint8_t>(before[0] ^ 0x5A)) << "the cache kept the old byte";
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(host.board().withCpu([&](sim::Cpu51 &cpu) { return cpu.code(static_cast<uint16_t>(at)); }), after[0]);
}

// The download leaves out blocks that are all 0xFF, trusting erased flash to hold 0xFF: on a
// fresh board those addresses read 0xFF as well, through the driver and to the program.
TEST_F(BoardTest, DownloadLeavingOutABlankBlockReadsErasedThere) {
    connect("");
    std::vector<uint8_t> image(0x180, 0xFF);
    for (uint32_t i = 0; i < 0x80; ++i) image[i] = image[0x100 + i] = static_cast<uint8_t>(i);
    host.offer({{0x0000, image}});
    AG_Init(T51_INIT_FLASH_DOWNLOAD, 0);

    std::vector<uint8_t> readBack(0x180);
    T51AccessAddress access{code(0), 0};
    ASSERT_EQ(AG_MemAcc(T51_MEM_READ, readBack.data(), &access, 0x180), 0u);
    EXPECT_TRUE(readBack == image);
    EXPECT_EQ(host.board().withCpu([](sim::Cpu51 &cpu) { return cpu.code(0x00C0); }), 0xFF);
}

// A board that refuses every framed request: the download names the block that was not
// acknowledged and claims nothing.
TEST_F(BoardTest, RefusedBlockGivesAFailureTextAndNoDone) {
    sim::BoardOptions options;
    options.faults = "status";
    options.faultRatePercent = 100;
    std::string error;
    ASSERT_TRUE(host.connect(options, error)) << error;
    host.offer({{0x0100, std::vector<uint8_t>(200, 0x22)}});
    AG_Init(T51_INIT_FLASH_ERASE, 0);
    EXPECT_EQ(AG_Init(T51_INIT_FLASH_DOWNLOAD, 0), 0u);

    std::vector<std::string> texts;
    for (const auto &m : host.messages())
        if (m.wParam == T51_MSG_FLASH_TEXT || m.wParam == T51_MSG_TEXT) texts.push_back(m.text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1].rfind("Flash Write Failed: the block at 0x0100 was not acknowledged", 0), 0u) << texts[1];
    for (const std::string &t : texts) EXPECT_EQ(t.find("Flash Write Done"), std::string::npos) << t;
}

TEST_F(BoardTest, PassCountThreeEndsTheRunOnTheThirdCall) {
    connect("calls");
    const uint32_t function = code(label("calls", "_count_calls"));
    T51BreakpointRecord &bp = host.addBreakpoint(function, 3);
    EXPECT_EQ(go(), 0u);
    EXPECT_EQ(host.pc, function);
    EXPECT_EQ(targetPc(), function & 0xFFFF);
    EXPECT_EQ(internalRam(label("calls", "_call_count")), 2) << "two calls ran, the third stands at its start";
    EXPECT_EQ(bp.passCount, 1u);
}

TEST_F(BoardTest, CommandBreakpointRunsItsCommandAndTheRunGoesOn) {
    connect("calls");
    host.addBreakpoint(code(label("calls", "_count_calls")), 2, "display call_count\n");
    const uint32_t done = code(label("calls", "_program_done"));
    EXPECT_EQ(goUntil(done), 0u);
    EXPECT_EQ(host.pc, done);
    EXPECT_EQ(internalRam(label("calls", "_call_count")), 10);
    EXPECT_EQ(host.commands(), std::vector<std::string>(9, "display call_count\n")) << "calls 2 to 10";
}

TEST_F(BoardTest, GoUntilAnAddressAndSteps) {
    connect("calls");
    const uint32_t function = code(label("calls", "_count_calls"));
    EXPECT_EQ(goUntil(function), 0u);
    EXPECT_EQ(host.pc, function);
    EXPECT_EQ(internalRam(label("calls", "_call_count")), 0);

    for (uint32_t count : {1u, 5u}) {
        EXPECT_EQ(AG_GoStep(T51_GO_STEP, count, nullptr), 0u);
        EXPECT_EQ(host.pc, code(targetPc())) << "after " << count << " steps";
    }
    EXPECT_NE(host.pc, function);
}

TEST_F(BoardTest, StopRequestEndsAnEndlessLoop) {
    connect("calls");
    uint32_t result = 99;
    const uint32_t done = label("calls", "_program_done");
    std::thread run([&] { result = go(); });
    // The program has made its ten calls and loops in program_done.
    EXPECT_TRUE(awaitBoard([&] {
        const uint16_t pc = targetPc();
        return targetRunning() && pc >= done && pc <= done + 4;
    }));
    EXPECT_EQ(AG_GoStep(T51_GO_STOP, 0, nullptr), 0u);
    run.join();
    EXPECT_EQ(result, 0u);
    EXPECT_GE(host.pc & 0xFFFF, done) << "the target came to rest in program_done's loop";
    EXPECT_LE(host.pc & 0xFFFF, done + 4);
    EXPECT_EQ(internalRam(label("calls", "_call_count")), 10);
}

TEST_F(BoardTest, ExitDuringARunEndsItWithoutTouchingTheHostPc) {
    connect("calls");
    uint32_t result = 99;
    host.pc = kUntouchedPc;
    std::thread run([&] { result = go(); });
    EXPECT_TRUE(awaitBoard([&] { return targetRunning(); }));
    const size_t before = host.messages().size();
    AG_Init(T51_INIT_EXIT, 0);
    run.join();
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(host.pc, kUntouchedPc);
    const auto messages = host.messages();
    int linkLost = 0;
    for (size_t i = before; i < messages.size(); ++i) linkLost += messages[i].wParam == T51_MSG_LINK_LOST;
    EXPECT_EQ(linkLost, 2) << "the exit's notice and the interrupted run's";
}

// The exclusive pseudo-terminal, held by the run thread's poll when the exit comes: the
// start right after it opens the port again. The exit left the target running, so that
// start finds the monitor silent and says why; once the board is reset, a start finds it.
TEST_F(BoardTest, ExitDuringARunThenStartReopensThePort) {
    connect("calls");
    uint32_t result = 99;
    std::thread run([&] { result = go(); });
    EXPECT_TRUE(awaitBoard([&] { return targetRunning(); }));
    const size_t before = host.messages().size();
    AG_Init(T51_INIT_EXIT, 0);
    AG_Init(T51_INIT_START, 0);
    run.join();
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(targetRunning()) << "the exit left the target running";
    const char *why = t51LinkFailure();
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find("may still be running"), std::string::npos) << why;

    // A reset of the board halts its program; the next start finds the monitor.
    host.board().withMonitor([](sim::Monitor &m) { m.receive(0x1B, 0); });
    ASSERT_FALSE(targetRunning());
    AG_Init(T51_INIT_START, 0);
    EXPECT_EQ(AG_GoStep(T51_GO_STEP, 1, nullptr), 0u);
    EXPECT_EQ(host.pc, code(targetPc())) << "the new session steps the target";
    const auto messages = host.messages();
    int linkLost = 0;
    for (size_t i = before; i < messages.size(); ++i) linkLost += messages[i].wParam == T51_MSG_LINK_LOST;
    EXPECT_EQ(linkLost, 2) << "the exit's notice and the interrupted run's, none for the new sessions";
}

} // namespace
} // namespace t51::board
