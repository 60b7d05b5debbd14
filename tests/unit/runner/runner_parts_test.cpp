// The pieces of a headless run: the simulator interface's commands, the run loop's ends,
// and bytes through the serial port both ways.
#include "sim/runner/byte_sink.h"
#include "sim/runner/code_profile.h"
#include "sim/runner/headless_run.h"
#include "sim/runner/option_number.h"
#include "sim/runner/run_options.h"
#include "sim/runner/simulator_interface.h"
#include "sim/runner/uart_endpoint.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace sim {
namespace {

// A pipe whose read end the test drains.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    std::string drain()
    {
        std::string text;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        return text;
    }
};

void load(Cpu51 &cpu, uint16_t origin, const std::vector<uint8_t> &bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        cpu.setCode(static_cast<uint16_t>(origin + i), bytes[i]);
}

TEST(SimulatorInterface, AnswersPrintsAndStops)
{
    Pipe out;
    StopRequest stop;
    {
        ByteSink sink(out.fds[1], SinkFlush::WhenFull);
        SimulatorInterface simif(sink, stop);
        simif.write('_');
        EXPECT_EQ(simif.read(), '!');
        EXPECT_EQ(simif.read(), 0) << "one answer per command";
        simif.write('i');
        const uint8_t count = simif.read();
        std::string commands;
        for (unsigned i = 0; i < count; ++i)
            commands += static_cast<char>(simif.read());
        EXPECT_NE(commands.find('p'), std::string::npos);
        EXPECT_NE(commands.find('e'), std::string::npos);
        simif.write('p');
        simif.write('A');
        simif.write('x');
        simif.write(0x3C);
        simif.write('w');
        simif.write('\n');
        simif.write('f');
        EXPECT_EQ(simif.read(), 0) << "no input on this door";
        simif.write('?'); // unknown: ignored
        EXPECT_FALSE(stop.requested);
        simif.write('e');
        simif.write(42);
    }
    EXPECT_EQ(out.drain(), "A3c\n");
    EXPECT_TRUE(stop.requested);
    EXPECT_EQ(stop.exitStatus, 42);

    StopRequest plain;
    ByteSink sink(out.fds[1], SinkFlush::WhenFull);
    SimulatorInterface simif(sink, plain);
    simif.write('s');
    EXPECT_TRUE(plain.requested);
    EXPECT_EQ(plain.exitStatus, 0);
}

TEST(RunOptions, DevicePlacesAndClocks)
{
    struct Place {
        const char *text;
        bool valid;
        DeviceSpace space;
        uint16_t address;
    };
    const Place places[] = {
        {"xram[0xffff]", true, DeviceSpace::External, 0xFFFF}, {"xram[0]", true, DeviceSpace::External, 0},
        {"sfr[0xFF]", true, DeviceSpace::Sfr, 0xFF},          {"sfr[0x7F]", false, {}, 0},
        {"xram[0x10000]", false, {}, 0},                       {"code[0x10]", false, {}, 0},
        {"xram[]", false, {}, 0},                              {"xram[0x10", false, {}, 0},
        {"xram[-1]", false, {}, 0},
    };
    for (const Place &p : places) {
        auto place = parseDevicePlace(p.text);
        ASSERT_EQ(place.has_value(), p.valid) << p.text;
        if (p.valid) {
            EXPECT_EQ(place->space, p.space) << p.text;
            EXPECT_EQ(place->address, p.address) << p.text;
        }
    }
    const std::pair<const char *, uint32_t> clocks[] = {
        {"11059200", 11'059'200}, {"11.0592M", 11'059'200}, {"24000k", 24'000'000}, {"12MHz", 12'000'000},
        {"0", 0},                 {"-12M", 0},              {"fast", 0},            {"12G", 0},
    };
    for (const auto &[text, hz] : clocks)
        EXPECT_EQ(parseClock(text), hz) << text;
}

// Numbers in options are decimal or 0x hexadecimal, as in dbg51: no octal, no sign, no spaces.
TEST(RunOptions, NumbersAreDecimalOrHex)
{
    const struct {
        const char *text;
        uint64_t max;
        bool valid;
        uint64_t value;
    } numbers[] = {
        {"10", 100, true, 10},        {"010", 100, true, 10},      {"0x1F", 100, true, 31},
        {"0X1f", 100, true, 31},      {"0", 100, true, 0},         {"100", 100, true, 100},
        {"101", 100, false, 0},       {" -1", UINT64_MAX, false, 0}, {"-1", UINT64_MAX, false, 0},
        {" 1", 100, false, 0},        {"1 ", 100, false, 0},       {"+1", 100, false, 0},
        {"", 100, false, 0},          {"0x", 100, false, 0},       {"0x1G", 100, false, 0},
        {"1e3", 10000, false, 0},     {"9", 5, false, 0},
        {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, false, 0},
        {"0xFFFFFFFFFFFFFFFF", UINT64_MAX, true, UINT64_MAX},
        {"0x10000000000000000", UINT64_MAX, false, 0},
    };
    for (const auto &n : numbers) {
        uint64_t value = 12345;
        EXPECT_EQ(parseOptionNumber(n.text, n.max, value), n.valid) << '"' << n.text << '"';
        if (n.valid) {
            EXPECT_EQ(value, n.value) << n.text;
        }
    }
    // The options read them so: 010 is ten, " -1" is refused rather than no limit.
    RunOptions options;
    EXPECT_EQ(parseRunOptions({"--run", "p.ihx", "--max-cycles", "010", "--fill-code", "0x7f"}, options), "");
    EXPECT_EQ(options.maxCycles, 10u);
    EXPECT_EQ(options.codeFill, 0x7F);
    for (const char *bad : {" -1", "-1", "1.5", "010x"}) {
        RunOptions refused;
        EXPECT_NE(parseRunOptions({"--run", "p.ihx", "--max-instructions", bad}, refused), "") << bad;
    }
    EXPECT_EQ(parseDevicePlace("xram[010]")->address, 10);
}

TEST(RunOptions, ABoardWithProgramRamKeptToRealTime)
{
    RunOptions options;
    EXPECT_EQ(parseRunOptions({"--run", "m.ihx", "--code-ram", "0x8000", "--real-time", "--clock", "22.1184M"}, options),
              "");
    EXPECT_EQ(options.codeRamFrom, 0x8000u);
    EXPECT_TRUE(options.realTime);
    EXPECT_EQ(options.clockHz, 22'118'400u);
    RunOptions plain;
    EXPECT_EQ(parseRunOptions({"--run", "m.ihx"}, plain), "");
    EXPECT_EQ(plain.codeRamFrom, 0x10000u) << "no program RAM unless asked for";
    EXPECT_FALSE(plain.realTime);
    for (const char *bad : {"0x10000", "-1", "ram"}) {
        RunOptions o;
        EXPECT_NE(parseRunOptions({"--run", "m.ihx", "--code-ram", bad}, o), "") << bad;
    }
}

// Every --stop-on adds to its address's accesses; a read and a write marker on one address
// make one marker that answers both.
TEST(RunOptions, EveryStopMarkerCounts)
{
    using Markers = std::map<uint16_t, MarkerAccess>;
    const struct {
        std::vector<std::string> stops;
        Markers markers;
    } cases[] = {
        {{"xram-read:0x10", "xram-read:0x20"}, {{0x10, MarkerAccess::Read}, {0x20, MarkerAccess::Read}}},
        {{"xram-write:0x10", "xram-write:0x20"}, {{0x10, MarkerAccess::Write}, {0x20, MarkerAccess::Write}}},
        {{"xram-read:0x10", "xram-write:16"}, {{0x10, MarkerAccess::Both}}},
        {{"xram-read:0x10", "xram-read:0x10"}, {{0x10, MarkerAccess::Read}}},
        {{"self-jump", "xram-write:0xFFFF"}, {{0xFFFF, MarkerAccess::Write}}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--run", "p.ihx"};
        for (const std::string &stop : c.stops)
            args.insert(args.end(), {"--stop-on", stop});
        RunOptions options;
        EXPECT_EQ(parseRunOptions(args, options), "") << c.stops[0];
        EXPECT_EQ(options.stopOn.xram, c.markers) << c.stops[0] << " " << c.stops[1];
    }
    // As many addresses as the core has device slots beside the simulator interface; one
    // more is refused rather than dropped.
    std::vector<std::string> args = {"--run", "p.ihx", "--simif", "xram[0xFFFF]"};
    for (size_t i = 0; i < kMaxXramMarkers; ++i)
        args.insert(args.end(), {"--stop-on", "xram-read:" + std::to_string(i)});
    RunOptions full;
    EXPECT_EQ(parseRunOptions(args, full), "");
    EXPECT_EQ(full.stopOn.xram.size(), kMaxXramMarkers);
    args.insert(args.end(), {"--stop-on", "xram-write:0x8000"});
    RunOptions over;
    EXPECT_NE(parseRunOptions(args, over).find("at most"), std::string::npos);
}

// MOV 0FFh,#'e' ; MOV 0FFh,#42 with the interface among the SFRs at 0xFF.
TEST(RunLoop, ProgramChosenStatusEndsTheRunAtOnce)
{
    auto cpu = std::make_unique<Cpu51>();
    load(*cpu, 0, {0x75, 0xFF, 'e', 0x75, 0xFF, 42, 0x80, 0xFE});
    Pipe out;
    ByteSink sink(out.fds[1], SinkFlush::WhenFull);
    StopRequest stop;
    SimulatorInterface simif(sink, stop);
    cpu->mapDevice(DeviceSpace::Sfr, 0xFF, &simif);
    RunOutcome outcome = runToEnd(*cpu, {1000, 0, 0}, stop, nullptr, nullptr);
    EXPECT_EQ(outcome.end, RunEnd::ProgramStop);
    EXPECT_EQ(outcome.exitStatus, 42);
    EXPECT_EQ(cpu->instructions(), 2u);
}

TEST(RunLoop, LimitsStopAtTheirCount)
{
    for (const RunLimits &limits : {RunLimits{1234, 0, 0}, RunLimits{0, 999, 0}}) {
        auto cpu = std::make_unique<Cpu51>();
        load(*cpu, 0, {0x80, 0xFE}); // SJMP $: two cycles each
        StopRequest stop;
        RunOutcome outcome = runToEnd(*cpu, limits, stop, nullptr, nullptr);
        EXPECT_EQ(outcome.exitStatus, kStatusLimit);
        if (limits.maxInstructions) {
            EXPECT_EQ(outcome.end, RunEnd::InstructionLimit);
            EXPECT_EQ(cpu->instructions(), 1234u);
        } else {
            EXPECT_EQ(outcome.end, RunEnd::CycleLimit);
            EXPECT_EQ(cpu->cycles(), 1000u); // the first step at or past the limit
        }
    }
}

// Kept to real time at one hertz an instruction takes 12 s or more: the timeout and a
// signal still end the run between the pacer's short waits.
TEST(RunLoop, PacedSlowClockEndsAtItsTimeoutOrSignal)
{
    for (const bool bySignal : {false, true}) {
        auto cpu = std::make_unique<Cpu51>();
        load(*cpu, 0, {0x80, 0xFE}); // SJMP $
        cpu->setClockHz(1);
        StopRequest stop;
        std::atomic<int> signal{bySignal ? 15 : 0};
        RunLimits limits;
        limits.timeoutSeconds = bySignal ? 0 : 0.05;
        limits.realTime = true;
        const RunOutcome outcome = runToEnd(*cpu, limits, stop, nullptr, &signal);
        EXPECT_EQ(outcome.end, bySignal ? RunEnd::Signal : RunEnd::Timeout);
        EXPECT_EQ(outcome.exitStatus, bySignal ? 128 + 15 : kStatusLimit);
        EXPECT_EQ(cpu->instructions(), 1u) << "the first instruction's 24 s are not waited out";
    }
}

// A call's inclusive cost is what the callee and its own calls ran: the timer interrupts
// that came during it are the handler's, not the call's.
TEST(CodeProfile, InterruptsInsideACallAreNotChargedToIt)
{
    auto cpu = std::make_unique<Cpu51>();
    load(*cpu, 0x0000, {0x02, 0x00, 0x30}); // LJMP 0030h
    load(*cpu, 0x000B, {0x32});             // timer 0: RETI
    load(*cpu, 0x0030, {
                           0x75, 0x89, 0x02, // 0030 MOV TMOD,#02h: timer 0 auto-reload
                           0x75, 0xA8, 0x82, // 0033 MOV IE,#82h: EA, ET0
                           0xD2, 0x8C,       // 0036 SETB TR0
                           0x12, 0x00, 0x40, // 0038 LCALL 0040h
                           0x80, 0xFE,       // 003B SJMP $
                       });
    load(*cpu, 0x0040, {
                           0x7F, 0x00, // 0040 MOV R7,#0
                           0xDF, 0xFE, // 0042 DJNZ R7,$: 512 cycles, two timer overflows
                           0x22,       // 0044 RET
                       });
    CodeProfile profile;
    profile.setFunctions({{0x0030, 0x003C}, {0x0040, 0x0044}});
    while (cpu->pc() != 0x003B) {
        const uint16_t pc = cpu->pc();
        const uint64_t cycles = cpu->cycles(), instructions = cpu->instructions();
        cpu->step();
        profile.record(*cpu, pc, cycles, instructions);
    }
    EXPECT_GE(profile.executions(0x000B), 2u) << "the handler ran during the call";
    uint64_t ownCycles = 0, ownInstructions = 0;
    for (uint16_t a = 0x0040; a <= 0x0044; ++a) {
        ownCycles += profile.cycles(a);
        ownInstructions += profile.executions(a);
    }
    ASSERT_EQ(profile.calls().size(), 1u);
    const auto &[arc, cost] = *profile.calls().begin();
    EXPECT_EQ(arc, std::make_pair(uint16_t{0x0038}, uint16_t{0x0040}));
    EXPECT_EQ(cost.count, 1u);
    EXPECT_EQ(cost.cycles, ownCycles);
    EXPECT_EQ(cost.instructions, ownInstructions);
    EXPECT_EQ(profile.entries(0x0040), 1u);
    EXPECT_EQ(profile.taken(0x0042), 255u);
}

// The program echoes each byte it receives plus one until it gets a 0, then stops.
TEST(RunLoop, BytesFromTheInputReachTheProgramAndItsAnswersTheOutput)
{
    auto cpu = std::make_unique<Cpu51>();
    load(*cpu, 0x0000, {
                           0x30, 0x98, 0xFD, // 0000 JNB RI,$
                           0xC2, 0x98,       // 0003 CLR RI
                           0xE5, 0x99,       // 0005 MOV A,SBUF
                           0x60, 0x0A,       // 0007 JZ 0013h
                           0x04,             // 0009 INC A
                           0xF5, 0x99,       // 000A MOV SBUF,A
                           0x30, 0x99, 0xFD, // 000C JNB TI,$
                           0xC2, 0x99,       // 000F CLR TI
                           0x80, 0xED,       // 0011 SJMP 0000h
                           0x75, 0xFF, 's',  // 0013 MOV 0FFh,#'s'
                       });
    Pipe input, output;
    const std::string sent("abc\0", 4);
    ASSERT_EQ(::write(input.fds[1], sent.data(), sent.size()), 4);
    ByteSink sink(output.fds[1], SinkFlush::WhenFull);
    UartEndpoint uart(&sink, input.fds[0]);
    cpu->setSerialLine(&uart);
    StopRequest stop;
    SimulatorInterface simif(sink, stop);
    cpu->mapDevice(DeviceSpace::Sfr, 0xFF, &simif);
    cpu->setDirect(0x89, 0x20); // TMOD: timer 1 mode 2
    cpu->setDirect(0x8D, 0xFD); // 9600 baud at 11.0592 MHz
    cpu->setDirect(0x98, 0x50); // SCON: mode 1, receiver on
    cpu->setDirect(0x88, 0x40); // TR1
    RunOutcome outcome = runToEnd(*cpu, {0, 1'000'000, 0}, stop, nullptr, nullptr);
    sink.flush();
    EXPECT_EQ(outcome.end, RunEnd::ProgramStop) << "pc " << cpu->pc() << " received " << uart.received();
    EXPECT_EQ(output.drain(), "bcd");
    EXPECT_EQ(uart.received(), 4u);
    EXPECT_EQ(uart.sent(), 3u);
    // Four frames in at 960 cycles each, one after another (the answers overlap them: the
    // port is full duplex).
    EXPECT_GE(cpu->cycles(), 4u * 960u);
    EXPECT_LT(cpu->cycles(), 5u * 960u);
}

} // namespace
} // namespace sim
