// The board monitor firmware alone, frame by frame on its serial line: the refusals the
// driver never provokes, and the single-step mechanism at its edges (a step onto RETI, a
// step of an IE write, steps into and through the program's own interrupt handler, a MOVX
// into the monitor's area).
//
// These run on sim51 only: they look where ucsim's s51 departs from the data book, and the
// monitor is written to the data book. Measured on ucsim 0.6.4: it takes an interrupt right
// after a bit write to IE (SETB EA), with no instruction held; it does not hold interrupts
// off after a write to IP; it picks the first pending request in polling order whatever
// the priorities (a due timer 0 request beats the port at high priority, so a step enters
// the handler one step sooner); on a receive overrun it keeps the newest byte. The driver's
// scenarios (firmware_board_test.cpp) run on both.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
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

// A refused read is answered with as many bytes as its data would have taken: the
// acknowledgement cut to that length or padded with zeros.
Bytes refusedRead(uint8_t length, uint8_t status, uint8_t b2 = 0, uint8_t b3 = 0) {
    Bytes reply = ack(status, b2, b3);
    reply.resize(length + 2u, 0x00);
    return reply;
}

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
    // Whatever arrives within a short while: a reply must leave nothing behind it.
    Bytes leftOver() {
        Bytes in;
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 150) > 0) {
            uint8_t buffer[64];
            const ssize_t k = ::read(fd, buffer, sizeof buffer);
            if (k <= 0) break;
            in.insert(in.end(), buffer, buffer + k);
        }
        return in;
    }
    // Run from `start` until `stop` (the protocol's run with a stop address); the run has
    // ended once the monitor answers a sync again.
    void runUntil(uint16_t start, uint16_t stop) {
        const Bytes reply = exchange(frame({0x08, 0x00, 0x01, 0x05, static_cast<uint8_t>(start >> 8),
                                            static_cast<uint8_t>(start), 0x05, static_cast<uint8_t>(stop >> 8),
                                            static_cast<uint8_t>(stop)}),
                                     7);
        ASSERT_EQ(reply.size(), 7u);
        ASSERT_EQ(reply[1], 0x00) << "the run was refused";
        ASSERT_TRUE(awaitHalt()) << "the run did not end";
    }
    // Sync bytes until the monitor answers one (it is silent while the program runs), at
    // most 10 s; any second answer still on its way is read off the line.
    bool awaitHalt() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            const uint8_t sync = 0x11;
            EXPECT_EQ(::write(fd, &sync, 1), 1);
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            leftOver();
            return true;
        }
        return false;
    }
    void setBreakpoint(uint8_t slot, uint16_t address) {
        ASSERT_EQ(exchange(frame({0x06, 0, slot, 0, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)}), 7),
                  ack(0));
    }
    // Steps until the PC is `pc` (true) or `limit` steps have gone by.
    bool stepTo(int pc, int limit) {
        for (int i = 0; i < limit; ++i) {
            const int now = step();
            if (now == pc) return true;
            if (now < 0) return false;
        }
        return false;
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
        {"a frame that does not sum to 0", badChecksum, refusedRead(4, 0x01)},
        {"breakpoint mode 1", frame({0x06, 1, 0, 0, 0x80, 0x00}), ack(0x02, 0x80, 0x00)},
        {"breakpoint slot 10", frame({0x06, 0, 10, 0, 0x80, 0x00}), ack(0x03, 0x80, 0x00)},
        {"register/run form 2", frame({0x08, 0x02, 0x01, 0, 0, 0, 0, 0, 0}), ack(0x02)},
        {"run with stop form 3", frame({0x08, 0x00, 0x01, 0x05, 0x80, 0x00, 0x03, 0x80, 0x10}), ack(0x02)},
        {"space 3", frame({0x04, 3, 0x00, 0x00, 1}), refusedRead(1, 0x04)},
        {"space 9", frame({0x02, 9, 0x00, 0x10, 0}), ack(0x04, 0x00, 0x10)},
        {"direct RAM past 0xFF", frame({0x04, kSpaceDirect, 0x00, 0xF8, 9}), refusedRead(9, 0x03, 0x00, 0xF8)},
        {"indirect RAM at 0x100", frame({0x04, kSpaceIndirect, 0x01, 0x00, 1}), refusedRead(1, 0x03, 0x01, 0x00)},
        {"code past 0xFFFF", frame({0x04, kSpaceCode, 0xFF, 0xFF, 2}), refusedRead(2, 0x03, 0xFF, 0xFF)},
        {"4 bytes of code past 0xFFFF", frame({0x04, kSpaceCode, 0xFF, 0xFE, 4}), refusedRead(4, 0x03, 0xFF, 0xFE)},
        {"5 bytes of code past 0xFFFF", frame({0x04, kSpaceCode, 0xFF, 0xFE, 5}), refusedRead(5, 0x03, 0xFF, 0xFE)},
        {"the program counter's third byte", frame({0x04, kSpaceControl, 0x00, 0x01, 2}),
         refusedRead(2, 0x03, 0x00, 0x01)},
        {"a write into the ROM", frame({0x02, kSpaceCode, 0x01, 0x00, 1, 0x00}), ack(0x03, 0x01, 0x00)},
        {"a write reaching the monitor's area", frame({0x02, 2, 0xFE, 0xFF, 2, 1, 2}), ack(0x03, 0xFE, 0xFF)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(exchange(c.request, c.reply.size()), c.reply) << c.what;
        EXPECT_EQ(leftOver(), Bytes{}) << c.what << ": nothing may stay queued for the next exchange";
    }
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

TEST_F(FirmwareLine, WritesLongerThanTheBufferAreRefused) {
    Bytes data(155);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(write(kSpaceCode, 0x9000, data), ack(0)) << "the longest write the buffer holds";
    EXPECT_EQ(read(kSpaceCode, 0x9000 + 154, 1), Bytes{155});
    for (size_t length : {156u, 255u}) {
        data.assign(length, 0x77);
        EXPECT_EQ(write(kSpaceCode, 0x9100, data), ack(0x03, 0x91, 0x00)) << length << " bytes";
        EXPECT_EQ(read(kSpaceCode, 0x9100, 1), Bytes{0xFF}) << length << " bytes: nothing written";
    }
}

// The serial port and its baud clock are the link: a host write that would change them is
// refused, one that leaves them as they are goes through.
TEST_F(FirmwareLine, SfrWritesThatWouldCutTheLinkAreRefused) {
    struct Case {
        const char *what;
        uint8_t sfr;
        uint8_t value;
        bool refused;
    };
    const Case cases[] = {
        {"SCON", 0x98, 0x50, true},
        {"SBUF", 0x99, 0x41, true},
        {"TL1", 0x8B, 0xFF, true},
        {"TH1", 0x8D, 0xFD, true},
        {"TCON with TR1 clear", 0x88, 0x10, true},
        {"TMOD with timer 1 in mode 1", 0x89, 0x11, true},
        {"PCON without SMOD", 0x87, 0x00, true},
        {"PCON into idle", 0x87, 0x81, true},
        {"IP with the port at low priority", 0xB8, 0x02, true},
        {"TCON with TR1 set", 0x88, 0x40, false},
        {"TMOD with timer 0 in mode 1", 0x89, 0x21, false},
        {"PCON as it is", 0x87, 0x80, false},
        {"IP with PT0 and the port high", 0xB8, 0x12, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(write(kSpaceDirect, c.sfr, {c.value}), c.refused ? ack(0x03, 0x00, c.sfr) : ack(0)) << c.what;
        EXPECT_EQ(read(kSpaceCode, 0x0000, 1), Bytes{0x02}) << c.what << ": the link still works";
    }
    EXPECT_EQ(write(kSpaceDirect, 0x8A, {0x12, 0x34, 0x56, 0x78}), ack(0x03, 0x00, 0x8A))
        << "a write over TL0, TL1, TH0, TH1";
    EXPECT_EQ(read(kSpaceDirect, 0x8A, 1), Bytes{0x00}) << "nothing of it written";
}

// The host's reset address 0x0000 is the program's reset entry for a run as for a PC write.
TEST_F(FirmwareLine, ARunFromTheResetAddressRunsTheProgram) {
    ASSERT_EQ(write(kSpaceCode, 0x8000, {0x04, 0x04, 0x80, 0xFE}), ack(0)); // INC A, INC A, SJMP $
    ASSERT_EQ(write(kSpaceDirect, 0xE0, {0x00}), ack(0));
    runUntil(0x0000, 0x8002);
    const Bytes r = registers();
    ASSERT_EQ(r.size(), 21u);
    EXPECT_EQ(r[12] << 8 | r[13], 0x8002);
    EXPECT_EQ(r[0], 2) << "both INC A ran";
}

// A step of two IE writes in a row (the core runs the second in the same step): both show.
TEST_F(FirmwareLine, TwoIeBitsSetInOneStepBothShow) {
    ASSERT_EQ(write(kSpaceCode, 0x8A00, {0xD2, 0xA9, 0xD2, 0xAF, 0x00, 0x80, 0xFE}), ack(0)); // SETB ET0, SETB EA
    ASSERT_EQ(write(kSpaceDirect, 0xA8, {0x00}), ack(0));
    setPc(0x8A00);
    ASSERT_GT(step(), 0x8A02);
    EXPECT_EQ(read(kSpaceDirect, 0xA8, 1), Bytes{0x82});
}

// Timer 2's request comes after the port's in the polling order: the step still enters
// its handler, and a breakpoint in the handler is reached by a run.
TEST_F(FirmwareLine, StepsAndRunsReachTheTimer2Handler) {
    ASSERT_EQ(write(kSpaceCode, 0x8700,
                    {0xD2, 0xAD,             // SETB ET2
                     0xD2, 0xAF,             // SETB EA
                     0xD2, 0xCF,             // SETB TF2: requested at once
                     0x80, 0xFE}),           // SJMP $
              ack(0));
    ASSERT_EQ(write(kSpaceCode, 0x802B, {0x02, 0x87, 0x80}), ack(0));       // LJMP handler
    ASSERT_EQ(write(kSpaceCode, 0x8780, {0xC2, 0xCF, 0x0F, 0x32}), ack(0)); // CLR TF2, INC R7, RETI
    ASSERT_EQ(write(kSpaceDirect, 0x07, {0x00}), ack(0));
    ASSERT_EQ(write(kSpaceDirect, 0x81, {0x40}), ack(0));
    setPc(0x8700);
    ASSERT_TRUE(stepTo(0x802B, 10)) << "the step entered the handler";
    EXPECT_EQ(read(kSpaceIndirect, 0x41, 2), (Bytes{0x06, 0x87})) << "the handler returns to the SJMP";
    EXPECT_EQ(step(), 0x8780);
    EXPECT_EQ(step(), 0x8782);
    EXPECT_EQ(step(), 0x8783);
    EXPECT_EQ(step(), 0x8706) << "RETI, and the SJMP after it";
    Bytes r = registers();
    ASSERT_EQ(r.size(), 21u);
    EXPECT_EQ(r[9], 1) << "R7: the handler ran once";
    EXPECT_EQ(r[19], 0x40) << "SP back where it was";

    setBreakpoint(0, 0x8782);
    ASSERT_EQ(write(kSpaceDirect, 0x81, {0x40}), ack(0));
    runUntil(0x8700, 0x8790);
    r = registers();
    ASSERT_EQ(r.size(), 21u);
    EXPECT_EQ(r[12] << 8 | r[13], 0x8782) << "the breakpoint in the handler";
}

// A program stopped inside its interrupt handler and then started elsewhere leaves that
// handler for good: the next interrupt of the program is taken again and the monitor
// keeps the board.
TEST_F(FirmwareLine, StoppedInAHandlerThenRestarted) {
    ASSERT_EQ(write(kSpaceCode, 0x8800,
                    {0xD2, 0xA9,             // SETB ET0
                     0xD2, 0xAF,             // SETB EA
                     0xD2, 0x8D,             // SETB TF0: requested at once
                     0x80, 0xFE}),           // SJMP $
              ack(0));
    ASSERT_EQ(write(kSpaceCode, 0x800B, {0x80, 0xFE}), ack(0)); // a handler that never returns
    ASSERT_EQ(write(kSpaceDirect, 0x81, {0x40}), ack(0));
    for (int round = 0; round < 3; ++round) {
        setPc(0x8800);
        ASSERT_TRUE(stepTo(0x800B, 10)) << "round " << round;
        EXPECT_EQ(step(), 0x800B) << "round " << round << ": inside the handler";
    }
    EXPECT_EQ(exchange({0x1B}, 1), Bytes{}) << "a stop byte while stopped";
    EXPECT_EQ(read(kSpaceCode, 0x0000, 1), Bytes{0x02}) << "the monitor still answers";
}

// The step of CLR ET0 with timer 0's request pending: the port was lowered for the request
// and is taken at low priority after all. The steps after it keep the program's state.
TEST_F(FirmwareLine, ClearingTheEnableOfADueInterruptKeepsTheProgramsState) {
    ASSERT_EQ(write(kSpaceCode, 0x8900,
                    {0xD2, 0xAF,             // SETB EA
                     0xD2, 0x8D,             // SETB TF0 (run with it: the EA write holds it)
                     0xD2, 0xA9,             // SETB ET0
                     0x00,                   // NOP (run with it)
                     0xC2, 0xA9,             // CLR ET0: the request stays pending
                     0x00,                   // NOP (run with it)
                     0x04,                   // INC A
                     0x04,                   // INC A
                     0x80, 0xFE}),           // SJMP $
              ack(0));
    ASSERT_EQ(write(kSpaceCode, 0x800B, {0x32}), ack(0)); // RETI
    ASSERT_EQ(write(kSpaceDirect, 0x81, {0x40}), ack(0));
    ASSERT_EQ(write(kSpaceDirect, 0x00, {0x5A}), ack(0));            // R0
    ASSERT_EQ(write(kSpaceDirect, 0x82, {0x34, 0x12}), ack(0));      // DPL, DPH
    ASSERT_EQ(write(kSpaceDirect, 0xE0, {0x10}), ack(0));            // ACC
    setPc(0x8900);
    int pc = 0;
    for (int i = 0; i < 8 && pc >= 0 && pc < 0x890C; ++i) pc = step();
    ASSERT_EQ(pc, 0x890C) << "every step ended in the program";
    EXPECT_EQ(step(), 0x890C);
    const Bytes r = registers();
    ASSERT_EQ(r.size(), 21u);
    EXPECT_EQ(r[0], 0x12) << "ACC: two INC A";
    EXPECT_EQ(r[2], 0x5A) << "R0";
    EXPECT_EQ(r[10] << 8 | r[11], 0x1234) << "DPTR";
    EXPECT_EQ(r[19], 0x40) << "SP";
}

// The erase (a long wait that does not follow a start) leaves program RAM reading as
// erased; the long wait of a connect (right after the start) leaves it alone.
TEST_F(FirmwareLine, EraseClearsProgramRam) {
    const Bytes start = frame({0x10, 0x01}), longWait = frame({0x12, 0, 0, 0, 0});
    ASSERT_EQ(write(kSpaceCode, 0x8000, {0x11, 0x22}), ack(0));
    ASSERT_EQ(write(kSpaceCode, 0xFEFE, {0x33, 0x44}), ack(0));
    ASSERT_EQ(exchange(start, 7), ack(0));
    ASSERT_EQ(exchange(longWait, 7), ack(0));
    EXPECT_EQ(read(kSpaceCode, 0x8000, 2), (Bytes{0x11, 0x22})) << "the connect's long wait";
    ASSERT_EQ(exchange(longWait, 7), ack(0));
    EXPECT_EQ(read(kSpaceCode, 0x8000, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_EQ(read(kSpaceCode, 0xFEFE, 2), (Bytes{0xFF, 0xFF}));
    EXPECT_NE(read(kSpaceCode, 0xFFC0, 1), Bytes{0xFF}) << "the monitor's area is not program RAM";
}

// A timer 0 tick every 2,000 or 500 cycles with a handler of seven instructions: stepped,
// the handler alone would take longer than the tick. A breakpoint run lets the handler run
// at full speed and reaches the breakpoint in the main loop; a breakpoint in the handler
// makes the run step the handlers and stop there.
TEST_F(FirmwareLine, BreakpointRunsKeepUpWithAFastTick) {
    for (const unsigned period : {2000u, 500u}) {
        const uint16_t reload = static_cast<uint16_t>(0x10000u - period);
        const uint8_t th = static_cast<uint8_t>(reload >> 8), tl = static_cast<uint8_t>(reload);
        ASSERT_EQ(write(kSpaceCode, 0x8B00,
                        {0x53, 0x89, 0xF0,   // ANL TMOD,#0xF0
                         0x43, 0x89, 0x01,   // ORL TMOD,#0x01
                         0x75, 0x8C, th,     // MOV TH0,#th
                         0x75, 0x8A, tl,     // MOV TL0,#tl
                         0xD2, 0xA9,         // SETB ET0
                         0xD2, 0xAF,         // SETB EA
                         0xD2, 0x8C,         // SETB TR0
                         0x0E,               // loop: INC R6
                         0xBE, 0x40, 0xFC,   // CJNE R6,#0x40,loop
                         0x00,               // NOP: the breakpoint
                         0xC2, 0x8C,         // CLR TR0
                         0x80, 0xFE}),       // SJMP $
                  ack(0));
        ASSERT_EQ(write(kSpaceCode, 0x800B, {0x02, 0x8C, 0x00}), ack(0)); // LJMP handler
        ASSERT_EQ(write(kSpaceCode, 0x8C00,
                        {0x75, 0x8C, th, 0x75, 0x8A, tl, // the reload
                         0x05, 0x30,                     // INC 0x30: the ticks
                         0x00, 0x00, 0x00, 0x32}),       // NOP NOP NOP RETI
                  ack(0));
        ASSERT_EQ(exchange(frame({0x06, 3, 1, 0, 0, 0}), 7), ack(0)); // slot 1 cleared
        ASSERT_EQ(write(kSpaceDirect, 0x81, {0x50}), ack(0));
        ASSERT_EQ(write(kSpaceDirect, 0x06, {0x00}), ack(0)); // R6
        ASSERT_EQ(write(kSpaceDirect, 0x30, {0x00}), ack(0));
        setBreakpoint(0, 0x8B16);
        runUntil(0x8B00, 0x8B1A);
        Bytes r = registers();
        ASSERT_EQ(r.size(), 21u) << period << ": the run did not reach the breakpoint";
        EXPECT_EQ(r[12] << 8 | r[13], 0x8B16) << period;
        EXPECT_EQ(r[8], 0x40) << period << ": R6, the loop ran to its end";
        const Bytes ticks = read(kSpaceDirect, 0x30, 1);
        ASSERT_EQ(ticks.size(), 1u);
        EXPECT_GE(ticks[0], 10) << period << ": the tick came many times during the run";
        EXPECT_EQ(r[19], 0x50) << period << ": SP";

        setBreakpoint(1, 0x8C06);
        ASSERT_EQ(write(kSpaceDirect, 0x06, {0x00}), ack(0));
        runUntil(0x8B12, 0x8B1A);
        r = registers();
        ASSERT_EQ(r.size(), 21u) << period;
        EXPECT_EQ(r[12] << 8 | r[13], 0x8C06) << period << ": the breakpoint in the handler";
        ASSERT_EQ(write(kSpaceDirect, 0x88, {0x40}), ack(0)); // TR0 off, TR1 on
    }
}
} // namespace
} // namespace t51::test
