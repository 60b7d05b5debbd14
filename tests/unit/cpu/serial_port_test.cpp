// Serial port 0: frame times from the baud settings, measured in machine cycles, and the
// order of TI, RI and the serial interrupt with bytes going both ways.
#include "cpu_fixture.h"
#include "recording_line.h"

#include <algorithm>
#include <cmath>

namespace sim::test {
namespace {

constexpr uint8_t TCON = 0x88, TMOD = 0x89, TL1 = 0x8B, TH1 = 0x8D, PCON = 0x87, SCON = 0x98, SBUF = 0x99,
                  IE = 0xA8;

struct RateCase {
    const char *name;
    uint8_t scon;      // mode in the top two bits
    uint8_t th1;       // timer 1 reload (modes 1 and 3)
    bool smod;
    uint32_t clockHz;
    uint64_t cycles;   // machine cycles from the SBUF write to the end of the frame
    double bitsPerSecond; // the nominal rate the data book gives for this setting
    unsigned bitsPerFrame;
};

// Modes 0 and 2 run at fixed fractions of the clock; their frame ends within the NOP during
// which its last clock passes.
const RateCase kRates[] = {
    {"mode1_fd_9600", 0x40, 0xFD, false, 11'059'200, 960, 9600, 10},
    {"mode1_fd_smod_19200", 0x40, 0xFD, true, 11'059'200, 480, 19200, 10},
    {"mode1_fa_4800", 0x40, 0xFA, false, 11'059'200, 1920, 4800, 10},
    {"mode1_ff_smod_57600", 0x40, 0xFF, true, 11'059'200, 160, 57600, 10},
    {"mode1_f3_12mhz_2400", 0x40, 0xF3, false, 12'000'000, 4160, 2400, 10},
    {"mode1_e6_12mhz_1200", 0x40, 0xE6, false, 12'000'000, 8320, 1200, 10},
    {"mode3_fd_9600", 0xC0, 0xFD, false, 11'059'200, 1056, 9600, 11},
    {"mode0_clock_over_12", 0x00, 0, false, 12'000'000, 8, 1'000'000, 8},
    {"mode2_clock_over_64", 0x80, 0, false, 11'059'200, 59, 172'800, 11},
    {"mode2_smod_clock_over_32", 0x80, 0, true, 11'059'200, 30, 345'600, 11},
};

class SerialRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(SerialRate, FrameTakesTheCyclesOfItsBaudSetting)
{
    const RateCase &c = GetParam();
    Cpu51 cpu;
    RecordingLine line(cpu);
    cpu.setSerialLine(&line);
    cpu.setClockHz(c.clockHz);
    cpu.setDirect(TMOD, 0x20); // timer 1, mode 2: auto-reload from TH1
    cpu.setDirect(TH1, c.th1);
    cpu.setDirect(TL1, c.th1);
    cpu.setDirect(PCON, c.smod ? 0x80 : 0x00);
    cpu.setDirect(SCON, c.scon);
    cpu.setDirect(TCON, 0x40);
    cpu.fillCode(0x00);
    cpu.setDirect(SBUF, 0xA5); // code memory is all NOPs: one cycle each
    const uint64_t start = cpu.cycles();
    while (line.sent.empty() && cpu.cycles() < start + 100'000)
        cpu.step();
    ASSERT_EQ(line.sent.size(), 1u);
    EXPECT_EQ(line.sent[0].byte, 0xA5);
    EXPECT_EQ(line.sent[0].cycle - start, c.cycles);
    EXPECT_TRUE(cpu.direct(SCON) & 0x02) << "TI";
    // Against the data book's rate: within 1 % (the timer rates are not exact), or within the
    // one-cycle step of the core for the fast fixed rates.
    const double nominalCycles = c.bitsPerFrame / c.bitsPerSecond * c.clockHz / 12.0;
    EXPECT_LE(std::abs(static_cast<double>(c.cycles) - nominalCycles), std::max(1.0, nominalCycles * 0.01));
}

INSTANTIATE_TEST_SUITE_P(Settings, SerialRate, ::testing::ValuesIn(kRates),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SerialRate, NothingMovesWhileTimer1Stops)
{
    Cpu51 cpu;
    RecordingLine line(cpu);
    cpu.setSerialLine(&line);
    cpu.setDirect(TMOD, 0x20);
    cpu.setDirect(SCON, 0x40);
    cpu.setDirect(SBUF, 0x41);
    for (int i = 0; i < 10'000; ++i)
        cpu.step();
    EXPECT_TRUE(line.sent.empty());
    EXPECT_FALSE(cpu.direct(SCON) & 0x02);
}

// The program sends 0x55 and idles; its serial handler logs 'T' for TI and the byte for RI
// into RAM from 0x40. The line answers every byte it gets with the byte plus one.
TEST(SerialPort, TiThenRiThroughTheInterruptAndTheByteReachesTheProgram)
{
    Cpu51 cpu;
    load(cpu, 0x0000, {0x02, 0x01, 0x00});       // LJMP 0100h
    load(cpu, 0x0023, {0x02, 0x00, 0x80});       // LJMP 0080h
    load(cpu, 0x0080, {
                          0x30, 0x98, 0x06, // JNB RI,tx
                          0xC2, 0x98,       // CLR RI
                          0xE5, 0x99,       // MOV A,SBUF
                          0xF6,             // MOV @R0,A
                          0x08,             // INC R0
                          0x30, 0x99, 0x05, // tx: JNB TI,done
                          0xC2, 0x99,       // CLR TI
                          0x76, 0x54,       // MOV @R0,#'T'
                          0x08,             // INC R0
                          0x32,             // done: RETI
                      });
    load(cpu, 0x0100, {
                          0x78, 0x40,       // MOV R0,#40h
                          0x75, 0x99, 0x55, // MOV SBUF,#55h
                          0x80, 0xFE,       // SJMP $
                      });
    RecordingLine line(cpu);
    line.echo = true;
    cpu.setSerialLine(&line);
    cpu.setDirect(TMOD, 0x20);
    cpu.setDirect(TH1, 0xFD);
    cpu.setDirect(TL1, 0xFD);
    cpu.setDirect(SCON, 0x50); // mode 1, receiver on
    cpu.setDirect(IE, 0x90);   // EA, ES
    cpu.setDirect(TCON, 0x40);
    cpu.setPc(0x0000);

    struct Entry {
        uint64_t cycle;
        uint8_t flags;
    };
    std::vector<Entry> entries;
    while (entries.size() < 2 && cpu.cycles() < 10'000) {
        cpu.step();
        if (cpu.pc() == 0x0023)
            entries.push_back({cpu.cycles(), static_cast<uint8_t>(cpu.direct(SCON) & 3)});
    }
    ASSERT_EQ(entries.size(), 2u);
    ASSERT_EQ(line.sent.size(), 1u);
    EXPECT_EQ(line.sent[0].byte, 0x55);
    EXPECT_EQ(entries[0].flags, 0x02) << "TI first";
    EXPECT_EQ(entries[1].flags, 0x01) << "then RI";
    // The interrupt follows the flag within the instruction that raised it plus the entry.
    EXPECT_LE(entries[0].cycle - line.sent[0].cycle, 4u);
    // The answer takes a frame (960 cycles) after the receiver sees it, within a bit time.
    EXPECT_GE(entries[1].cycle - line.sent[0].cycle, 960u);
    EXPECT_LE(entries[1].cycle - line.sent[0].cycle, 960u + 96u + 4u);
    for (int i = 0; i < 100; ++i)
        cpu.step(); // let the handler finish
    EXPECT_EQ(cpu.indirect(0x40), 'T');
    EXPECT_EQ(cpu.indirect(0x41), 0x56);
    EXPECT_EQ(cpu.direct(SCON) & 3, 0);
}

// A receiver whose program leaves RI set gets nothing more: the far end waits, bytes stay in
// order and none is lost.
TEST(SerialPort, FarEndWaitsWhileRiIsSet)
{
    Cpu51 cpu;
    RecordingLine line(cpu);
    line.toReceive = {1, 2, 3};
    cpu.setSerialLine(&line);
    cpu.setDirect(TMOD, 0x20);
    cpu.setDirect(TH1, 0xFF);
    cpu.setDirect(TL1, 0xFF);
    cpu.setDirect(SCON, 0x50);
    cpu.setDirect(TCON, 0x40);
    std::vector<uint8_t> got;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 5'000; ++i)
            cpu.step();
        ASSERT_TRUE(cpu.direct(SCON) & 0x01) << round;
        got.push_back(cpu.direct(SBUF));
        cpu.setDirect(SCON, 0x50); // clear RI
    }
    EXPECT_EQ(got, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(line.toReceive.empty());
}

} // namespace
} // namespace sim::test
