// The register record: one block read serves every query, write-back order and targets,
// program counter bookkeeping, and what a silent monitor leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "target_access/register_file.h"
#include "tests/support/board_fixture.h"

namespace t51::test {
namespace {

constexpr uint8_t kWrite = 0x02;

class Registers : public BoardDriverTest {
protected:
    void SetUp() override {
        BoardDriverTest::SetUp();
        attachHostWindow();
        openBoard();
        sim::Cpu51 &cpu = board().cpu();
        cpu.setDirect(0xE0, 0xA0); // ACC
        cpu.setDirect(0xF0, 0xB0); // B
        cpu.setDirect(0xD0, 0x08); // PSW: bank 1 (its parity bit follows ACC)
        for (uint8_t n = 0; n < 8; ++n) cpu.setDirect(static_cast<uint8_t>(0x08 + n), static_cast<uint8_t>(0x10 + n));
        cpu.setDirect(0x82, 0x34); // DPL
        cpu.setDirect(0x83, 0x12); // DPH
        cpu.setDirect(0x81, 0x2F); // SP
        cpu.setPc(0x1234);
    }
    size_t blockReads() const { return sentOf(0x08).size(); }

    // (space, address, data) of each write request, in order.
    std::vector<std::tuple<uint8_t, uint16_t, Bytes>> writesSent() const {
        std::vector<std::tuple<uint8_t, uint16_t, Bytes>> out;
        for (const SentRequest &r : sentOf(kWrite)) out.emplace_back(r.space, r.address, r.data);
        return out;
    }
};

TEST_F(Registers, OneBlockReadServesEveryQueryUntilAWrite) {
    uint8_t value[4] = {};
    ASSERT_EQ(regAccExport(1, T51_REG_ACC, value), T51_DONE);
    EXPECT_EQ(value[0], 0xA0);
    ASSERT_EQ(regAccExport(1, 3, value), T51_DONE);
    EXPECT_EQ(value[0], 0x13) << "R3 of bank 1";
    ASSERT_EQ(regAccExport(1, T51_REG_DPTR, value), T51_DONE);
    EXPECT_EQ(value[0], 0x34);
    EXPECT_EQ(value[1], 0x12);
    uint32_t pc = 0;
    ASSERT_EQ(regAccExport(1, T51_REG_PC, &pc), T51_DONE);
    EXPECT_EQ(pc, 0xFF001234u);
    EXPECT_EQ(blockReads(), 1u);

    const RegisterRecord &r = driverState().registers;
    EXPECT_EQ(r.sp, 0x2F);
    EXPECT_EQ(r.psw, 0x08);
    EXPECT_EQ(r.b, 0xB0);
    EXPECT_EQ(driverState().currentPc.load(), 0xFF001234u);

    const uint8_t newR0 = 0x99;
    ASSERT_EQ(regAccExport(2, 0, const_cast<uint8_t *>(&newR0)), T51_DONE);
    EXPECT_EQ(driverState().registersValid.load(), 0);
    ASSERT_EQ(regAccExport(1, 0, value), T51_DONE);
    EXPECT_EQ(value[0], 0x99) << "written into bank 1 and read back from the target";
    EXPECT_EQ(board().cpu().indirect(0x08), 0x99);
    EXPECT_EQ(blockReads(), 2u);
}

// A host that asks for a register this driver does not serve gets the answer of any read
// (the record is still refreshed) and nothing in its value; a write of one does nothing
// and is not reported as done.
TEST_F(Registers, UnknownRegisterIsNeitherReadNorWritten) {
    uint8_t value[4] = {0x77, 0x77, 0x77, 0x77};
    for (const uint32_t number : {8u, 21u, 0x501u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(regAccExport(1, number, value), T51_DONE);
        EXPECT_EQ(Bytes(value, value + 4), Bytes(4, 0x77));
        EXPECT_EQ(regAccExport(2, number, value), T51_WRITE_FAILED);
    }
    EXPECT_EQ(blockReads(), 1u) << "a read still refreshes the record";
    EXPECT_TRUE(writesSent().empty());
}

TEST_F(Registers, SingleRegisterWritesGoToTheirPlaces) {
    driverState().registers.psw = 0x08;
    const uint8_t r3 = 0x55;
    regAccExport(2, 3, const_cast<uint8_t *>(&r3));
    const uint8_t acc = 0x66;
    regAccExport(0x10002, T51_REG_ACC, const_cast<uint8_t *>(&acc));
    const uint8_t dptr[2] = {0x34, 0x12};
    regAccExport(2, T51_REG_DPTR, const_cast<uint8_t *>(dptr));
    EXPECT_EQ(writesSent(), (std::vector<std::tuple<uint8_t, uint16_t, Bytes>>{
                                {4, 0x0B, {0x55}}, {4, 0xE0, {0x66}}, {4, 0x82, {0x34}}, {4, 0x83, {0x12}}}));
    EXPECT_EQ(blockReads(), 0u) << "a write never refreshes";
}

TEST_F(Registers, ProgramCounterWriteSetsTargetRecordAndCurrentPc) {
    const uint32_t pc = 0xFF000100;
    ASSERT_EQ(regAccExport(2, T51_REG_PC, const_cast<uint32_t *>(&pc)), T51_DONE);
    EXPECT_EQ(writesSent(), (std::vector<std::tuple<uint8_t, uint16_t, Bytes>>{{0, 0x100, {}}}));
    EXPECT_EQ(written().back().size(), 6u);
    EXPECT_EQ(board().cpu().pc(), 0x0100);
    EXPECT_EQ(driverState().registers.pc, pc);
    EXPECT_EQ(driverState().currentPc.load(), pc);

    setTargetPc(driverState(), 0);
    EXPECT_EQ(driverState().registers.pc, 0u) << "kept as given, without a class tag";
    EXPECT_EQ(driverState().currentPc.load(), pc) << "setTargetPc leaves currentPc alone";
}

TEST_F(Registers, WriteBackOfEverythingFollowsTheFixedOrder) {
    RegisterRecord &r = driverState().registers;
    r.psw = 0x10;
    for (int n = 0; n < 8; ++n) r.r[n] = static_cast<uint8_t>(0x70 + n);
    r.sp = 0x81;
    r.b = 0xBB;
    r.acc = 0xAA;
    r.dpl = 0xD1;
    r.dph = 0xD2;
    r.pc = 0xFF000456;
    driverState().registersValid = 1;
    ASSERT_EQ(allRegExport(2), T51_DONE);
    EXPECT_EQ(writesSent(), (std::vector<std::tuple<uint8_t, uint16_t, Bytes>>{
                                {0, 0x456, {}},
                                {4, 0x10, {0x70}}, {4, 0x11, {0x71}}, {4, 0x12, {0x72}}, {4, 0x13, {0x73}},
                                {4, 0x14, {0x74}}, {4, 0x15, {0x75}}, {4, 0x16, {0x76}}, {4, 0x17, {0x77}},
                                {4, 0x81, {0x81}}, {4, 0xD0, {0x10}}, {4, 0xF0, {0xBB}}, {4, 0xE0, {0xAA}},
                                {4, 0x82, {0xD1}}, {4, 0x83, {0xD2}}}));
    EXPECT_EQ(driverState().registersValid.load(), 0);

    clearWritten();
    ASSERT_EQ(allRegExport(1), T51_DONE);
    ASSERT_EQ(allRegExport(1), T51_DONE);
    EXPECT_EQ(blockReads(), 1u);
    EXPECT_EQ(r.r[0], 0x70) << "bank 2 read back";
    EXPECT_EQ(allRegExport(0), T51_NOT_HANDLED);
}

TEST_F(Registers, RefusalsSendNothingAndSkipTheLinkCheck) {
    uint8_t value[4] = {};
    const struct {
        int executing, connected;
        bool window;
    } states[] = {{1, 1, true}, {0, 0, true}, {0, 1, false}};
    for (const auto &st : states) {
        driverState().executing = st.executing;
        driverState().connected = st.connected;
        driverState().hostWindow = st.window ? &window : nullptr;
        EXPECT_EQ(regAccExport(1, 0, value), T51_REFUSED);
        EXPECT_EQ(regAccExport(2, 0, value), T51_REFUSED);
        EXPECT_EQ(regAccExport(3, 0, value), T51_REFUSED);
        EXPECT_EQ(allRegExport(1), T51_REFUSED);
        EXPECT_EQ(allRegExport(2), T51_REFUSED);
    }
    EXPECT_TRUE(written().empty());
    EXPECT_TRUE(window.messages.empty());
    driverState().executing = 0;
    driverState().connected = 1;
    attachHostWindow();
    EXPECT_EQ(regAccExport(3, 0, value), T51_NOT_HANDLED);
}

TEST_F(Registers, NoRefreshWhileTheTargetRuns) {
    driverState().executing = 1;
    refreshRegisters(driverState());
    EXPECT_EQ(driverState().registersValid.load(), 0);
    EXPECT_TRUE(written().empty());
}

TEST_F(Registers, SilentMonitorLeavesTheLastValuesMarkedAsNotRead) {
    RegisterRecord &r = driverState().registers;
    r.acc = 0x42;
    r.pc = 0xFF000777;
    openBoardBehindScript();
    silentFor = [](const SentRequest &) { return true; };
    uint8_t value[4] = {};
    EXPECT_EQ(regAccExport(1, T51_REG_ACC, value), T51_READ_FAILED);
    EXPECT_EQ(value[0], 0x42) << "the last value is still handed over";
    EXPECT_EQ(r.pc, 0xFF000777u);
    EXPECT_EQ(driverState().currentPc.load(), 0xFF000777u);

    EXPECT_EQ(readStopPc(driverState()), 0xFF000777u) << "a failed stop read keeps the known pc";
    silentFor = nullptr;
    driverState().registersValid = 0; // as a step or run would leave it
    EXPECT_EQ(regAccExport(1, T51_REG_ACC, value), T51_DONE);
    EXPECT_EQ(value[0], 0xA0);
    board().cpu().setPc(0xABCD);
    EXPECT_EQ(readStopPc(driverState()), 0xFF00ABCDu);
    EXPECT_EQ(r.pc, 0xFF00ABCDu);
    EXPECT_EQ(driverState().currentPc.load(), 0xFF001234u) << "the caller stores it there";
}

// A silent board costs one register-block exchange, not one per read: every read after the
// failed refresh is answered from the record with the failure, until something clears it.
TEST_F(Registers, AFailedRefreshIsAskedOnceAndEveryReadReportsIt) {
    openBoardBehindScript();
    silentFor = [](const SentRequest &) { return true; };
    uint8_t value[4] = {};
    uint32_t pc = 0;
    const struct {
        const char *what;
        std::function<uint32_t()> read;
    } reads[] = {
        {"R0", [&] { return regAccExport(1, 0, value); }},
        {"A", [&] { return regAccExport(1, T51_REG_ACC, value); }},
        {"DPTR", [&] { return regAccExport(1, T51_REG_DPTR, value); }},
        {"PC", [&] { return regAccExport(1, T51_REG_PC, &pc); }},
        {"register 8", [&] { return regAccExport(1, 8, value); }},
        {"all", [] { return allRegExport(1); }},
    };
    for (const auto &read : reads) EXPECT_EQ(read.read(), T51_READ_FAILED) << read.what;
    EXPECT_EQ(blockReads(), 1u) << "one register-block request in all";
    EXPECT_EQ(pc >> 24, 0xFFu) << "still a code address";

    // A write clears the record: the next read asks again (and fails again, once).
    silentFor = [](const SentRequest &r) { return r.command == 0x08; };
    const uint8_t acc = 0x55;
    EXPECT_EQ(regAccExport(2, T51_REG_ACC, const_cast<uint8_t *>(&acc)), T51_DONE);
    for (const auto &read : reads) EXPECT_EQ(read.read(), T51_READ_FAILED) << read.what;
    EXPECT_EQ(blockReads(), 2u);

    silentFor = nullptr;
    driverState().registersValid = 0; // a step, a run or a write
    EXPECT_EQ(regAccExport(1, T51_REG_ACC, value), T51_DONE);
    EXPECT_EQ(value[0], 0x55);
    EXPECT_EQ(allRegExport(1), T51_DONE);
}

// A register write the monitor does not acknowledge is not done: both exports say so.
TEST_F(Registers, WritesTheMonitorDoesNotAcknowledgeFail) {
    openBoardBehindScript();
    silentFor = [](const SentRequest &r) { return r.command == kWrite; };
    const uint8_t byte = 0x55;
    const uint8_t dptr[2] = {0x34, 0x12};
    const uint32_t pc = 0xFF000100;
    EXPECT_EQ(regAccExport(2, 3, const_cast<uint8_t *>(&byte)), T51_WRITE_FAILED);
    EXPECT_EQ(regAccExport(2, T51_REG_ACC, const_cast<uint8_t *>(&byte)), T51_WRITE_FAILED);
    EXPECT_EQ(regAccExport(2, T51_REG_DPTR, const_cast<uint8_t *>(dptr)), T51_WRITE_FAILED);
    EXPECT_EQ(regAccExport(2, T51_REG_PC, const_cast<uint32_t *>(&pc)), T51_WRITE_FAILED);
    clearWritten();
    EXPECT_EQ(allRegExport(2), T51_WRITE_FAILED);
    EXPECT_EQ(writesSent().size(), 15u) << "every register is still sent";
    // Only the last write fails: still not done.
    silentFor = [](const SentRequest &r) { return r.command == kWrite && r.address == 0x83; };
    EXPECT_EQ(allRegExport(2), T51_WRITE_FAILED);
    silentFor = nullptr;
    EXPECT_EQ(allRegExport(2), T51_DONE);
    EXPECT_EQ(regAccExport(2, T51_REG_ACC, const_cast<uint8_t *>(&byte)), T51_DONE);
}

// Whatever became of the reads, the host is handed a program counter in the code class.
TEST_F(Registers, ProgramCounterIsACodeAddressWhenNoReadEverWorked) {
    openBoardBehindScript();
    silentFor = [](const SentRequest &) { return true; };
    uint32_t pc = 0;
    EXPECT_EQ(regAccExport(1, T51_REG_PC, &pc), T51_READ_FAILED);
    EXPECT_EQ(pc, 0xFF000000u);
    EXPECT_EQ(driverState().currentPc.load(), 0xFF000000u);

    setTargetPc(driverState(), 0x0123); // kept as given, without a class tag
    EXPECT_EQ(readStopPc(driverState()), 0xFF000123u);
}

} // namespace
} // namespace t51::test
