// sim51 as a firmware test target: instructions per second of a headless run (the core, the
// run loop's checks, timer 0 and its interrupt, timer 1 as baud generator and the UART
// sending all the time from its interrupt), and ucsim's rate on the same program in the same
// run when it is installed (bench/install-ucsim). Prints figures; asserts nothing.
#include "sim/runner/byte_sink.h"
#include "sim/runner/headless_run.h"
#include "sim/runner/simulator_interface.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

extern char **environ;

namespace {

constexpr double kGoalRatio = 20.0; // at least 20 times ucsim's rate

// Counts frames; the output itself is not the point.
struct CountingLine : sim::SerialLine {
    uint64_t frames = 0;
    void transmitted(uint8_t, bool) override { ++frames; }
    int nextToReceive() override { return -1; }
};

// Code and origin of each piece. The main loop is the core benchmark's loop, run 40 x 65536
// times; then the program stops through the simulator interface at xram[0xFFFF].
struct Piece {
    uint16_t origin;
    std::vector<uint8_t> bytes;
};
const std::vector<Piece> kProgram = {
    {0x0000, {0x02, 0x01, 0x00}}, // LJMP 0100h
    {0x000B, {0x32}},             // timer 0: RETI
    {0x0023, {0x02, 0x00, 0x80}}, // serial: LJMP 0080h
    {0x0080, {0xC2, 0x99,         // CLR TI
              0xF5, 0x99,         // MOV SBUF,A: the next frame
              0x32}},             // RETI
    {0x0100, {
                 0x75, 0x89, 0x21, // 0100 MOV TMOD,#21h: timer 1 auto-reload, timer 0 16-bit
                 0x75, 0x8D, 0xFD, // 0103 MOV TH1,#0FDh: 9600 baud at 11.0592 MHz
                 0x75, 0x98, 0x50, // 0106 MOV SCON,#50h: mode 1, receiver on
                 0x75, 0xA8, 0x92, // 0109 MOV IE,#92h: EA, ES, ET0
                 0xD2, 0x8C,       // 010C SETB TR0
                 0xD2, 0x8E,       // 010E SETB TR1
                 0xD2, 0x99,       // 0110 SETB TI: the serial handler starts sending
                 0x75, 0x31, 40,   // 0112 MOV 31h,#40
                 0x7F, 0x00,       // 0115 MOV R7,#0
                 0x90, 0x10, 0x00, // 0117 outer: MOV DPTR,#1000h
                 0x7E, 0x00,       // 011A MOV R6,#0
                 0x2E,             // 011C inner: ADD A,R6
                 0xF0,             // 011D MOVX @DPTR,A
                 0xA3,             // 011E INC DPTR
                 0xE0,             // 011F MOVX A,@DPTR
                 0x34, 0x03,       // 0120 ADDC A,#3
                 0x78, 0x40,       // 0122 MOV R0,#40h
                 0xF6,             // 0124 MOV @R0,A
                 0xB4, 0x55, 0x00, // 0125 CJNE A,#55h,$+3
                 0x62, 0x30,       // 0128 XRL 30h,A
                 0xDE, 0xF0,       // 012A DJNZ R6,inner
                 0xDF, 0xE9,       // 012C DJNZ R7,outer
                 0xD5, 0x31, 0xE6, // 012E DJNZ 31h,outer
                 0x90, 0xFF, 0xFF, // 0131 MOV DPTR,#0FFFFh
                 0x74, 0x73,       // 0134 MOV A,#'s'
                 0xF0,             // 0136 MOVX @DPTR,A: stop
                 0x80, 0xFE,       // 0137 SJMP $
             }},
};

double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

struct Sim51Figures {
    double mips;
    uint64_t instructions;
    uint64_t frames;
    double simulatedSeconds;
};

Sim51Figures measureSim51()
{
    const double start = cpuSeconds();
    uint64_t instructions = 0, runs = 0, frames = 0;
    double simulated = 0;
    while (cpuSeconds() - start < 1.0 || runs == 0) {
        auto cpu = std::make_unique<sim::Cpu51>();
        for (const Piece &p : kProgram)
            for (size_t i = 0; i < p.bytes.size(); ++i)
                cpu->setCode(static_cast<uint16_t>(p.origin + i), p.bytes[i]);
        CountingLine line;
        cpu->setSerialLine(&line);
        sim::ByteSink out(STDOUT_FILENO, sim::SinkFlush::AtLineEnd);
        sim::StopRequest stop;
        sim::SimulatorInterface simif(out, stop);
        cpu->mapDevice(sim::DeviceSpace::External, 0xFFFF, &simif);
        sim::runToEnd(*cpu, {0, 0, 0}, stop, nullptr, nullptr);
        instructions = cpu->instructions();
        frames = line.frames;
        simulated = cpu->seconds();
        ++runs;
    }
    const double seconds = cpuSeconds() - start;
    return {static_cast<double>(instructions * runs) / seconds / 1e6, instructions, frames, simulated};
}

std::string writeHex(const std::string &path)
{
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        return {};
    for (const Piece &p : kProgram) {
        for (size_t at = 0; at < p.bytes.size(); at += 16) {
            const size_t n = std::min<size_t>(16, p.bytes.size() - at);
            const unsigned address = p.origin + static_cast<unsigned>(at);
            unsigned sum = static_cast<unsigned>(n) + (address >> 8) + (address & 0xFF);
            std::fprintf(f, ":%02zX%04X00", n, address);
            for (size_t i = 0; i < n; ++i) {
                std::fprintf(f, "%02X", p.bytes[at + i]);
                sum += p.bytes[at + i];
            }
            std::fprintf(f, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        }
    }
    std::fprintf(f, ":00000001FF\n");
    std::fclose(f);
    return path;
}

// ucsim's processor time (user + system) for the whole program, or a negative number when
// it is not installed or did not stop.
double measureUcsim(const std::string &hexPath)
{
    const char *candidates[] = {"/usr/bin/s51", "/usr/bin/ucsim_51", "/usr/local/bin/s51", "/usr/local/bin/ucsim_51"};
    const char *ucsim = nullptr;
    for (const char *c : candidates)
        if (::access(c, X_OK) == 0) {
            ucsim = c;
            break;
        }
    if (!ucsim)
        return -1;
    std::vector<std::string> args = {ucsim, "-t", "8051", "-X", "11.0592M", "-I", "if=xram[0xffff]", "-G", hexPath};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // ucsim quits when its console input ends: give it a pipe that stays open until it has
    // stopped on the program's own request.
    int console[2];
    if (::pipe2(console, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, console[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, ucsim, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(console[0]);
    if (spawned != 0) {
        ::close(console[1]);
        return -1;
    }
    int status = 0;
    rusage usage{};
    const pid_t waited = ::wait4(pid, &status, 0, &usage);
    ::close(console[1]);
    if (waited != pid || !WIFEXITED(status))
        return -1;
    auto seconds = [](const timeval &t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

int main()
{
    const Sim51Figures s = measureSim51();
    std::printf("sim51 --run, timers and UART busy: %.1f MIPS (%llu instructions, %llu UART frames, %.2f s simulated "
                "at 11.0592 MHz, per run)\n",
                s.mips, static_cast<unsigned long long>(s.instructions), static_cast<unsigned long long>(s.frames),
                s.simulatedSeconds);
    const std::string hex = writeHex((std::filesystem::temp_directory_path() /
                                      ("t51_bench_" + std::to_string(::getpid()) + ".ihx")).string());
    const double ucsimSeconds = hex.empty() ? -1 : measureUcsim(hex);
    if (!hex.empty())
        if (!std::getenv("T51_KEEP_HEX")) std::filesystem::remove(hex);
    if (ucsimSeconds <= 0) {
        std::printf("ucsim: not installed (bench/install-ucsim), no comparison\n");
        return 0;
    }
    const double ucsimMips = static_cast<double>(s.instructions) / ucsimSeconds / 1e6;
    std::printf("ucsim, same program: %.2f MIPS (%.2f s processor time)\n", ucsimMips, ucsimSeconds);
    std::printf("sim51 / ucsim: %.1fx  (goal >= %.0fx)\n", s.mips / ucsimMips, kGoalRatio);
    return 0;
}
