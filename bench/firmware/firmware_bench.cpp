// Figures for the board monitor firmware at a real board's speed (22.1184 MHz, 115200 baud):
//   in board time (the core and its serial port simulated in this process, exact and
//   independent of the host's load): each exchange from its first request byte to its last
//   reply byte against the wire time of those bytes, so what is left is the firmware's own
//   processing; an 8 KB download's 64 blocks the same way;
//   through the driver's exports against sim51 kept to host time: the same download and
//   exchanges as a host sees them (these move with the machine's load).
// Prints figures only; the goals are printed beside them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "program/intel_hex.h"
#include "sim/cpu/cpu51.h"
#include "tests/integration/firmware/firmware_board.h"
#include "tests/integration/run_flash/board_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using t51::board::BoardHost;

constexpr double kBaud = 115200;
constexpr double kByteSeconds = 10 / kBaud;
constexpr unsigned kBlocks = 64;
// Each block a 134-byte frame and a 7-byte acknowledgement; the erase's long wait 6 + 7.
constexpr double kDownloadWire = (kBlocks * (134.0 + 7) + 13) * kByteSeconds;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The host's end of the board's serial line: request bytes go in back to back, reply bytes
// come out with the machine cycle they left at.
class ScriptedLine : public sim::SerialLine {
public:
    explicit ScriptedLine(const sim::Cpu51 &cpu) : cpu_(cpu) {}
    void send(const std::vector<uint8_t> &bytes) { pending_.insert(pending_.end(), bytes.begin(), bytes.end()); }
    void transmitted(uint8_t byte, bool) override {
        reply.push_back(byte);
        lastCycle = cpu_.cycles();
    }
    int nextToReceive() override {
        if (next_ == pending_.size()) return -1;
        return pending_[next_++];
    }
    std::vector<uint8_t> reply;
    uint64_t lastCycle = 0;

private:
    const sim::Cpu51 &cpu_;
    std::vector<uint8_t> pending_;
    size_t next_ = 0;
};

std::vector<uint8_t> framed(std::vector<uint8_t> body) {
    uint8_t sum = 0;
    for (uint8_t b : body) sum = static_cast<uint8_t>(sum + b);
    body.push_back(static_cast<uint8_t>(-sum));
    return body;
}

struct BoardTime {
    double seconds = 0; // first request byte in to last reply byte out
    double wire = 0;    // the same bytes at 115200 baud
    bool ok = false;
};

class InProcessBoard {
public:
    explicit InProcessBoard(const std::string &monitorHex) : line_(cpu_) {
        t51::program::HexImage image;
        t51::program::HexError error;
        if (!t51::program::readIntelHexFile(monitorHex, image, error)) return;
        for (const auto &range : image.ranges)
            for (size_t i = 0; i < range.bytes.size(); ++i)
                cpu_.setCode(static_cast<uint16_t>(range.start + i), range.bytes[i]);
        cpu_.setClockHz(22'118'400);
        cpu_.setCodeRamFrom(0x8000);
        cpu_.setSerialLine(&line_);
        for (int i = 0; i < 100'000; ++i) cpu_.step(); // the monitor comes up
        ready_ = true;
    }
    bool ready() const { return ready_; }

    BoardTime exchange(const std::vector<uint8_t> &request, size_t replyLength) {
        line_.reply.clear();
        const uint64_t start = cpu_.cycles();
        line_.send(request);
        for (int i = 0; i < 2'000'000 && line_.reply.size() < replyLength; ++i) cpu_.step();
        BoardTime t;
        t.ok = line_.reply.size() == replyLength;
        t.seconds = static_cast<double>(line_.lastCycle - start) * 12 / cpu_.clockHz();
        t.wire = static_cast<double>(request.size() + replyLength) * kByteSeconds;
        return t;
    }

    // Sends a run frame and steps the core until the monitor has stopped again (its mode
    // variable from stepping back to halted); the machine cycles of the run, or 0.
    uint64_t runToStop(const std::vector<uint8_t> &runFrame) {
        line_.reply.clear();
        line_.send(runFrame);
        for (int i = 0; i < 2'000'000 && line_.reply.size() < 7; ++i) cpu_.step();
        if (line_.reply.size() < 7) return 0;
        for (int i = 0; i < 10'000 && cpu_.code(kModeVariable) != kModeStepping; ++i) cpu_.step();
        const uint64_t from = cpu_.cycles();
        for (int i = 0; i < 50'000'000; ++i) {
            cpu_.step();
            if (cpu_.code(kModeVariable) == kModeHalted) return cpu_.cycles() - from; // program RAM
        }
        return 0;
    }
    double cycleSeconds() const { return 12.0 / cpu_.clockHz(); }

private:
    static constexpr uint16_t kModeVariable = 0xFFB1; // the monitor's MODE
    static constexpr uint8_t kModeHalted = 1, kModeStepping = 3;
    sim::Cpu51 cpu_;
    ScriptedLine line_;
    bool ready_ = false;
};

std::vector<uint8_t> runFrame(uint16_t start, uint16_t stop) {
    return framed({0x08, 0x00, 0x01, 0x05, static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start), 0x05,
                   static_cast<uint8_t>(stop >> 8), static_cast<uint8_t>(stop)});
}

// Breakpoint runs over a loop of five instructions (INC R6, MOV A,R6, ADD A,#3, MOV R5,A,
// DJNZ R7: 6 machine cycles an iteration) run 100 times, against the loop's free-run time:
// a stop address after the loop (the monitor's step and compare alone), and a breakpoint
// on the loop's first instruction hit 100 times (each hit a run request and its
// acknowledgement on the wire as well).
void breakpointRunFigures(InProcessBoard &board) {
    constexpr double kLoopCycles = 1 + 100 * 6;
    const std::vector<uint8_t> program{0x7F, 0x64, 0x0E, 0xEE, 0x24, 0x03, 0xFD, 0xDF, 0xF9, 0x80, 0xFE};
    std::vector<uint8_t> write{0x02, 0x05, 0x90, 0x00, static_cast<uint8_t>(program.size())};
    write.insert(write.end(), program.begin(), program.end());
    board.exchange(framed(write), 7);
    const double freeRun = kLoopCycles * board.cycleSeconds();
    const uint64_t toStop = board.runToStop(runFrame(0x9000, 0x9009));
    const double stepped = static_cast<double>(toStop) * board.cycleSeconds();
    std::printf("breakpoint run, stop address after a 100-iteration loop: %.3f ms, free run %.4f ms, "
                "run / free run %.0f (%.0f program instructions a second)%s\n",
                stepped * 1e3, freeRun * 1e3, stepped / freeRun, 501 / stepped, toStop ? "" : "  DID NOT STOP");
    // The breakpoint at the loop's head: the first run from the start, then one per hit.
    board.exchange(framed({0x06, 0, 0, 0, 0x90, 0x02}), 7);
    double total = 0;
    bool ok = true;
    for (int hit = 0; hit < 100 && ok; ++hit) {
        const std::vector<uint8_t> run = runFrame(hit == 0 ? 0x9000 : 0x9002, 0x9009);
        const uint64_t cycles = board.runToStop(run);
        ok = cycles != 0;
        total += static_cast<double>(cycles) * board.cycleSeconds() + static_cast<double>(run.size() + 7) * kByteSeconds;
    }
    board.exchange(framed({0x06, 3, 0, 0, 0, 0}), 7);
    std::printf("breakpoint on the loop's first instruction, 100th hit: %.3f ms (run frames and acknowledgements "
                "on the wire included), free run %.4f ms, time / free run %.0f%s\n",
                total * 1e3, freeRun * 1e3, total / freeRun, ok ? "" : "  DID NOT STOP");
}

void boardTimeFigures() {
    InProcessBoard board(t51::test::firmwareFile("monitor.ihx"));
    if (!board.ready()) {
        std::printf("board time: monitor.ihx did not load\n");
        return;
    }
    std::vector<uint8_t> block{0x02, 0x05, 0x80, 0x00, 128};
    for (int i = 0; i < 128; ++i) block.push_back(static_cast<uint8_t>(i * 13));
    struct Exchange {
        const char *name;
        std::vector<uint8_t> request;
        size_t replyLength;
    };
    const Exchange exchanges[] = {
        {"128-byte code write (a download block)", framed(block), 7},
        {"128-byte external data read", framed({0x04, 0x02, 0x80, 0x00, 128}), 130},
        {"16-byte direct RAM read", framed({0x04, 0x04, 0x00, 0x30, 16}), 18},
        {"register block", framed({0x08, 0x01, 0x01, 0, 0, 0, 0, 0, 0}), 23},
        {"single step", {0x0C, 0xF4}, 7},
    };
    std::printf("board time (22.1184 MHz core, 115200 baud, simulated exactly):\n");
    for (const Exchange &e : exchanges) {
        const BoardTime t = board.exchange(e.request, e.replyLength);
        std::printf("  %-40s %8.3f ms, wire %8.3f ms, firmware %6.3f ms, board / wire %.3f%s\n", e.name, t.seconds * 1e3,
                    t.wire * 1e3, (t.seconds - t.wire) * 1e3, t.seconds / t.wire, t.ok ? "" : "  NO REPLY");
    }
    double total = 0, wire = 0;
    for (unsigned b = 0; b < kBlocks; ++b) {
        block[2] = static_cast<uint8_t>(0x80 + b / 2);
        block[3] = static_cast<uint8_t>((b % 2) * 0x80);
        const BoardTime t = board.exchange(framed(block), 7);
        total += t.seconds;
        wire += t.wire;
    }
    std::printf("8 KB download in board time: %.3f s, wire limit %.3f s, board / wire %.3f (goal <= 1.25)\n", total,
                wire, total / wire);
    breakpointRunFigures(board);
}

} // namespace

int main() {
    boardTimeFigures();
    t51::test::FirmwareBoard board;
    if (board.devicePath().empty()) {
        std::fprintf(stderr, "sim51 with the firmware did not start\n");
        return 1;
    }
    BoardHost host;
    host.connectPort(board.devicePath());
    std::printf("through the driver: firmware on sim51 (22.1184 MHz, real time) at 115200 baud on %s\n", board.devicePath().c_str());

    std::mt19937 random(8051);
    std::vector<uint8_t> program(kBlocks * 128);
    for (auto &b : program) b = static_cast<uint8_t>(random() % 255); // never a blank 0xFF block
    host.offer({{0x8000, program}});
    auto start = Clock::now();
    AG_Init(T51_INIT_FLASH_ERASE, 0);
    AG_Init(T51_INIT_FLASH_DOWNLOAD, 0);
    const double download = seconds(start);
    const auto messages = host.messages();
    const bool done = !messages.empty() && messages.back().text.find("Verify Done: 8192") != std::string::npos;
    std::printf("8 KB download (%u blocks): %.3f s, wire limit %.3f s, measured / wire %.3f (goal <= 1.25)%s\n", kBlocks,
                download, kDownloadWire, download / kDownloadWire, done ? "" : "  DOWNLOAD FAILED");

    // A 128-byte external data read: 6 bytes out, 130 back.
    constexpr int kRounds = 40;
    std::vector<double> reads, steps;
    std::vector<uint8_t> buffer(128);
    for (int i = 0; i < kRounds; ++i) {
        T51AccessAddress access{0x01008000u + static_cast<uint32_t>(i) * 128, 0};
        start = Clock::now();
        if (AG_MemAcc(T51_MEM_READ, buffer.data(), &access, 128) != 0) {
            std::printf("read failed\n");
            return 1;
        }
        reads.push_back(seconds(start));
    }
    // Steps over an endless SJMP $: 2 bytes out, 7 back.
    const uint8_t loop[2] = {0x80, 0xFE};
    T51AccessAddress at{0xFF009000u, 0};
    AG_MemAcc(T51_MEM_WRITE, const_cast<uint8_t *>(loop), &at, 2);
    uint32_t pc = 0xFF009000u;
    AG_RegAcc(2, T51_REG_PC, &pc);
    for (int i = 0; i < kRounds; ++i) {
        start = Clock::now();
        if (AG_GoStep(T51_GO_STEP, 1, nullptr) != 0) {
            std::printf("step failed\n");
            return 1;
        }
        steps.push_back(seconds(start));
    }
    const double readWire = (6 + 130) * kByteSeconds, stepWire = (2 + 7) * kByteSeconds;
    const double readMedian = median(reads), stepMedian = median(steps);
    std::printf("128-byte read exchange: median %.2f ms, wire %.2f ms, beyond the wire %.2f ms, measured / wire %.3f\n",
                readMedian * 1e3, readWire * 1e3, (readMedian - readWire) * 1e3, readMedian / readWire);
    std::printf("step exchange (the driver's step, its register refresh included): median %.2f ms, step frame wire %.2f ms, "
                "measured / wire %.2f\n",
                stepMedian * 1e3, stepWire * 1e3, stepMedian / stepWire);
    return done ? 0 : 1;
}
