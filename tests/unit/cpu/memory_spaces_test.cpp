// Address spaces, reset state, port pins versus latches, the SFR handler table and the
// length of every opcode.
#include "cpu_fixture.h"

#include "sim/cpu/sfr_map.h"

namespace sim::test {
namespace {

TEST(Reset, SetsTheRegistersAndKeepsMemory)
{
    Cpu51 cpu;
    cpu.setIndirect(0x40, 0x12);
    cpu.setExternal(0x4000, 0x34);
    cpu.setPc(0x1234);
    cpu.setDirect(0xE0, 0x55);
    cpu.setDirect(0x81, 0x60);
    cpu.step();
    cpu.reset();
    EXPECT_EQ(cpu.pc(), 0);
    EXPECT_EQ(cpu.sp(), 0x07);
    EXPECT_EQ(cpu.acc(), 0);
    EXPECT_EQ(cpu.psw(), 0);
    EXPECT_EQ(cpu.cycles(), 0u);
    EXPECT_EQ(cpu.instructions(), 0u);
    EXPECT_EQ(cpu.indirect(0x40), 0x12);
    EXPECT_EQ(cpu.external(0x4000), 0x34);
    for (const SfrDefinition &d : derivativeSfrs())
        EXPECT_EQ(cpu.direct(d.address), d.resetValue) << d.name;
    for (uint8_t port : {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xC8, 0xE8, 0xF8})
        EXPECT_EQ(cpu.direct(port), 0xFF) << std::hex << int{port};
}

// A board whose program RAM answers both PSEN and RD: from the boundary up, MOVX reaches
// code memory; below it, external RAM stays apart.
TEST(CodeRam, MovxFromTheBoundaryUpReachesCodeMemory)
{
    Cpu51 cpu;
    cpu.setCodeRamFrom(0x8000);
    const uint8_t program[] = {
        0x90, 0x80, 0x00, 0x74, 0x5A, 0xF0, // MOV DPTR,#0x8000 ; MOV A,#0x5A ; MOVX @DPTR,A
        0x90, 0x7F, 0xFF, 0xF0,             // MOV DPTR,#0x7FFF ; MOVX @DPTR,A
        0x90, 0x90, 0x00, 0xE0,             // MOV DPTR,#0x9000 ; MOVX A,@DPTR
    };
    for (uint16_t i = 0; i < sizeof program; ++i) cpu.setCode(i, program[i]);
    cpu.setCode(0x9000, 0xC3);
    for (int i = 0; i < 7; ++i) cpu.step();
    EXPECT_EQ(cpu.code(0x8000), 0x5A);
    EXPECT_EQ(cpu.external(0x8000), 0x00) << "not the separate external RAM";
    EXPECT_EQ(cpu.external(0x7FFF), 0x5A) << "below the boundary: external RAM";
    EXPECT_EQ(cpu.code(0x7FFF), Cpu51::kErasedCode) << "code below the boundary is untouched";
    EXPECT_EQ(cpu.acc(), 0xC3) << "a MOVX read above it sees code memory";
}

// A device answers MOVX at its own address only: its neighbours in the same 256-byte page
// and the same offset in other pages reach memory, and an unmapped device is forgotten.
TEST(MappedDevices, AnswerOnlyAtTheirAddress)
{
    struct Fixed : MappedDevice {
        uint8_t value;
        uint8_t written = 0;
        explicit Fixed(uint8_t v) : value(v) {}
        uint8_t read() override { return value; }
        void write(uint8_t v) override { written = v; }
    };
    Cpu51 cpu;
    std::vector<Fixed> devices;
    devices.reserve(Cpu51::kExternalDevices);
    for (unsigned i = 0; i < Cpu51::kExternalDevices; ++i) {
        devices.emplace_back(static_cast<uint8_t>(0xA0 + i));
        ASSERT_TRUE(cpu.mapDevice(DeviceSpace::External, static_cast<uint16_t>(i * 0x1001), &devices.back()));
    }
    Fixed extra(0);
    EXPECT_FALSE(cpu.mapDevice(DeviceSpace::External, 0x0002, &extra)) << "the slots are full";
    for (uint16_t address : {0x1000, 0x1002, 0x2001, 0x0101}) cpu.setExternal(address, 0x11);
    EXPECT_TRUE(cpu.mapDevice(DeviceSpace::External, 0x3003, nullptr));
    cpu.setExternal(0x3003, 0x33);
    const struct {
        uint16_t address;
        uint8_t read;
    } reads[] = {{0x1001, 0xA1}, {0x1000, 0x11}, {0x1002, 0x11}, {0x2001, 0x11},
                 {0x0101, 0x11}, {0x2002, 0xA2}, {0x3003, 0x33}, {0xF00F, 0xAF}};
    for (const auto &r : reads) {
        // MOV DPTR,#address ; MOVX A,@DPTR ; MOVX @DPTR,A
        load(cpu, 0, {0x90, static_cast<uint8_t>(r.address >> 8), static_cast<uint8_t>(r.address), 0xE0, 0xF0});
        for (int i = 0; i < 3; ++i) cpu.step();
        EXPECT_EQ(cpu.acc(), r.read) << std::hex << r.address;
    }
    EXPECT_EQ(devices[1].written, 0xA1);
    EXPECT_EQ(devices[3].written, 0) << "unmapped";
}

TEST(SfrMap, NamesThePanelRegisters)
{
    ASSERT_NE(findSfr(0xAC), nullptr);
    EXPECT_STREQ(findSfr(0xAC)->name, "S3CON");
    EXPECT_STREQ(findSfr(0xD1)->name, "T4T3M");
    EXPECT_STREQ(findSfr(0xF8)->name, "P7");
    EXPECT_EQ(findSfr(0x86), nullptr);
    EXPECT_EQ(portOfSfr(0xE8), 6);
    EXPECT_EQ(portOfSfr(0xE0), -1);
}

TEST(AddressSpaces, UpperRamAndSfrsAreSeparate)
{
    Cpu51 cpu;
    // MOV R0,#90h; MOV @R0,#11h; MOV 90h,#22h; MOV A,@R0; MOV B,90h
    load(cpu, 0, {0x78, 0x90, 0x76, 0x11, 0x75, 0x90, 0x22, 0xE6, 0x85, 0x90, 0xF0});
    for (int i = 0; i < 5; ++i)
        cpu.step();
    EXPECT_EQ(cpu.indirect(0x90), 0x11);
    EXPECT_EQ(cpu.direct(0x90), 0x22);
    EXPECT_EQ(cpu.acc(), 0x11);
    EXPECT_EQ(cpu.b(), 0x22);
}

TEST(AddressSpaces, LowerRamIsTheSameByDirectAndIndirect)
{
    Cpu51 cpu;
    cpu.setDirect(0x45, 0x9C);
    EXPECT_EQ(cpu.indirect(0x45), 0x9C);
    cpu.setIndirect(0x7F, 0x3A);
    EXPECT_EQ(cpu.direct(0x7F), 0x3A);
}

TEST(RegisterBanks, EachBankHasItsOwnRegisters)
{
    Cpu51 cpu;
    // For each bank: MOV PSW,#bank<<3; MOV R0,#bank+1; MOV R7,#bank+0x10
    std::vector<uint8_t> program;
    for (uint8_t bank = 0; bank < 4; ++bank) {
        std::vector<uint8_t> part{0x75, 0xD0, static_cast<uint8_t>(bank << 3), 0x78, static_cast<uint8_t>(bank + 1),
                                  0x7F, static_cast<uint8_t>(bank + 0x10)};
        program.insert(program.end(), part.begin(), part.end());
    }
    load(cpu, 0, program);
    for (int i = 0; i < 12; ++i)
        cpu.step();
    for (uint8_t bank = 0; bank < 4; ++bank) {
        EXPECT_EQ(cpu.indirect(static_cast<uint8_t>(bank * 8)), bank + 1);
        EXPECT_EQ(cpu.indirect(static_cast<uint8_t>(bank * 8 + 7)), bank + 0x10);
    }
    EXPECT_EQ(cpu.reg(0), 4);
}

// P1 latch 0xFF, outside circuitry pulls P1.0-P1.3 low.
class PortPins : public ::testing::Test {
protected:
    PortPins() { cpu.setPortInput(1, 0xF0); }
    void run(const std::vector<uint8_t> &program)
    {
        load(cpu, kOrigin, program);
        cpu.step();
    }
    Cpu51 cpu;
};

TEST_F(PortPins, PlainReadsSeeThePins)
{
    run({0xE5, 0x90}); // MOV A,P1
    EXPECT_EQ(cpu.acc(), 0xF0);
    EXPECT_EQ(cpu.direct(0x90), 0xF0);
    EXPECT_EQ(cpu.sfrLatch(0x90), 0xFF);
}

TEST_F(PortPins, BitTestsSeeThePins)
{
    run({0x20, 0x90, 0x10}); // JB P1.0,+16
    EXPECT_EQ(cpu.pc(), kOrigin + 3);
    cpu.setDirect(0xD0, 0x80);
    run({0xA2, 0x90}); // MOV C,P1.0
    EXPECT_EQ(cpu.psw() & 0x80, 0);
}

struct LatchCase {
    const char *name;
    std::vector<uint8_t> program;
    uint8_t latchAfter;
};

class PortLatch : public PortPins, public ::testing::WithParamInterface<LatchCase> {};

// Read-modify-write instructions start from the latch: had they read the pins (0xF0),
// the low bits would be written back as zeros.
TEST_P(PortLatch, ReadModifyWriteReadsTheLatch)
{
    run(GetParam().program);
    EXPECT_EQ(cpu.sfrLatch(0x90), GetParam().latchAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Instructions, PortLatch,
    ::testing::Values(LatchCase{"orl_dir_imm", {0x43, 0x90, 0x00}, 0xFF}, LatchCase{"anl_dir_imm", {0x53, 0x90, 0x0F}, 0x0F},
                      LatchCase{"xrl_dir_imm", {0x63, 0x90, 0x80}, 0x7F}, LatchCase{"inc_dir", {0x05, 0x90}, 0x00},
                      LatchCase{"dec_dir", {0x15, 0x90}, 0xFE}, LatchCase{"djnz_dir", {0xD5, 0x90, 0x00}, 0xFE},
                      LatchCase{"cpl_bit", {0xB2, 0x91}, 0xFD}, LatchCase{"setb_bit", {0xD2, 0x97}, 0xFF},
                      LatchCase{"clr_bit", {0xC2, 0x97}, 0x7F}, LatchCase{"mov_bit_c", {0x92, 0x97}, 0x7F},
                      LatchCase{"jbc_bit", {0x10, 0x90, 0x00}, 0xFE}),
    [](const ::testing::TestParamInfo<LatchCase> &info) { return std::string(info.param.name); });

TEST_F(PortPins, ExternalInterruptPinsShowOnPort3)
{
    cpu.setExternalInterrupt(1, true);
    EXPECT_EQ(cpu.direct(0xB0), 0xF7);
    cpu.setExternalInterrupt(1, false);
    EXPECT_EQ(cpu.direct(0xB0), 0xFF);
}

TEST(SfrHandlers, ADerivativeCanHookARegister)
{
    Cpu51 cpu;
    static uint8_t lastWritten = 0;
    cpu.setSfrHandler(
        0xC5, [](const Cpu51 &, uint8_t, SfrAccess) -> uint8_t { return 0x5A; },
        [](Cpu51 &c, uint8_t address, uint8_t v) {
            lastWritten = v;
            c.setSfrLatch(address, static_cast<uint8_t>(v | 0x80));
        });
    load(cpu, 0, {0x75, 0xC5, 0x01, 0xE5, 0xC5}); // MOV 0C5h,#1; MOV A,0C5h
    cpu.step();
    cpu.step();
    EXPECT_EQ(lastWritten, 0x01);
    EXPECT_EQ(cpu.sfrLatch(0xC5), 0x81);
    EXPECT_EQ(cpu.acc(), 0x5A);
}

// Every opcode except jumps, calls and returns moves the program counter by its length.
// Operand bytes are zero, so a relative branch lands on the next instruction either way.
TEST(Opcodes, EachHasItsLength)
{
    // Published lengths, high nibble by row; 0 marks the jumps left out.
    const uint8_t kLength[256] = {
        1, 0, 0, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, //
        3, 0, 0, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, //
        3, 0, 0, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, //
        3, 0, 0, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, //
        2, 0, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, //
        2, 0, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, //
        2, 0, 2, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, //
        2, 0, 2, 0, 2, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, //
        2, 0, 2, 1, 1, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, //
        3, 0, 2, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, //
        2, 0, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, //
        2, 0, 2, 1, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, //
        2, 0, 2, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, //
        2, 0, 2, 1, 1, 3, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, //
        1, 0, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, //
        1, 0, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, //
    };
    for (unsigned op = 0; op < 256; ++op) {
        if (kLength[op] == 0)
            continue;
        Cpu51 cpu;
        cpu.setDirect(0x81, 0x40); // keep POP away from the SFR-looking bytes
        load(cpu, kOrigin, {static_cast<uint8_t>(op), 0x00, 0x00});
        cpu.step();
        EXPECT_EQ(cpu.pc(), kOrigin + kLength[op]) << "opcode 0x" << std::hex << op;
    }
}

} // namespace
} // namespace sim::test
