// The board monitor firmware alone, frame by frame on its serial line: the refusals the
// driver never provokes, and the single-step mechanism at its edges (a step onto RETI, a
// step of an IE write, steps into and through the program's own interrupt handler, a MOVX
// into the monitor's area).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "tests/integration/firmware/firmware_board.h"

namespace t51::test {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

constexpr uint8_t kSpaceControl = 0, kSpaceIndirect = 1, kSpaceDirect = 4, kSpaceCode = 5;

// A frame with its checksum appended.
Bytes frame(Bytes body) {
    uint8_t sum = 0;
    for (uint8_t b : body) sum = static_cast<uint8_t>(sum + b);
    body.push_back(static_cast<uint8_t>(-sum));
    return body;
}

Bytes ack(uint8_t status, uint8_t b2 = 0, uint8_t b3 = 0) { return {0x06, status, b2, b3, 0x00, 0x00, 0x04}; }

class FirmwareLine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(board.devicePath().empty()) << "sim51 with the firmware did not start";
        fd = ::open(board.devicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
    void TearDown() override {
        if (fd >= 0) ::close(fd);
    }

    // Sends the bytes and collects up to n reply bytes; the bound only ends a silent wait.
    Bytes exchange(const Bytes &out, size_t n) {
        EXPECT_EQ(::write(fd, out.data(), out.size()), static_cast<ssize_t>(out.size()));
        Bytes in;
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (in.size() < n && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            uint8_t buffer[64];
            const ssize_t k = ::read(fd, buffer, std::min(sizeof buffer, n - in.size()));
            if (k > 0) in.insert(in.end(), buffer, buffer + k);
        }
        return in;
    }
    Bytes write(uint8_t space, uint16_t address, const Bytes &data) {
        Bytes body{0x02, space, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address),
                   static_cast<uint8_t>(data.size())};
        body.insert(body.end(), data.begin(), data.end());
        return exchange(frame(body), 7);
    }
    Bytes read(uint8_t space, uint16_t address, uint8_t length) {
        const Bytes reply = exchange(
            frame({0x04, space, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), length}), length + 2u);
        if (reply.size() != length + 2u || reply[0] != 0x02) return {};
        return Bytes(reply.begin() + 1, reply.end() - 1);
    }
    void setPc(uint16_t pc) { ASSERT_EQ(write(kSpaceControl, pc, {}), ack(0)); }
    // One step; the new PC from the acknowledgement, or -1.
    int step() {
        const Bytes reply = exchange({0x0C, 0xF4}, 7);
        if (reply.size() != 7 || reply[0] != 0x06 || reply[1] != 0) return -1;
        return reply[2] << 8 | reply[3];
    }
    // ACC B R0-R7 DPH DPL PCH PCL PSW IE IP TCON TMOD SP PCON
    Bytes registers() {
        const Bytes reply = exchange({0x08, 0x01, 0x01, 0, 0, 0, 0, 0, 0, 0xF6}, 23);
        if (reply.size() != 23) return {};
        return Bytes(reply.begin() + 1, reply.end() - 1);
    }

    FirmwareBoard board;
    int fd = -1;
};

TEST_F(FirmwareLine, RefusalsCarryTheirOwnStatus) {
    struct Case {
        const char *what;
        Bytes request;
        Bytes reply;
    };
    Bytes badChecksum = frame({0x04, kSpaceCode, 0x80, 0x00, 4});
    badChecksum.back() ^= 1;
    const Case cases[] = {
        {"a frame that does not sum to 0", badChecksum, ack(0x01)},
        {"breakpoint mode 1", frame({0x06, 1, 0, 0, 0x80, 0x00}), ack(0x02, 0x80, 0x00)},
        {"breakpoint slot 10", frame({0x06, 0, 10, 0, 0x80, 0x00}), ack(0x03, 0x80, 0x00)},
        {"register/run form 2", frame({0x08, 0x02, 0x01, 0, 0, 0, 0, 0, 0}), ack(0x02)},
        {"run with stop form 3", frame({0x08, 0x00, 0x01, 0x05, 0x80, 0x00, 0x03, 0x80, 0x10}), ack(0x02)},
        {"space 3", frame({0x04, 3, 0x00, 0x00, 1}), ack(0x04)},
        {"space 9", frame({0x02, 9, 0x00, 0x10, 0}), ack(0x04, 0x00, 0x10)},
        {"direct RAM past 0xFF", frame({0x04, kSpaceDirect, 0x00, 0xF8, 9}), ack(0x03, 0x00, 0xF8)},
        {"indirect RAM at 0x100", frame({0x04, kSpaceIndirect, 0x01, 0x00, 1}), ack(0x03, 0x01, 0x00)},
        {"code past 0xFFFF", frame({0x04, kSpaceCode, 0xFF, 0xFF, 2}), ack(0x03, 0xFF, 0xFF)},
        {"the program counter's third byte", frame({0x04, kSpaceControl, 0x00, 0x01, 2}), ack(0x03, 0x00, 0x01)},
        {"a write into the ROM", frame({0x02, kSpaceCode, 0x01, 0x00, 1, 0x00}), ack(0x03, 0x01, 0x00)},
        {"a write reaching the monitor's area", frame({0x02, 2, 0xFE, 0xFF, 2, 1, 2}), ack(0x03, 0xFE, 0xFF)},
    };
    for (const Case &c : cases) EXPECT_EQ(exchange(c.request, 7), c.reply) << c.what;
    // A read of the last bytes of a space is no refusal.
    EXPECT_EQ(read(kSpaceDirect, 0xFE, 2).size(), 2u);
    EXPECT_EQ(read(kSpaceCode, 0xFFFE, 2).size(), 2u);
}

TEST_F(FirmwareLine, StrayBytesAndUnfinishedFramesLeaveTheLineUsable) {
    EXPECT_TRUE(exchange({0x42, 0x1B}, 1).empty()) << "a byte that starts no request and a stop byte while stopped";
    // Half a read request, then silence far longer than the gap: the firmware drops it.
    EXPECT_TRUE(exchange({0x04, kSpaceCode, 0x80}, 1).empty());
    EXPECT_EQ(read(kSpaceCode, 0x0000, 1), Bytes{0x02}) << "the next request stands on its own";
    const Bytes first = exchange({0x11}, 1), second = exchange({0x11}, 1);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0] ^ second[0], 0xFF) << "sync answers come in complementary pairs";
}

// RETI lets one more instruction run before the pending interrupt that ends the step.
TEST_F(FirmwareLine, StepOntoRetiRunsTheInstructionAfterIt) {
    ASSERT_EQ(write(kSpaceCode, 0x8100, {0x32}), ack(0));             // RETI
    ASSERT_EQ(write(kSpaceCode, 0x8200, {0x04, 0x04, 0x80, 0xFE}), ack(0)); // INC A, INC A, SJMP $
    ASSERT_EQ(write(kSpaceIndirect, 0x31, {0x00, 0x82}), ack(0));    // return address 0x8200
    ASSERT_EQ(write(kSpaceDirect, 0x81, {0x32}), ack(0));            // SP
    ASSERT_EQ(write(kSpaceDirect, 0xE0, {0x00}), ack(0));            // ACC
    setPc(0x8100);
    EXPECT_EQ(step(), 0x8201);
    const Bytes r = registers();
    ASSERT_EQ(r.size(), 21u);
    EXPECT_EQ(r[0], 1) << "one INC A ran";
    EXPECT_EQ(r[19], 0x30) << "SP after RETI";
    EXPECT_EQ(step(), 0x8202) << "then one instruction a step again";
}

// A write to IE holds interrupts off for one more instruction, as RETI does.
TEST_F(FirmwareLine, StepOfAnIeWriteRunsTheInstructionAfterIt) {
    ASSERT_EQ(write(kSpaceCode, 0x8300, {0xD2, 0xA8, 0x04, 0x04, 0x80, 0xFE}), ack(0)); // SETB EX0, INC A, INC A
    ASSERT_EQ(write(kSpaceDirect, 0xE0, {0x00}), ack(0));
    setPc(0x8300);
    EXPECT_EQ(step(), 0x8303);
    const Bytes r = registers();
    ASSERT_EQ(r.size(), 21u);
    EXPECT_EQ(r[0], 1);
    EXPECT_EQ(r[15], 0x01) << "IE as the program set it: EX0, not the monitor's EA and ES";
    EXPECT_EQ(read(kSpaceDirect, 0xA8, 1), Bytes{0x01});
    EXPECT_EQ(step(), 0x8304);
}

// Timer 0 overflows once; stepping on, the program enters its handler through the
// forwarded vector, is stepped through it and returns. (The program's timers run while the
// monitor waits for the host, as on the board: a timer left running would come due again.)
TEST_F(FirmwareLine, StepsIntoAndThroughTheProgramsInterruptHandler) {
    ASSERT_EQ(write(kSpaceCode, 0x8400,
                    {0x75, 0x8C, 0xFF,       // MOV TH0,#0xFF
                     0x75, 0x8A, 0xFF,       // MOV TL0,#0xFF
                     0x53, 0x89, 0xF0,       // ANL TMOD,#0xF0 (timer 1 stays the baud clock)
                     0x43, 0x89, 0x01,       // ORL TMOD,#0x01
                     0xD2, 0xA9,             // SETB ET0
                     0xD2, 0xAF,             // SETB EA
                     0xD2, 0x8C,             // SETB TR0: it overflows at once
                     0xC2, 0x8C,             // CLR TR0: only once, however long the host takes
                     0x80, 0xFE}),           // SJMP $
              ack(0));
    ASSERT_EQ(write(kSpaceCode, 0x800B, {0x02, 0x85, 0x00}), ack(0)); // LJMP handler
    ASSERT_EQ(write(kSpaceCode, 0x8500, {0x0F, 0xC2, 0x8C, 0x32}), ack(0)); // INC R7, CLR TR0, RETI
    ASSERT_EQ(write(kSpaceDirect, 0x07, {0x00}), ack(0));                  // R7 of bank 0
    ASSERT_EQ(write(kSpaceDirect, 0x81, {0x40}), ack(0));
    setPc(0x8400);
    int pc = 0;
    for (int i = 0; i < 20 && pc != 0x800B && pc >= 0; ++i) pc = step();
    ASSERT_EQ(pc, 0x800B) << "the step entered the handler";
    EXPECT_EQ(read(kSpaceIndirect, 0x41, 2), (Bytes{0x14, 0x84})) << "the handler returns to the SJMP";
    EXPECT_EQ(step(), 0x8500);
    EXPECT_EQ(step(), 0x8501);
    EXPECT_EQ(step(), 0x8503);
    EXPECT_EQ(step(), 0x8414) << "RETI, and the SJMP after it";
    const Bytes r = registers();
    ASSERT_EQ(r.size(), 21u);
    EXPECT_EQ(r[9], 1) << "R7: the handler ran once";
    EXPECT_EQ(r[19], 0x40) << "SP back where it was";
}

// The monitor's area is the monitor's: a MOVX there is overwritten at the next entry, and
// the program's registers come back as they were.
TEST_F(FirmwareLine, MovxIntoTheMonitorsAreaLeavesTheProgramsState) {
    ASSERT_EQ(write(kSpaceCode, 0x8600,
                    {0x90, 0xFF, 0xA0, // MOV DPTR,#0xFFA0: the saved R0
                     0x74, 0x55,       // MOV A,#0x55
                     0xF0,             // MOVX @DPTR,A
                     0x80, 0xFE}),
              ack(0));
    ASSERT_EQ(write(kSpaceDirect, 0x00, {0x12}), ack(0)); // R0
    setPc(0x8600);
    EXPECT_EQ(step(), 0x8603);
    EXPECT_EQ(step(), 0x8605);
    EXPECT_EQ(step(), 0x8606);
    const Bytes r = registers();
    ASSERT_EQ(r.size(), 21u);
    EXPECT_EQ(r[2], 0x12) << "R0";
    EXPECT_EQ(r[0], 0x55) << "ACC";
    EXPECT_EQ(r[10], 0xFF) << "DPH";
    EXPECT_EQ(r[11], 0xA0) << "DPL";
    EXPECT_EQ(step(), 0x8606) << "the monitor still steps";
}

} // namespace
} // namespace t51::test
