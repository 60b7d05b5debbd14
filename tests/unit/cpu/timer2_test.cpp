// Timer 2 of the 8052 profile against the data book: auto-reload, capture and baud-rate
// generator counts, TF2/EXF2 and T2EX, the interrupt at 0x002B, and cycles per UART byte with
// Timer 2 as the baud source. The board's derivative and the 8051 have no Timer 2.
#include "cpu_fixture.h"
#include "recording_line.h"

#include <string>

namespace sim::test {
namespace {

constexpr uint8_t TCON = 0x88, TMOD = 0x89, TH1 = 0x8D, TL1 = 0x8B, P1 = 0x90, SCON = 0x98, SBUF = 0x99,
                  IE = 0xA8, IP = 0xB8, T2CON = 0xC8, RCAP2L = 0xCA, RCAP2H = 0xCB, TL2 = 0xCC, TH2 = 0xCD;
// T2CON bits.
constexpr uint8_t TF2 = 0x80, EXF2 = 0x40, RCLK = 0x20, TCLK = 0x10, EXEN2 = 0x08, TR2 = 0x04, CT2 = 0x02,
                  CPRL2 = 0x01;
constexpr uint8_t kNop = 0x00, kMul = 0xA4;
constexpr uint8_t kT2exLow = 0xFD; // P1.1 driven low from outside

void setTimer2(Cpu51 &cpu, uint16_t count, uint16_t reload)
{
    cpu.setDirect(TH2, static_cast<uint8_t>(count >> 8));
    cpu.setDirect(TL2, static_cast<uint8_t>(count));
    cpu.setDirect(RCAP2H, static_cast<uint8_t>(reload >> 8));
    cpu.setDirect(RCAP2L, static_cast<uint8_t>(reload));
}
uint16_t count(const Cpu51 &cpu) { return static_cast<uint16_t>(cpu.direct(TH2) << 8 | cpu.direct(TL2)); }
uint16_t capture(const Cpu51 &cpu) { return static_cast<uint16_t>(cpu.direct(RCAP2H) << 8 | cpu.direct(RCAP2L)); }

struct CountCase {
    const char *name;
    uint8_t t2con;
    uint16_t count, reload;
    uint8_t opcode; // NOP: 1 machine cycle, MUL: 4
    uint16_t countAfter, reloadAfter;
    uint8_t t2conAfter;
};

class Timer2Count : public ::testing::TestWithParam<CountCase> {};

TEST_P(Timer2Count, CountsInItsMode)
{
    const CountCase &t = GetParam();
    Cpu51 cpu(ChipModel::I8052);
    setTimer2(cpu, t.count, t.reload);
    cpu.setDirect(T2CON, t.t2con);
    load(cpu, kOrigin, {t.opcode});
    cpu.step();
    EXPECT_EQ(count(cpu), t.countAfter);
    EXPECT_EQ(capture(cpu), t.reloadAfter);
    EXPECT_EQ(cpu.direct(T2CON), t.t2conAfter);
}

const CountCase kCountCases[] = {
    {"timer_one_count_a_machine_cycle", TR2, 0x12FF, 0xABCD, kNop, 0x1300, 0xABCD, TR2},
    {"auto_reload_on_overflow_sets_tf2", TR2, 0xFFFF, 0xABCD, kNop, 0xABCD, 0xABCD, TR2 | TF2},
    {"auto_reload_within_mul", TR2, 0xFFFE, 0xFF00, kMul, 0xFF02, 0xFF00, TR2 | TF2},
    {"capture_mode_wraps_to_zero", TR2 | CPRL2, 0xFFFF, 0xABCD, kNop, 0x0000, 0xABCD, TR2 | CPRL2 | TF2},
    {"baud_generator_six_counts_a_cycle", TR2 | RCLK | TCLK, 0xFFDC, 0xFFDC, kNop, 0xFFE2, 0xFFDC, TR2 | RCLK | TCLK},
    {"baud_generator_reloads_without_tf2", TR2 | TCLK, 0xFFFE, 0xFFDC, kNop, 0xFFE0, 0xFFDC, TR2 | TCLK},
    {"baud_generator_ignores_cp_rl2", TR2 | RCLK | CPRL2, 0xFFFF, 0xFFF0, kNop, 0xFFF5, 0xFFF0, TR2 | RCLK | CPRL2},
    {"counter_without_t2_edges_holds", TR2 | CT2, 0x1234, 0, kNop, 0x1234, 0, TR2 | CT2},
    {"stopped_holds", 0x00, 0xFFFF, 0x1111, kMul, 0xFFFF, 0x1111, 0x00},
};
INSTANTIATE_TEST_SUITE_P(Modes, Timer2Count, ::testing::ValuesIn(kCountCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A falling edge on T2EX with EXEN2: capture copies the count, auto-reload loads RCAP2, the
// baud generator does neither; each sets EXF2 and leaves TF2 alone.
TEST(Timer2External, T2exEdgeCapturesReloadsOrOnlyFlags)
{
    struct Case {
        const char *name;
        uint8_t t2con;
        uint16_t countAfter, reloadAfter;
    };
    const Case cases[] = {
        {"capture", TR2 | EXEN2 | CPRL2, 0x1235, 0x1235},
        {"reload", TR2 | EXEN2, 0x8000, 0x8000},
        {"baud_generator", TR2 | EXEN2 | TCLK, 0x1234 + 6, 0x8000},
        {"without_exen2", TR2 | CPRL2, 0x1235, 0x8000},
    };
    for (const Case &c : cases) {
        Cpu51 cpu(ChipModel::I8052);
        setTimer2(cpu, 0x1234, 0x8000);
        cpu.setDirect(T2CON, c.t2con);
        cpu.setPortInput(1, kT2exLow);
        cpu.step();
        EXPECT_EQ(count(cpu), c.countAfter) << c.name;
        EXPECT_EQ(capture(cpu), c.reloadAfter) << c.name;
        const bool flagged = c.t2con & EXEN2;
        EXPECT_EQ(cpu.direct(T2CON), flagged ? c.t2con | EXF2 : c.t2con) << c.name;
        // Holding the pin low is no new edge.
        cpu.setDirect(T2CON, c.t2con);
        cpu.step();
        EXPECT_FALSE(cpu.direct(T2CON) & EXF2) << c.name;
    }
}

TEST(Timer2External, CounterModeCountsFallingEdgesOfT2)
{
    Cpu51 cpu(ChipModel::I8052);
    setTimer2(cpu, 0xFFFF, 0x4000);
    cpu.setDirect(T2CON, TR2 | CT2);
    cpu.setPortInput(1, 0xFE); // P1.0 falls: the count overflows and reloads
    cpu.step();
    EXPECT_EQ(count(cpu), 0x4000);
    EXPECT_TRUE(cpu.direct(T2CON) & TF2);
    cpu.setPortInput(1, 0xFF);
    cpu.step();
    cpu.setPortInput(1, 0xFE);
    cpu.step();
    EXPECT_EQ(count(cpu), 0x4001);
}

// TF2 or EXF2 with ET2 (IE.5) enters 0x002B; the handler must clear them, the hardware does
// not. Timer 2 comes after the serial port in the polling order, and PT2 (IP.5) lifts it.
TEST(Timer2Interrupt, VectorsTo002BAndLeavesItsFlags)
{
    for (uint8_t flag : {TF2, EXF2}) {
        Cpu51 cpu(ChipModel::I8052);
        load(cpu, kOrigin, {kNop, kNop});
        cpu.setDirect(IE, 0xA0);
        cpu.setDirect(T2CON, flag);
        cpu.step(); // the IE write holds interrupts off for one instruction
        EXPECT_EQ(cpu.pc(), kOrigin + 1);
        cpu.step();
        EXPECT_EQ(cpu.pc(), 0x002B) << int{flag};
        EXPECT_EQ(cpu.direct(T2CON), flag) << "not cleared on entry";
    }

    Cpu51 order(ChipModel::I8052);
    load(order, kOrigin, {kNop, kNop});
    order.setDirect(IE, 0xB0);     // EA, ES, ET2
    order.setDirect(SCON, 0x01);   // RI
    order.setDirect(T2CON, TF2);
    order.step();
    order.step();
    EXPECT_EQ(order.pc(), 0x0023) << "serial port first at the same level";

    Cpu51 high(ChipModel::I8052);
    load(high, kOrigin, {kNop, kNop});
    high.setDirect(IE, 0xB0);
    high.setDirect(IP, 0x20); // PT2
    high.setDirect(SCON, 0x01);
    high.setDirect(T2CON, TF2);
    high.step();
    high.step();
    EXPECT_EQ(high.pc(), 0x002B) << "high priority wins";
}

// The same bits on chips without Timer 2: the derivative has port P5 at 0xC8, the 8051
// nothing; IE.5 there raises no interrupt and nothing counts.
TEST(Timer2Interrupt, ChipsWithoutTimer2NeitherCountNorInterrupt)
{
    for (ChipModel model : {ChipModel::Board, ChipModel::I8051}) {
        Cpu51 cpu(model);
        load(cpu, kOrigin, {kNop, kNop, kNop});
        cpu.setDirect(IE, 0xA0);
        cpu.setDirect(TH2, 0xFF);
        cpu.setDirect(TL2, 0xFF);
        cpu.setDirect(T2CON, TF2 | TR2);
        for (int i = 0; i < 3; ++i)
            cpu.step();
        EXPECT_EQ(cpu.pc(), kOrigin + 3) << chipProfile(model).name;
        EXPECT_EQ(cpu.direct(TL2), 0xFF) << chipProfile(model).name;
    }
    EXPECT_EQ(chipProfile(ChipModel::Board).sfrs.size(), derivativeSfrs().size());
    EXPECT_STREQ(findSfr(0xC8)->name, "P5");
    EXPECT_STREQ(findSfr(0xC8, chipProfile(ChipModel::I8052))->name, "T2CON");
    EXPECT_EQ(findSfr(0xC8, chipProfile(ChipModel::I8051)), nullptr);
}

// Baud = oscillator / (32 x (65536 - RCAP2)); a mode 1 frame is 10 bits. At 11.0592 MHz a
// machine cycle is 12 clocks, so a byte takes 10 x 11059200 / 12 / baud cycles.
struct BaudCase {
    unsigned baud;
    uint16_t rcap2;
    uint64_t cyclesPerByte;
};
const BaudCase kBauds[] = {
    {115200, 0xFFFD, 80}, {57600, 0xFFFA, 160}, {19200, 0xFFEE, 480},
    {9600, 0xFFDC, 960},  {4800, 0xFFB8, 1920}, {1200, 0xFEE0, 7680},
};

TEST(Timer2Baud, CyclesPerUartByteFollowTheDataBookFormula)
{
    for (const BaudCase &b : kBauds) {
        ASSERT_EQ(11'059'200 / (32 * (65536 - b.rcap2)), b.baud);
        ASSERT_EQ(10ull * 11'059'200 / 12 / b.baud, b.cyclesPerByte);
        Cpu51 cpu(ChipModel::I8052);
        RecordingLine line(cpu);
        cpu.setSerialLine(&line);
        setTimer2(cpu, b.rcap2, b.rcap2);
        cpu.setDirect(T2CON, TR2 | RCLK | TCLK);
        cpu.setDirect(SCON, 0x40);
        // Two frames back to back: the second starts on the timer's running phase.
        cpu.setDirect(SBUF, 0x55);
        while (line.sent.empty() && cpu.cycles() < 100'000)
            cpu.step();
        const uint64_t second = cpu.cycles();
        cpu.setDirect(SBUF, 0xAA);
        while (line.sent.size() < 2 && cpu.cycles() < 200'000)
            cpu.step();
        ASSERT_EQ(line.sent.size(), 2u) << b.baud;
        EXPECT_EQ(line.sent[0].cycle, b.cyclesPerByte) << b.baud;
        EXPECT_EQ(line.sent[1].cycle - second, b.cyclesPerByte) << b.baud;
        EXPECT_TRUE(cpu.direct(SCON) & 0x02) << "TI";
        EXPECT_FALSE(cpu.direct(T2CON) & TF2) << "no TF2 as a baud generator";
    }
}

// TCLK alone: the transmitter runs on timer 2 at 9600 baud, the receiver on timer 1 at 4800
// (TH1 = 0xFA): each direction keeps its own clock.
TEST(Timer2Baud, TransmitAndReceiveOnDifferentTimers)
{
    Cpu51 cpu(ChipModel::I8052);
    RecordingLine line(cpu);
    cpu.setSerialLine(&line);
    line.toReceive.push_back(0x42);
    cpu.setDirect(TMOD, 0x20);
    cpu.setDirect(TH1, 0xFA);
    cpu.setDirect(TL1, 0xFA);
    cpu.setDirect(TCON, 0x40);
    setTimer2(cpu, 0xFFDC, 0xFFDC);
    cpu.setDirect(T2CON, TR2 | TCLK);
    cpu.setDirect(SCON, 0x50); // mode 1, receiver on
    cpu.setDirect(SBUF, 0x55);
    uint64_t receivedAt = 0;
    while ((line.sent.empty() || !receivedAt) && cpu.cycles() < 100'000) {
        cpu.step();
        if (!receivedAt && (cpu.direct(SCON) & 0x01))
            receivedAt = cpu.cycles();
    }
    ASSERT_EQ(line.sent.size(), 1u);
    EXPECT_EQ(line.sent[0].cycle, 960u);
    EXPECT_EQ(cpu.direct(SBUF), 0x42);
    // The idle receiver first looks within one bit time (192 cycles at 4800), then takes
    // one frame time (1920 cycles).
    EXPECT_GE(receivedAt, 1920u);
    EXPECT_LE(receivedAt, 1920u + 192u + 1);
}

// The 8051 has 128 bytes of RAM: above it reads give 0xFF and writes are lost, also for the
// stack; the 8052 keeps them.
TEST(ChipRam, UpperRamOnlyOnChipsThatHaveIt)
{
    for (ChipModel model : {ChipModel::I8051, ChipModel::I8052, ChipModel::Board}) {
        Cpu51 cpu(model);
        // MOV R0,#90h; MOV @R0,#11h; MOV A,@R0; MOV SP,#7Fh; PUSH B (0x80); POP 30h
        load(cpu, kOrigin, {0x78, 0x90, 0x76, 0x11, 0xE6, 0x75, 0x81, 0x7F, 0xC0, 0xF0, 0xD0, 0x30});
        cpu.setDirect(0xF0, 0x5A);
        for (int i = 0; i < 6; ++i)
            cpu.step();
        const bool upper = chipProfile(model).internalRam == 256;
        EXPECT_EQ(cpu.acc(), upper ? 0x11 : 0xFF) << chipProfile(model).name;
        EXPECT_EQ(cpu.direct(0x30), upper ? 0x5A : 0xFF) << chipProfile(model).name;
        EXPECT_EQ(cpu.indirect(0x90), upper ? 0x11 : 0xFF) << chipProfile(model).name;
    }
}

} // namespace
} // namespace sim::test
