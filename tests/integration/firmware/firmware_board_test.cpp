// The driver's host-side scenarios through its exports against the board monitor firmware,
// on a classic 8052 board (22.1184 MHz, 115200 baud) played by sim51 at a real board's speed
// and by ucsim's s51, a simulator written elsewhere: what the firmware only gets away with
// on one of them fails here. What the target holds is read back through the driver: the
// firmware is the only witness.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "map_file.h"
#include "tests/integration/firmware/firmware_board.h"
#include "tests/integration/run_flash/board_host.h"
#include "tests/support/wait.h"

namespace t51::board {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kProgramStart = 0x8000;
constexpr uint32_t xdata(uint32_t offset) { return 0x01000000u | offset; }
constexpr uint32_t direct(uint32_t offset) { return 0xF0000000u | offset; }
constexpr uint32_t indirect(uint32_t offset) { return 0xF3000000u | offset; }

class FirmwareTest : public ::testing::TestWithParam<test::Simulator> {
protected:
    void SetUp() override {
        ASSERT_FALSE(board.devicePath().empty()) << simulatorName(GetParam()) << " with the firmware did not start";
        host.connectPort(board.devicePath());
        uint8_t scratch = 0;
        ASSERT_EQ(read(direct(0x7F), &scratch, 1), 0u) << "no link to the firmware";
    }

    // Downloads a program built for 0x8000 and puts the PC at its reset entry.
    void load(const std::string &program) {
        std::string error;
        ASSERT_TRUE(host.offerHex(test::firmwareFile(program + "_8000.ihx"), error)) << error;
        AG_Init(T51_INIT_FLASH_ERASE, 0);
        AG_Init(T51_INIT_FLASH_DOWNLOAD, 0);
        setPc(kProgramStart);
    }
    void setPc(uint32_t address) {
        uint32_t pc = code(address);
        ASSERT_EQ(AG_RegAcc(2, T51_REG_PC, &pc), 0u);
    }
    uint32_t label(const std::string &program, const std::string &name) {
        const examples::MapFile map(test::firmwareFile(program + "_8000.map"));
        const auto address = map.address(name);
        EXPECT_TRUE(address.has_value()) << name;
        return address.value_or(0);
    }
    uint32_t read(uint32_t address, uint8_t *buffer, uint32_t length) {
        T51AccessAddress access{address, 0};
        return AG_MemAcc(T51_MEM_READ, buffer, &access, length);
    }
    uint32_t write(uint32_t address, const uint8_t *buffer, uint32_t length) {
        T51AccessAddress access{address, 0};
        return AG_MemAcc(T51_MEM_WRITE, const_cast<uint8_t *>(buffer), &access, length);
    }
    uint8_t byteAt(uint32_t address) {
        uint8_t value = 0;
        EXPECT_EQ(read(address, &value, 1), 0u) << std::hex << address;
        return value;
    }
    uint32_t targetPc() {
        uint32_t pc = 0;
        EXPECT_EQ(AG_RegAcc(1, T51_REG_PC, &pc), 0u);
        return pc;
    }
    uint32_t go() { return AG_GoStep(T51_GO, 0, nullptr); }
    uint32_t goUntil(uint32_t address) { return AG_GoStep(T51_GO_UNTIL, 0, &address); }
    // The run thread's go is under way once the driver refuses memory requests.
    bool executing() {
        uint8_t scratch = 0;
        return read(direct(0x7F), &scratch, 1) == 1;
    }
    // Stop requests until the run thread's go has returned: a request that comes before the
    // run frame reached the board finds it stopped and is dropped, so one may not be enough.
    void stopRun(std::thread &run) {
        std::atomic<bool> done{false};
        std::thread waiter([&] {
            run.join();
            done = true;
        });
        for (int i = 0; i < 20 && !done; ++i) {
            AG_GoStep(T51_GO_STOP, 0, nullptr);
            test::waitUntil([&] { return done.load(); }, 3s);
        }
        waiter.join();
    }

    test::FirmwareBoard board{GetParam()};
    BoardHost host;
};

TEST_P(FirmwareTest, DownloadAndReadBackEveryByte) {
    load("calls");
    t51::program::HexImage image;
    t51::program::HexError hexError;
    ASSERT_TRUE(t51::program::readIntelHexFile(test::firmwareFile("calls_8000.ihx"), image, hexError));
    const auto messages = host.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().text, "Flash Verify Done: " + std::to_string(image.totalBytes()) + " bytes programmed.\n");
    for (const auto &range : image.ranges) {
        std::vector<uint8_t> back(range.bytes.size());
        ASSERT_EQ(read(code(range.start), back.data(), static_cast<uint32_t>(back.size())), 0u);
        EXPECT_EQ(back, range.bytes) << "at " << range.start;
        // The same bytes as external data: one RAM answers both strobes.
        ASSERT_EQ(read(xdata(range.start), back.data(), static_cast<uint32_t>(back.size())), 0u);
        EXPECT_EQ(back, range.bytes) << "as external data at " << range.start;
    }
    uint8_t rom[4] = {};
    ASSERT_EQ(read(code(0x0000), rom, 4), 0u);
    EXPECT_EQ(rom[0], 0x02) << "the monitor's own reset vector: LJMP";
}

TEST_P(FirmwareTest, MemoryInEveryClassRoundTrips) {
    struct Case {
        const char *what;
        uint32_t address;
        uint32_t length;
    };
    const Case cases[] = {
        {"external data in program RAM, several frames", xdata(0x9000), 300},
        {"code in program RAM", code(0xA000), 40},
        {"direct RAM", direct(0x30), 16},
        {"indirect RAM above 0x80", indirect(0x90), 16},
        {"an SFR (TH0)", direct(0x8C), 1},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> data(c.length);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0x5A + i * 7);
        ASSERT_EQ(write(c.address, data.data(), c.length), 0u) << c.what;
        std::vector<uint8_t> back(c.length);
        ASSERT_EQ(read(c.address, back.data(), c.length), 0u) << c.what;
        EXPECT_EQ(back, data) << c.what;
    }
    // Indirect RAM below 0x80 is direct RAM.
    const uint8_t value = 0xC3;
    ASSERT_EQ(write(indirect(0x40), &value, 1), 0u);
    EXPECT_EQ(byteAt(direct(0x40)), 0xC3);
}

TEST_P(FirmwareTest, WritesTheBoardCannotTakeAreRefused) {
    const uint8_t value = 0x11;
    EXPECT_NE(write(code(0x0000), &value, 1), 0u) << "the ROM";
    EXPECT_NE(write(xdata(0xFFA0), &value, 1), 0u) << "the monitor's area";
    EXPECT_EQ(byteAt(code(0x0000)), 0x02) << "the ROM kept its LJMP";
}

TEST_P(FirmwareTest, RegistersAreKeptAcrossASingleStep) {
    load("calls");
    // MOV A,#0x55 at the program's start; everything else must come back as written.
    const uint8_t program[] = {0x74, 0x55, 0x80, 0xFE};
    T51AccessAddress access{code(kProgramStart), 0};
    ASSERT_EQ(AG_MemAcc(T51_MEM_WRITE, const_cast<uint8_t *>(program), &access, sizeof program), 0u);
    setPc(kProgramStart);
    for (uint8_t n = 0; n < 8; ++n) {
        const uint8_t v = static_cast<uint8_t>(0xA0 + n);
        ASSERT_EQ(AG_RegAcc(2, n, const_cast<uint8_t *>(&v)), 0u);
    }
    const uint8_t dptr[2] = {0x34, 0x12};
    ASSERT_EQ(AG_RegAcc(2, T51_REG_DPTR, const_cast<uint8_t *>(dptr)), 0u);
    const uint8_t sp = 0x40, b = 0x99, psw = 0x42;
    ASSERT_EQ(write(direct(0x81), &sp, 1), 0u);
    ASSERT_EQ(write(direct(0xF0), &b, 1), 0u);
    ASSERT_EQ(write(direct(0xD0), &psw, 1), 0u);
    const uint8_t stackByte = 0x6B;
    ASSERT_EQ(write(indirect(0x40), &stackByte, 1), 0u);

    ASSERT_EQ(AG_GoStep(T51_GO_STEP, 1, nullptr), 0u);
    EXPECT_EQ(host.pc, code(kProgramStart + 2));
    ASSERT_EQ(AG_AllReg(1, nullptr), 0u);
    uint8_t value[4] = {};
    for (uint32_t n = 0; n < 8; ++n) {
        ASSERT_EQ(AG_RegAcc(1, n, value), 0u);
        EXPECT_EQ(value[0], 0xA0 + n) << "R" << n;
    }
    ASSERT_EQ(AG_RegAcc(1, T51_REG_ACC, value), 0u);
    EXPECT_EQ(value[0], 0x55);
    ASSERT_EQ(AG_RegAcc(1, T51_REG_DPTR, value), 0u);
    EXPECT_EQ(value[0], 0x34);
    EXPECT_EQ(value[1], 0x12);
    EXPECT_EQ(byteAt(direct(0x81)), 0x40) << "SP";
    EXPECT_EQ(byteAt(direct(0xF0)), 0x99) << "B";
    EXPECT_EQ(byteAt(direct(0xD0)) & 0xFE, 0x42) << "PSW but its parity bit";
    EXPECT_EQ(byteAt(indirect(0x40)), 0x6B) << "the top of the program's stack";
}

TEST_P(FirmwareTest, GoUntilThenSteps) {
    load("calls");
    const uint32_t function = code(label("calls", "_count_calls"));
    EXPECT_EQ(goUntil(function), 0u);
    EXPECT_EQ(host.pc, function);
    EXPECT_EQ(byteAt(direct(label("calls", "_call_count"))), 0);
    for (uint32_t count : {1u, 5u}) {
        EXPECT_EQ(AG_GoStep(T51_GO_STEP, count, nullptr), 0u);
        EXPECT_EQ(host.pc, targetPc()) << "after " << count << " steps";
    }
    EXPECT_NE(host.pc, function);
}

TEST_P(FirmwareTest, BreakpointWithPassCountThree) {
    load("calls");
    const uint32_t function = code(label("calls", "_count_calls"));
    T51BreakpointRecord &bp = host.addBreakpoint(function, 3);
    EXPECT_EQ(go(), 0u);
    EXPECT_EQ(host.pc, function);
    EXPECT_EQ(targetPc(), function);
    EXPECT_EQ(byteAt(direct(label("calls", "_call_count"))), 2) << "two calls ran, the third stands at its start";
    EXPECT_EQ(bp.passCount, 1u);
}

TEST_P(FirmwareTest, CommandBreakpointAndGoUntilTheEnd) {
    load("calls");
    host.addBreakpoint(code(label("calls", "_count_calls")), 2, "display call_count\n");
    const uint32_t done = code(label("calls", "_program_done"));
    EXPECT_EQ(goUntil(done), 0u);
    EXPECT_EQ(host.pc, done);
    EXPECT_EQ(byteAt(direct(label("calls", "_call_count"))), 10);
    EXPECT_EQ(host.commands(), std::vector<std::string>(9, "display call_count\n")) << "calls 2 to 10";
}

TEST_P(FirmwareTest, StopFromAnotherThreadEndsAFreeRun) {
    load("calls");
    uint32_t result = 99;
    std::thread run([&] { result = go(); });
    ASSERT_TRUE(test::waitUntil([&] { return executing(); }, 30s));
    stopRun(run);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(host.pc, targetPc()) << "the driver and the firmware agree where it stopped";
    // The program goes on from there to its end.
    const uint32_t done = code(label("calls", "_program_done"));
    EXPECT_EQ(goUntil(done), 0u);
    EXPECT_EQ(byteAt(direct(label("calls", "_call_count"))), 10);
}

TEST_P(FirmwareTest, ExitDuringARunThenStartAgain) {
    load("calls");
    uint32_t result = 99;
    std::thread run([&] { result = go(); });
    ASSERT_TRUE(test::waitUntil([&] { return executing(); }, 30s));
    AG_Init(T51_INIT_EXIT, 0);
    AG_Init(T51_INIT_START, 0);
    run.join();
    EXPECT_EQ(result, 0u);
    // The exit left the program running free, and then the firmware hears nothing but the
    // stop byte: the start finds it silent and says why.
    const char *why = t51LinkFailure();
    ASSERT_NE(why, nullptr);
    EXPECT_NE(std::string(why).find("may still be running"), std::string::npos) << why;

    // A reset of the board brings the monitor back, and a start finds it.
    AG_Init(T51_INIT_EXIT, 0);
    board.powerUp();
    ASSERT_FALSE(board.devicePath().empty()) << "sim51 with the firmware did not start again";
    host.connectPort(board.devicePath());
    EXPECT_EQ(AG_GoStep(T51_GO_STEP, 1, nullptr), 0u);
    EXPECT_EQ(host.pc, targetPc()) << "the new session steps the target";
}

#ifdef UCSIM_S51_PATH
constexpr test::Simulator kSimulators[] = {test::Simulator::Sim51, test::Simulator::Ucsim};
#else
constexpr test::Simulator kSimulators[] = {test::Simulator::Sim51};
#endif
INSTANTIATE_TEST_SUITE_P(Boards, FirmwareTest, ::testing::ValuesIn(kSimulators),
                         [](const ::testing::TestParamInfo<test::Simulator> &info) {
                             return std::string(test::simulatorName(info.param));
                         });

} // namespace
} // namespace t51::board
