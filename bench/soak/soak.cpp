// The soak: exchanges of every kind through the driver's exports against sim51 on a
// pseudo-terminal (memory of every class read and written, register writes and refreshes,
// single steps), each checked against what the host wrote or what the simulated CPU holds.
// It must end with no failure and a flat resident size.
//
//   bench_soak [exchanges]      default 1,000,000
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/integration/run_flash/board_host.h"

namespace {

using Clock = std::chrono::steady_clock;
using t51::board::BoardHost;

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Requests as the board received them (sim51's frame trace): the exchange count.
std::atomic<uint64_t> boardRequests{0};

struct Soak {
    BoardHost host;
    std::mt19937 rng{51};
    uint64_t exchanges = 0; // kept up to date from boardRequests
    uint64_t failures = 0;
    uint64_t starts = 0;
    uint32_t codeCursor = 0x1000; // next uncached code address; the cache fills as it goes
    std::vector<uint8_t> codeShadow = std::vector<uint8_t>(0x10000, 0);

    void fail(const char *what, uint64_t detail = 0) {
        if (++failures <= 10) std::printf("  FAILURE at exchange %llu: %s (%llu)\n", (unsigned long long)exchanges, what, (unsigned long long)detail);
    }

    uint32_t mem(uint32_t code, uint32_t address, uint8_t *buffer, uint32_t length) {
        T51AccessAddress record{address, 0};
        return AG_MemAcc(code, buffer, &record, length);
    }

    void fill(std::vector<uint8_t> &bytes) {
        for (auto &b : bytes) b = static_cast<uint8_t>(rng());
    }

    // External data: write a piece, read it back, compare with the target.
    void externalData() {
        const uint32_t length = 1 + rng() % 128;
        const uint32_t at = rng() % (0x10000 - length);
        std::vector<uint8_t> out(length), back(length);
        fill(out);
        if (mem(T51_MEM_WRITE, 0x01000000u | at, out.data(), length) != T51_DONE) fail("ext write", at);
        if (mem(T51_MEM_READ, 0x01000000u | at, back.data(), length) != T51_DONE) fail("ext read", at);
        if (back != out) fail("ext data differs", at);
    }

    // Internal RAM, indirect (all 256 bytes) and direct (0x30-0x7F: clear of the register banks
    // and the stack, which the steps use).
    void internalData(bool direct) {
        const uint32_t lo = direct ? 0x30 : 0x80, span = direct ? 0x50 : 0x80;
        const uint32_t length = 1 + rng() % 16;
        const uint32_t at = lo + rng() % (span - length);
        const uint32_t tag = direct ? 0xF0000000u : 0xF3000000u;
        std::vector<uint8_t> out(length), back(length);
        fill(out);
        if (mem(T51_MEM_WRITE, tag | at, out.data(), length) != T51_DONE) fail("internal write", at);
        if (mem(T51_MEM_READ, tag | at, back.data(), length) != T51_DONE) fail("internal read", at);
        if (back != out) fail("internal data differs", at);
    }

    // Code: reads of 64 bytes the cache does not hold yet (one fetch each), and writes. When
    // the cache holds everything, a new start resets it.
    void codeRead() {
        if (codeCursor >= 0x10000) {
            AG_Init(T51_INIT_START, 0);
            ++starts;
            codeCursor = 0x1000;
        }
        std::vector<uint8_t> back(64);
        if (mem(T51_MEM_READ, 0xFF000000u | codeCursor, back.data(), 64) != T51_DONE) fail("code read", codeCursor);
        for (uint32_t i = 0; i < 64; ++i)
            if (back[i] != codeShadow[codeCursor + i]) {
                fail("code differs", codeCursor + i);
                break;
            }
        codeCursor += 64;
    }
    void codeWrite() {
        const uint32_t length = 1 + rng() % 128;
        const uint32_t at = 0x1000 + rng() % (0xF000 - length);
        std::vector<uint8_t> out(length);
        fill(out);
        if (mem(T51_MEM_WRITE_CODE, at, out.data(), length) != T51_DONE) fail("code write", at);
        std::copy(out.begin(), out.end(), codeShadow.begin() + at);
    }

    // A register written, then read back through a fresh register block.
    void registers() {
        uint8_t acc = static_cast<uint8_t>(rng());
        AG_RegAcc(2, T51_REG_ACC, &acc);
        uint8_t back = 0;
        AG_RegAcc(1, T51_REG_ACC, &back);
        if (back != acc) fail("acc differs", back);
    }

    // One step and the register refresh that ends it.
    void step() {
        AG_GoStep(T51_GO_STEP, 1, nullptr);
        const uint16_t pc = host.board().withCpu([](sim::Cpu51 &cpu) { return cpu.pc(); });
        if (host.pc != (0xFF000000u | pc)) fail("host pc differs", host.pc);
    }
};

} // namespace

int main(int argc, char **argv) {
    const uint64_t target = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1'000'000;
    Soak soak;
    sim::BoardOptions options;
    // 0000: INC A; 0001: SJMP 0000 -- the steps go round this loop for ever.
    options.code = {0x04, 0x80, 0xFD};
    options.trace = true;
    options.traceSink = [](const std::string &line) {
        if (line.find("host->board") != std::string::npos && line.find("dropped") == std::string::npos) ++boardRequests;
    };
    std::string error;
    if (!soak.host.connect(options, error)) {
        std::printf("board did not start: %s\n", error.c_str());
        return 1;
    }
    soak.host.board().withCpu([&](sim::Cpu51 &cpu) {
        for (uint32_t a = 0; a < 0x10000; ++a) soak.codeShadow[a] = cpu.code(static_cast<uint16_t>(a));
    });

    std::printf("soak: %llu exchanges (requests the board received) against sim51 on %s\n", (unsigned long long)target, soak.host.board().devicePath().c_str());
    // The resident size is taken once everything has been touched (the code cache full once).
    auto round = [&] {
        switch (soak.rng() % 8) {
        case 0: soak.externalData(); break;
        case 1: soak.internalData(true); break;
        case 2: soak.internalData(false); break;
        case 3: case 4: soak.codeRead(); break;
        case 5: soak.codeWrite(); break;
        case 6: soak.registers(); break;
        case 7: soak.step(); break;
        }
        soak.exchanges = boardRequests.load();
    };
    while (soak.starts == 0 && soak.exchanges < target) round();
    const long startKb = residentKb();
    const uint64_t warmUp = soak.exchanges;
    const Clock::time_point began = Clock::now();
    std::printf("  after warm-up (%llu exchanges, one full code cache): resident %ld KB\n", (unsigned long long)warmUp, startKb);
    uint64_t nextReport = warmUp + 100'000;
    long peakKb = startKb;
    while (soak.exchanges < target) {
        round();
        if (soak.exchanges >= nextReport) {
            const double s = std::chrono::duration<double>(Clock::now() - began).count();
            peakKb = std::max(peakKb, residentKb());
            std::printf("  %8llu exchanges  %6.0f per second  resident %ld KB  failures %llu\n", (unsigned long long)soak.exchanges,
                        (soak.exchanges - warmUp) / s, residentKb(), (unsigned long long)soak.failures);
            std::fflush(stdout);
            nextReport += 100'000;
        }
    }
    const double s = std::chrono::duration<double>(Clock::now() - began).count();
    const long endKb = residentKb();
    std::printf("soak: %llu exchanges in %.1f s (%.0f per second), %llu driver starts, %llu failures\n",
                (unsigned long long)soak.exchanges, s, (soak.exchanges - warmUp) / s, (unsigned long long)soak.starts,
                (unsigned long long)soak.failures);
    std::printf("soak: resident %ld KB at start, %ld KB at end, peak %ld KB; growth %+ld KB (%.2f%%)\n", startKb, endKb, peakKb,
                endKb - startKb, 100.0 * (endKb - startKb) / startKb);
    return soak.failures == 0 ? 0 : 1;
}
