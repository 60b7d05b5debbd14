// Timers 0 and 1 in their four modes, external interrupt lines, interrupt priorities,
// polling order and the one-instruction hold-off after RETI and IE/IP writes.
#include "cpu_fixture.h"

#include <string>

namespace sim::test {
namespace {

constexpr uint8_t TCON = 0x88, TMOD = 0x89, TL0 = 0x8A, TL1 = 0x8B, TH0 = 0x8C, TH1 = 0x8D, SCON = 0x98,
                  IE = 0xA8, IP = 0xB8;
constexpr uint8_t kReti = 0x32, kNop = 0x00;

struct TimerCase {
    const char *name;
    uint8_t tmod, tcon;
    uint8_t th0, tl0, th1, tl1;
    uint8_t opcode; // one instruction runs: NOP (1 cycle) or MUL (4 cycles)
    uint8_t th0After, tl0After, th1After, tl1After, tconAfter;
};

class Timer : public ::testing::TestWithParam<TimerCase> {};

TEST_P(Timer, CountsMachineCyclesInItsMode)
{
    const TimerCase &t = GetParam();
    Cpu51 cpu;
    cpu.setDirect(TMOD, t.tmod);
    cpu.setDirect(TH0, t.th0);
    cpu.setDirect(TL0, t.tl0);
    cpu.setDirect(TH1, t.th1);
    cpu.setDirect(TL1, t.tl1);
    cpu.setDirect(TCON, t.tcon);
    load(cpu, kOrigin, {t.opcode});
    cpu.step();
    EXPECT_EQ(cpu.direct(TH0), t.th0After);
    EXPECT_EQ(cpu.direct(TL0), t.tl0After);
    EXPECT_EQ(cpu.direct(TH1), t.th1After);
    EXPECT_EQ(cpu.direct(TL1), t.tl1After);
    EXPECT_EQ(cpu.direct(TCON), t.tconAfter);
}

// TCON: TF1 0x80, TR1 0x40, TF0 0x20, TR0 0x10. TMOD: timer 1 in the high nibble.
const TimerCase kTimerCases[] = {
    {"mode0_13_bit_overflow_keeps_tl_top_bits", 0x00, 0x10, 0xFF, 0xFF, 0, 0, kNop, 0x00, 0xE0, 0, 0, 0x30},
    {"mode0_low_5_bits_carry_into_th", 0x00, 0x10, 0x12, 0x1F, 0, 0, kNop, 0x13, 0x00, 0, 0, 0x10},
    {"mode1_16_bit_overflow", 0x01, 0x10, 0xFF, 0xFF, 0, 0, kNop, 0x00, 0x00, 0, 0, 0x30},
    {"mode1_carry_into_th", 0x01, 0x10, 0x12, 0xFF, 0, 0, kNop, 0x13, 0x00, 0, 0, 0x10},
    {"mode1_four_cycles_of_mul", 0x01, 0x10, 0x12, 0xFE, 0, 0, 0xA4, 0x13, 0x02, 0, 0, 0x10},
    {"mode2_reloads_from_th", 0x02, 0x10, 0xF0, 0xFF, 0, 0, kNop, 0xF0, 0xF0, 0, 0, 0x30},
    {"mode2_reload_within_mul", 0x02, 0x10, 0x80, 0xFE, 0, 0, 0xA4, 0x80, 0x82, 0, 0, 0x30},
    {"mode3_tl0_under_tr0", 0x33, 0x10, 0x10, 0xFF, 0, 0, kNop, 0x10, 0x00, 0, 0, 0x30},
    {"mode3_th0_under_tr1_raises_tf1", 0x33, 0x40, 0xFF, 0x10, 0, 0, kNop, 0x00, 0x10, 0, 0, 0xC0},
    {"mode3_timer1_runs_without_tr1_or_flag", 0x13, 0x00, 0, 0, 0xFF, 0xFF, kNop, 0, 0, 0x00, 0x00, 0x00},
    {"timer1_mode1_overflow", 0x10, 0x40, 0, 0, 0xFF, 0xFF, kNop, 0, 0, 0x00, 0x00, 0xC0},
    {"timer1_mode3_holds", 0x30, 0x40, 0, 0, 0x00, 0x05, kNop, 0, 0, 0x00, 0x05, 0x40},
    {"stopped_timer_holds", 0x01, 0x00, 0xFF, 0xFF, 0, 0, kNop, 0xFF, 0xFF, 0, 0, 0x00},
};
INSTANTIATE_TEST_SUITE_P(Modes, Timer, ::testing::ValuesIn(kTimerCases),
                         [](const ::testing::TestParamInfo<TimerCase> &info) { return std::string(info.param.name); });

TEST(TimerGate, RunsOnlyWhileIntPinIsHigh)
{
    Cpu51 cpu;
    cpu.setDirect(TMOD, 0x09); // GATE0, mode 1
    cpu.setDirect(TCON, 0x10);
    cpu.setExternalInterrupt(0, true); // pin low
    cpu.step();
    EXPECT_EQ(cpu.direct(TL0), 0);
    cpu.setExternalInterrupt(0, false);
    cpu.step();
    EXPECT_EQ(cpu.direct(TL0), 1);
}

TEST(TimerCounter, CountsFallingEdgesOfT0)
{
    Cpu51 cpu;
    cpu.setDirect(TMOD, 0x05); // C/T0, mode 1
    cpu.setDirect(TCON, 0x10);
    const uint8_t low = 0xEF, high = 0xFF; // P3.4 is T0
    const uint8_t levels[] = {low, low, high, high, low, high};
    const uint8_t countAfter[] = {1, 1, 1, 1, 2, 2};
    for (size_t i = 0; i < std::size(levels); ++i) {
        cpu.setPortInput(3, levels[i]);
        cpu.step();
        EXPECT_EQ(cpu.direct(TL0), countAfter[i]) << "step " << i;
    }
}

// Main program: NOPs at 0x0100. Each vector holds one RETI unless a test puts more there.
class Interrupts : public ::testing::Test {
protected:
    Interrupts()
    {
        cpu.fillCode(kNop); // code memory starts erased (0xFF); these programs are NOPs
        for (uint16_t vector : {0x03, 0x0B, 0x13, 0x1B, 0x23})
            cpu.setCode(vector, kReti);
        cpu.setPc(kOrigin);
        cpu.setDirect(0x81, 0x07);
    }
    // Runs the instruction the IE/IP writes of a setup hold back.
    void settle() { cpu.step(); }
    uint16_t pushedReturn() const
    {
        return static_cast<uint16_t>(cpu.indirect(cpu.sp()) << 8 | cpu.indirect(static_cast<uint8_t>(cpu.sp() - 1)));
    }
    Cpu51 cpu;
};

TEST_F(Interrupts, Timer0Mode1OverflowVectorsTo000B)
{
    cpu.setDirect(TMOD, 0x01);
    cpu.setDirect(TH0, 0xFF);
    cpu.setDirect(TL0, 0xFE);
    cpu.setDirect(IE, 0x82); // EA, ET0
    cpu.setDirect(TCON, 0x10);
    EXPECT_EQ(cpu.step(), 1u); // TL0 reaches 0xFF
    EXPECT_EQ(cpu.direct(TCON) & 0x20, 0);
    EXPECT_EQ(cpu.step(), 1u); // overflow
    EXPECT_EQ(cpu.direct(TCON) & 0x20, 0x20);
    EXPECT_EQ(cpu.pc(), 0x0102);

    EXPECT_EQ(cpu.step(), 2u); // the hardware call
    EXPECT_EQ(cpu.pc(), 0x000B);
    EXPECT_EQ(cpu.sp(), 0x09);
    EXPECT_EQ(cpu.indirect(0x08), 0x02);
    EXPECT_EQ(cpu.indirect(0x09), 0x01);
    EXPECT_EQ(cpu.direct(TCON) & 0x20, 0) << "TF0 cleared on entry";
    EXPECT_EQ(cpu.interruptsInService(), 1);
    EXPECT_EQ(cpu.instructions(), 2u);
    EXPECT_EQ(cpu.cycles(), 4u);

    cpu.step(); // RETI
    EXPECT_EQ(cpu.pc(), 0x0102);
    EXPECT_EQ(cpu.sp(), 0x07);
    EXPECT_EQ(cpu.interruptsInService(), 0);
}

TEST_F(Interrupts, DisabledOrMaskedRequestsWait)
{
    cpu.setDirect(TCON, 0x20); // TF0 pending
    cpu.setDirect(IE, 0x02);   // ET0 without EA
    settle();
    cpu.step();
    EXPECT_EQ(cpu.pc(), kOrigin + 2);
    cpu.setDirect(IE, 0x80); // EA without ET0
    settle();
    cpu.step();
    EXPECT_EQ(cpu.pc(), kOrigin + 4);
}

TEST_F(Interrupts, SameLevelTakenInPollingOrderWithOneInstructionAfterEachReti)
{
    cpu.setDirect(TCON, 0xA5);         // TF1, TF0, edge-triggered INT0 and INT1
    cpu.setExternalInterrupt(0, true); // IE0
    cpu.setExternalInterrupt(1, true); // IE1
    cpu.setDirect(SCON, 0x02);         // TI
    cpu.setDirect(IE, 0x9F);
    settle();
    uint16_t resume = kOrigin + 1;
    for (uint16_t vector : {0x03, 0x0B, 0x13, 0x1B, 0x23}) {
        cpu.step();
        ASSERT_EQ(cpu.pc(), vector);
        EXPECT_EQ(pushedReturn(), resume);
        cpu.step(); // RETI
        ASSERT_EQ(cpu.pc(), resume);
        cpu.step(); // one main-program instruction before the next request
        ++resume;
        ASSERT_EQ(cpu.pc(), resume);
    }
    EXPECT_EQ(cpu.direct(TCON) & 0xAA, 0) << "timer and edge flags cleared by the hardware";
    EXPECT_EQ(cpu.direct(SCON), 0x02) << "serial flags left to the handler";
}

TEST_F(Interrupts, HighPriorityGoesFirstAndNestsIntoLowHandler)
{
    cpu.setCode(0x03, 0x02); // INT0 vector: LJMP 0200h (NOPs there)
    cpu.setCode(0x04, 0x02);
    cpu.setCode(0x05, 0x00);
    cpu.setDirect(TCON, 0x01); // INT0 edge-triggered
    cpu.setDirect(IE, 0x8B);   // EA, ET1, ET0, EX0
    cpu.setDirect(IP, 0x02);   // timer 0 high
    settle();

    cpu.setExternalInterrupt(0, true);
    cpu.step();
    ASSERT_EQ(cpu.pc(), 0x0003);
    EXPECT_EQ(cpu.interruptsInService(), 1);
    cpu.step(); // LJMP into the low handler
    ASSERT_EQ(cpu.pc(), 0x0200);

    cpu.setDirect(TCON, static_cast<uint8_t>(cpu.direct(TCON) | 0x80)); // TF1, low: must wait
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x0201);
    cpu.setDirect(TCON, static_cast<uint8_t>(cpu.direct(TCON) | 0x20)); // TF0, high: nests
    cpu.step();
    ASSERT_EQ(cpu.pc(), 0x000B);
    EXPECT_EQ(cpu.interruptsInService(), 3);
    cpu.step(); // RETI ends the high level only
    EXPECT_EQ(cpu.pc(), 0x0201);
    EXPECT_EQ(cpu.interruptsInService(), 1);
    cpu.step(); // held off after RETI
    cpu.step(); // still in the low handler: TF1 waits
    EXPECT_EQ(cpu.pc(), 0x0203);
    EXPECT_EQ(cpu.direct(TCON) & 0x80, 0x80);
}

TEST_F(Interrupts, HighRequestBeatsEarlierPolledLowRequest)
{
    cpu.setDirect(TCON, 0xA1); // TF1, TF0, INT0 edge
    cpu.setExternalInterrupt(0, true);
    cpu.setDirect(IE, 0x8F);
    cpu.setDirect(IP, 0x08); // timer 1 high
    settle();
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x001B);
    EXPECT_EQ(cpu.interruptsInService(), 2);
}

TEST_F(Interrupts, NothingInterruptsAHighHandler)
{
    cpu.setCode(0x0B, kNop);
    cpu.setDirect(TCON, 0x20);
    cpu.setDirect(IE, 0x83);
    cpu.setDirect(IP, 0x03); // INT0 and timer 0 high
    settle();
    cpu.step();
    ASSERT_EQ(cpu.pc(), 0x000B);
    cpu.setExternalInterrupt(0, true); // level-triggered INT0, high
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x000C);
}

TEST_F(Interrupts, WriteToIeHoldsOffOneInstruction)
{
    load(cpu, kOrigin, {kNop, 0xD2, 0xAF, kNop, kNop}); // NOP; SETB EA; NOP; NOP
    cpu.setDirect(TCON, 0x20);
    cpu.setDirect(IE, 0x02); // ET0
    cpu.step();
    cpu.step(); // SETB EA
    cpu.step(); // one more instruction first
    EXPECT_EQ(cpu.pc(), kOrigin + 4);
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x000B);
    EXPECT_EQ(pushedReturn(), kOrigin + 4);
}

TEST_F(Interrupts, WriteToIpHoldsOffOneInstruction)
{
    load(cpu, kOrigin, {0x75, IP, 0x02, kNop, kNop}); // MOV IP,#02h
    cpu.setDirect(TCON, 0x20);
    cpu.setDirect(IE, 0x82);
    cpu.setDirect(IP, 0x00);
    // The setup's own IE/IP write holds off the first instruction; the program's MOV IP
    // then holds off the NOP after it.
    cpu.step();
    EXPECT_EQ(cpu.pc(), kOrigin + 3);
    cpu.step();
    EXPECT_EQ(cpu.pc(), kOrigin + 4);
    cpu.step();
    EXPECT_EQ(cpu.pc(), 0x000B);
}

TEST_F(Interrupts, LevelTriggeredFlagFollowsThePin)
{
    cpu.setCode(0x03, kNop);
    cpu.setDirect(IE, 0x81);
    settle();
    cpu.setExternalInterrupt(0, true);
    EXPECT_EQ(cpu.direct(TCON) & 0x02, 0x02);
    cpu.step();
    ASSERT_EQ(cpu.pc(), 0x0003);
    EXPECT_EQ(cpu.direct(TCON) & 0x02, 0x02) << "not cleared while the pin is low";
    cpu.setExternalInterrupt(0, false);
    EXPECT_EQ(cpu.direct(TCON) & 0x02, 0);
}

TEST_F(Interrupts, EdgeTriggeredFlagSetOncePerFallingEdge)
{
    cpu.setDirect(TCON, 0x01);
    cpu.setExternalInterrupt(0, true);
    EXPECT_EQ(cpu.direct(TCON) & 0x02, 0x02);
    cpu.setDirect(TCON, 0x01); // software clears IE0
    cpu.setExternalInterrupt(0, true);
    EXPECT_EQ(cpu.direct(TCON) & 0x02, 0) << "still low: no new edge";
    cpu.setExternalInterrupt(0, false);
    cpu.setExternalInterrupt(0, true);
    EXPECT_EQ(cpu.direct(TCON) & 0x02, 0x02);
}

} // namespace
} // namespace sim::test
