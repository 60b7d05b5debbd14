// Memory and registers against sim51 on a pseudo-terminal, through the driver's exports
// only; the simulated CPU is the independent witness of what reached the target.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "sim/transport/pty_board.h"
#include "tests/support/driver_fixture.h"
#include "tether51/host.h"


namespace {

using t51::test::RecordingWindow;

// The register view the driver announces at start; the record itself lives only for the
// call, so the host keeps what it points to.
T51RegisterView announcedView{};

uintptr_t T51_CALL hostService(uint32_t request, uintptr_t argument) {
    if (request == T51_SERVICE_REGISTER_VIEW) announcedView = *reinterpret_cast<const T51RegisterView *>(argument);
    return 0;
}

sim::BoardOptions idleBoard() {
    sim::BoardOptions options;
    options.code = {0x80, 0xFE}; // SJMP $: the target has a program but stays halted here
    return options;
}

class TargetOnSim : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(board.start()) << board.error();
        ::setenv("TETHER51_COM1", board.devicePath().c_str(), 1);

        std::strcpy(reinterpret_cast<char *>(targetRecord + T51_TARGET_RECORD_OPTIONS_OFFSET), "-S1 -B115200 -O0");
        ASSERT_EQ(EnumRo351(targetRecord, 2), T51_ENUM_ANSWER);
        AG_Init(T51_INIT_HOST_WINDOW, reinterpret_cast<uintptr_t>(static_cast<HostWindowRecord *>(&window)));
        AG_Init(T51_INIT_HOST_MESSAGE, 0x8051);
        AG_Init(T51_INIT_HOST_SERVICE, reinterpret_cast<uintptr_t>(&hostService));
        AG_Init(T51_INIT_PC_SLOT, reinterpret_cast<uintptr_t>(&hostPc));
        announcedView = {};
        AG_Init(T51_INIT_START, 0);
        ASSERT_EQ(announcedView.itemCount, 22u);

        // A start keeps the register record of an earlier session (another board in this
        // process): a direct write marks it stale, so the first read comes from this board.
        uint8_t scratch = 0;
        ASSERT_EQ(access(T51_MEM_READ, 0xF000007F, &scratch, 1), T51_DONE) << "no link to sim51";
        ASSERT_EQ(access(T51_MEM_WRITE, 0xF000007F, &scratch, 1), T51_DONE);
    }

    void TearDown() override {
        AG_Init(T51_INIT_EXIT, 0);
        board.stop();
        ::unsetenv("TETHER51_COM1");
    }

    uint32_t access(uint32_t code, uint32_t address, uint8_t *buffer, uint32_t length) {
        record.address = address;
        return AG_MemAcc(code, buffer, &record, length);
    }

    T51RegisterItem *item(const char *name) {
        for (uint32_t i = 0; i < announcedView.itemCount; ++i)
            if (std::strcmp(announcedView.items[i].itemName, name) == 0) return &announcedView.items[i];
        ADD_FAILURE() << "no item " << name;
        return nullptr;
    }

    sim::PtyBoard board{idleBoard()};
    RecordingWindow window;
    uint8_t targetRecord[T51_TARGET_RECORD_SIZE] = {};
    uint32_t hostPc = 0;
    T51AccessAddress record{};
};

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 37);
    return bytes;
}

TEST_F(TargetOnSim, ExternalDataRoundTripInSeveralPieces) {
    std::vector<uint8_t> data = pattern(300, 3);
    ASSERT_EQ(access(T51_MEM_WRITE, 0x01000100, data.data(), 300), T51_DONE);
    std::vector<uint8_t> back(300);
    ASSERT_EQ(access(T51_MEM_READ, 0x01000100, back.data(), 300), T51_DONE);
    EXPECT_EQ(back, data);
    board.withCpu([&](sim::Cpu51 &cpu) {
        for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(cpu.external(static_cast<uint16_t>(0x100 + i)), data[i]);
    });
}

TEST_F(TargetOnSim, InternalRamWrittenIndirectlyIsSeenDirectlyBelow0x80) {
    std::vector<uint8_t> data = pattern(0x20, 9);
    ASSERT_EQ(access(T51_MEM_WRITE, 0xF3000040, data.data(), 0x20), T51_DONE);
    std::vector<uint8_t> direct(0x20);
    ASSERT_EQ(access(T51_MEM_READ, 0xF0000040, direct.data(), 0x20), T51_DONE);
    EXPECT_EQ(direct, data);

    // Above 0x7F the two spaces part: indirect reaches the upper RAM, direct the SFRs.
    std::vector<uint8_t> upper = pattern(0x80, 21);
    ASSERT_EQ(access(T51_MEM_WRITE, 0xF3000080, upper.data(), 0x80), T51_DONE);
    std::vector<uint8_t> upperBack(0x80);
    ASSERT_EQ(access(T51_MEM_READ, 0xF3000080, upperBack.data(), 0x80), T51_DONE);
    EXPECT_EQ(upperBack, upper);
    const uint8_t b = 0xA7;
    ASSERT_EQ(access(T51_MEM_WRITE, 0xF00000F0, const_cast<uint8_t *>(&b), 1), T51_DONE);
    board.withCpu([&](sim::Cpu51 &cpu) {
        for (size_t i = 0; i < upper.size(); ++i) ASSERT_EQ(cpu.indirect(static_cast<uint8_t>(0x80 + i)), upper[i]);
        EXPECT_EQ(cpu.b(), 0xA7);
        EXPECT_NE(cpu.indirect(0xF0), 0xA7) << "the SFR write must not land in upper RAM";
    });
}

TEST_F(TargetOnSim, DirectReadStopsAtTheEndOfTheSpace) {
    std::vector<uint8_t> buffer(128, 0xEE);
    board.withCpu([](sim::Cpu51 &cpu) { cpu.setDirect(0xF0, 0x3C); });
    ASSERT_EQ(access(T51_MEM_READ, 0xF00000C0, buffer.data(), 128), T51_DONE);
    EXPECT_EQ(buffer[0x30], 0x3C) << "B at 0xF0";
    for (size_t i = 64; i < 128; ++i) ASSERT_EQ(buffer[i], 0xEE);
}

TEST_F(TargetOnSim, CodeWriteReachesTheTargetAndLaterReadsComeFromTheCache) {
    std::vector<uint8_t> code = pattern(200, 0x40);
    ASSERT_EQ(access(T51_MEM_WRITE_CODE, 0x00002000, code.data(), 200), T51_DONE);
    board.withCpu([&](sim::Cpu51 &cpu) {
        for (size_t i = 0; i < code.size(); ++i) ASSERT_EQ(cpu.code(static_cast<uint16_t>(0x2000 + i)), code[i]);
        // Change the target behind the driver's back: a read that went to the target would see it.
        cpu.setCode(0x2010, static_cast<uint8_t>(~code[0x10]));
    });
    std::vector<uint8_t> back(200);
    ASSERT_EQ(access(T51_MEM_READ, 0xFF002000, back.data(), 200), T51_DONE);
    EXPECT_EQ(back, code) << "served from the cache, without traffic";

    // Uncached code is fetched from the target; the 64-byte read-ahead then serves the
    // following bytes even after they change on the target.
    uint8_t first[16] = {};
    ASSERT_EQ(access(T51_MEM_READ, 0xFF000000, first, 16), T51_DONE);
    EXPECT_EQ(first[0], 0x80);
    EXPECT_EQ(first[1], 0xFE);
    board.withCpu([](sim::Cpu51 &cpu) { cpu.setCode(0x0030, 0x55); });
    uint8_t next[16] = {};
    ASSERT_EQ(access(T51_MEM_READ, 0xFF000030, next, 16), T51_DONE);
    EXPECT_EQ(next[0], sim::Cpu51::kErasedCode) << "the byte fetched ahead (unwritten code), not the changed one";

    // The top of code reads without running past 0xFFFF.
    board.withCpu([](sim::Cpu51 &cpu) { cpu.setCode(0xFFFF, 0x22); });
    uint8_t top[16] = {};
    ASSERT_EQ(access(T51_MEM_READ, 0xFF00FFF0, top, 16), T51_DONE);
    EXPECT_EQ(top[15], 0x22);
}

TEST_F(TargetOnSim, RegistersThroughRegAccAndAllReg) {
    board.withCpu([](sim::Cpu51 &cpu) {
        cpu.setDirect(0xE0, 0x11);
        cpu.setDirect(0x82, 0x34);
        cpu.setDirect(0x83, 0x12);
        cpu.setIndirect(0x05, 0x55);
        cpu.setPc(0x0000);
    });
    uint8_t value[4] = {};
    ASSERT_EQ(AG_RegAcc(1, T51_REG_ACC, value), T51_DONE);
    EXPECT_EQ(value[0], 0x11);
    ASSERT_EQ(AG_RegAcc(1, 5, value), T51_DONE);
    EXPECT_EQ(value[0], 0x55);
    ASSERT_EQ(AG_RegAcc(1, T51_REG_DPTR, value), T51_DONE);
    EXPECT_EQ(value[0], 0x34);
    EXPECT_EQ(value[1], 0x12);

    const uint8_t r3 = 0x33, acc = 0xAC, dptr[2] = {0xCD, 0xAB};
    const uint32_t pc = 0xFF000123;
    ASSERT_EQ(AG_RegAcc(2, 3, const_cast<uint8_t *>(&r3)), T51_DONE);
    ASSERT_EQ(AG_RegAcc(2, T51_REG_ACC, const_cast<uint8_t *>(&acc)), T51_DONE);
    ASSERT_EQ(AG_RegAcc(2, T51_REG_DPTR, const_cast<uint8_t *>(dptr)), T51_DONE);
    ASSERT_EQ(AG_RegAcc(2, T51_REG_PC, const_cast<uint32_t *>(&pc)), T51_DONE);
    board.withCpu([](sim::Cpu51 &cpu) {
        EXPECT_EQ(cpu.reg(3), 0x33);
        EXPECT_EQ(cpu.acc(), 0xAC);
        EXPECT_EQ(cpu.dptr(), 0xABCD);
        EXPECT_EQ(cpu.pc(), 0x0123);
    });

    // A full write-back sends the record as it stands; a refresh reads it back unchanged.
    ASSERT_EQ(AG_AllReg(1, nullptr), T51_DONE);
    ASSERT_EQ(AG_AllReg(2, nullptr), T51_DONE);
    ASSERT_EQ(AG_AllReg(1, nullptr), T51_DONE);
    uint32_t pcBack = 0;
    ASSERT_EQ(AG_RegAcc(1, T51_REG_PC, &pcBack), T51_DONE);
    EXPECT_EQ(pcBack, 0xFF000123u);
    ASSERT_EQ(AG_RegAcc(1, 3, value), T51_DONE);
    EXPECT_EQ(value[0], 0x33);
}

TEST_F(TargetOnSim, RegisterViewShowsAndSetsTheTarget) {
    board.withCpu([](sim::Cpu51 &cpu) {
        cpu.setDirect(0xD0, 0x98);
        cpu.setPc(0x0ABC);
    });
    announcedView.getter(item("A"), T51_REGVIEW_REFRESH);
    EXPECT_EQ(hostPc, 0xFF000ABCu);
    T51RegisterItem *rs = item("RS");
    announcedView.getter(rs, 0);
    EXPECT_STREQ(rs->valueText, "3");
    T51RegisterItem *pc = item("PC  $");
    EXPECT_EQ(announcedView.getter(pc, 0), 0xFF000ABCu);
    EXPECT_STREQ(pc->valueText, "0x0ABC");

    const uint8_t spValue = 0x5F, dptr[2] = {0x78, 0x56}, pcValue[2] = {0x00, 0x02}, cy = 0;
    EXPECT_EQ(announcedView.setter(item("SP"), &spValue), 1u);
    EXPECT_EQ(announcedView.setter(item("DPTR"), dptr), 1u);
    EXPECT_EQ(announcedView.setter(item("PC  $"), pcValue), 1u);
    EXPECT_EQ(announcedView.setter(item("CY"), &cy), 1u);
    board.withCpu([](sim::Cpu51 &cpu) {
        EXPECT_EQ(cpu.sp(), 0x5F);
        EXPECT_EQ(cpu.dptr(), 0x5678);
        EXPECT_EQ(cpu.pc(), 0x0200);
        EXPECT_EQ(cpu.psw() & 0x98, 0x18) << "CY cleared, RS kept";
    });
}

TEST_F(TargetOnSim, BankSwitchThroughPswMovesR0ToR7) {
    board.withCpu([](sim::Cpu51 &cpu) {
        cpu.setDirect(0xD0, 0x00);
        for (uint8_t n = 0; n < 8; ++n) {
            cpu.setIndirect(n, static_cast<uint8_t>(0xB0 + n));        // bank 0
            cpu.setIndirect(0x10 + n, static_cast<uint8_t>(0x20 + n)); // bank 2
        }
    });
    uint8_t value[4] = {};
    ASSERT_EQ(AG_RegAcc(1, 7, value), T51_DONE);
    EXPECT_EQ(value[0], 0xB7);

    const uint8_t bank2 = 2;
    ASSERT_EQ(announcedView.setter(item("RS"), &bank2), 1u);
    board.withCpu([](sim::Cpu51 &cpu) { EXPECT_EQ(cpu.psw() & 0x18, 0x10); });
    for (uint32_t n = 0; n < 8; ++n) {
        ASSERT_EQ(AG_RegAcc(1, n, value), T51_DONE);
        EXPECT_EQ(value[0], 0x20 + n) << "R" << n << " of bank 2";
    }
    T51RegisterItem *r0 = item("R0");
    announcedView.getter(r0, 0);
    EXPECT_STREQ(r0->valueText, "0x20");

    const uint8_t r0Value = 0x77;
    ASSERT_EQ(AG_RegAcc(2, 0, const_cast<uint8_t *>(&r0Value)), T51_DONE);
    board.withCpu([](sim::Cpu51 &cpu) {
        EXPECT_EQ(cpu.indirect(0x10), 0x77);
        EXPECT_EQ(cpu.indirect(0x00), 0xB0) << "bank 0 untouched";
    });
}

} // namespace
