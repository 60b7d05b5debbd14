// Scrolls a disassembly window over all 64 KB of code through AG_MemAcc, 16 bytes per
// request, twice, and prints what went over the wire for it. Goals: the first pass costs
// exactly 1024 exchanges of 64 bytes (the minimum fetch), the second none.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "driver/driver_instance.h"
#include "driver/requests.h"
#include "link/monitor_link.h"
#include "target_access/code_cache.h"
#include "target_access/memory_access.h"
#include "tests/support/scripted_serial.h"
#if T51_BENCH_WITH_SIM
#include "sim/transport/pty_board.h"
#endif

namespace {

using t51::test::Bytes;

constexpr uint32_t kCodeSize = 0x10000;
constexpr uint32_t kRequest = 16;
constexpr double kWireBitsPerByte = 10.0; // 8N1
constexpr double kBaud = 115200.0;

struct Counts {
    uint64_t exchanges = 0;
    uint64_t bytesOut = 0;
    uint64_t bytesIn = 0;
    uint64_t dataBytes = 0; // code bytes the monitor sent
};

// The monitor's side of a code read: a data reply with the bytes asked for.
Bytes answerCodeRead(std::span<const uint8_t> w, Counts &counts) {
    counts.exchanges++;
    counts.bytesOut += w.size();
    if (w.size() != 6 || w[0] != 0x04 || w[1] != 5) return {};
    const uint32_t address = uint32_t{w[2]} << 8 | w[3];
    Bytes reply{0x02};
    uint8_t sum = 0x02;
    for (uint32_t i = 0; i < w[4]; ++i) {
        const auto byte = static_cast<uint8_t>(((address + i) & 0xFFFF) * 13 + 5);
        reply.push_back(byte);
        sum = static_cast<uint8_t>(sum + byte);
    }
    reply.push_back(static_cast<uint8_t>(-sum));
    counts.bytesIn += reply.size();
    counts.dataBytes += w[4];
    return reply;
}

// Counts what the driver writes and reads on a real device (sim51 on a pseudo-terminal).
class CountingDevice final : public t51::SerialDevice {
public:
    CountingDevice(std::unique_ptr<t51::SerialDevice> inner, Counts &counts) : inner_(std::move(inner)), c_(counts) {}
    bool setQueueSizes(uint32_t in, uint32_t out) override { return inner_->setQueueSizes(in, out); }
    bool getLineSettings(t51::LineSettings &l) override { return inner_->getLineSettings(l); }
    bool setLineSettings(const t51::LineSettings &l) override { return inner_->setLineSettings(l); }
    bool setTimeouts(const t51::SerialTimeouts &t) override { return inner_->setTimeouts(t); }
    bool purge() override { return inner_->purge(); }
    bool purgeReceive() override { return inner_->purgeReceive(); }
    size_t read(uint8_t *b, size_t n) override {
        const size_t got = inner_->read(b, n);
        c_.bytesIn += got;
        return got;
    }
    size_t write(const uint8_t *b, size_t n) override {
        c_.exchanges++;
        c_.bytesOut += n;
        if (n == 6 && b[0] == 0x04) c_.dataBytes += b[4];
        return inner_->write(b, n);
    }

private:
    std::unique_ptr<t51::SerialDevice> inner_;
    Counts &c_;
};

HostWindowRecord quietWindow{[](HostWindowRecord *, unsigned, uintptr_t, intptr_t) -> intptr_t { return 0; },
                             [](HostWindowRecord *, unsigned, uintptr_t, intptr_t) {}};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Counts scroll(Counts &live) {
    const Counts before = live;
    uint8_t window[kRequest];
    T51AccessAddress record{};
    uint32_t failures = 0;
    for (uint32_t at = 0; at < kCodeSize; at += kRequest) {
        record.address = 0xFF000000u | at;
        failures += t51::memAccExport(T51_MEM_READ, window, &record, kRequest) != T51_DONE;
    }
    if (failures) std::printf("  (%u requests failed)\n", failures);
    return {live.exchanges - before.exchanges, live.bytesOut - before.bytesOut, live.bytesIn - before.bytesIn,
            live.dataBytes - before.dataBytes};
}

void report(const char *pass, const Counts &c) {
    const double delivered = kCodeSize;
    const double wire = static_cast<double>(c.bytesOut + c.bytesIn);
    std::printf("%-12s exchanges %6llu (goal %s)  bytes per exchange %5.1f  wire bytes %7.0f  "
                "wire bytes per byte delivered %.4f  fetched/delivered %.3f  wire time at 115200 %.2f s\n",
                pass, static_cast<unsigned long long>(c.exchanges), pass[0] == 'f' ? "1024" : "0",
                c.exchanges ? static_cast<double>(c.dataBytes) / static_cast<double>(c.exchanges) : 0.0, wire,
                wire / delivered, static_cast<double>(c.dataBytes) / delivered, wire * kWireBitsPerByte / kBaud);
}


void scriptedRun() {
    Counts counts;
    auto serial = std::make_shared<t51::test::ScriptedSerial>();
    serial->responder = [&counts](std::span<const uint8_t> w) { return answerCodeRead(w, counts); };
    t51::setSerialOpener([serial](const std::string &) -> std::unique_ptr<t51::SerialDevice> {
        return std::make_unique<t51::test::ScriptedSerialDevice>(serial);
    });
    t51::resetCodeCache(t51::driverState());
    if (!t51::driverState().link.open(t51::driverState().portSettings())) {
        std::printf("could not open the scripted port\n");
        return;
    }
    std::printf("scripted monitor: 64 KB of code in %u-byte requests (%u requests per pass)\n", kRequest,
                kCodeSize / kRequest);
    report("first pass", scroll(counts));
    report("second pass", scroll(counts));
    t51::resetCodeCache(t51::driverState()); // a new start forgets every cached byte
    report("first pass", scroll(counts));
    std::printf("  (the last line is a first pass again after a restart of the driver)\n");
    t51::driverState().link.close();
}

#if T51_BENCH_WITH_SIM
// The same scroll against sim51 with its wire paced at 115200 baud: the measured time
// against the time the bytes need on such a wire.
void simRun() {
    sim::BoardOptions options;
    options.code = {0x80, 0xFE};
    options.baud = 115200;
    sim::PtyBoard board(options);
    if (!board.start()) {
        std::printf("sim51 did not start: %s\n", board.error().c_str());
        return;
    }
    ::setenv("TETHER51_COM1", board.devicePath().c_str(), 1);
    Counts counts;
    t51::setSerialOpener([&counts](const std::string &name) -> std::unique_ptr<t51::SerialDevice> {
        auto device = t51::openPlatformSerialDevice(name);
        if (!device) return nullptr;
        return std::make_unique<CountingDevice>(std::move(device), counts);
    });
    t51::resetCodeCache(t51::driverState());
    if (!t51::driverState().link.open(t51::driverState().portSettings())) {
        std::printf("could not open %s\n", board.devicePath().c_str());
        return;
    }
    std::printf("sim51 at 115200 baud on %s\n", board.devicePath().c_str());
    for (const char *pass : {"first pass", "second pass"}) {
        const auto start = std::chrono::steady_clock::now();
        const Counts c = scroll(counts);
        const double seconds = secondsSince(start);
        report(pass, c);
        const double wireSeconds = static_cast<double>(c.bytesOut + c.bytesIn) * kWireBitsPerByte / kBaud;
        std::printf("  measured %.2f s, %.0f bytes delivered per second, wire time / measured %.2f\n", seconds,
                    kCodeSize / seconds, seconds > 0 ? wireSeconds / seconds : 0.0);
    }
    t51::driverState().link.close();
    board.stop();
    ::unsetenv("TETHER51_COM1");
}
#endif

} // namespace

int main() {
    t51::DriverState &s = t51::driverState();
    s.comPort = 1;
    s.baudRate = 115200;
    s.hostWindow = &quietWindow;
    scriptedRun();
#if T51_BENCH_WITH_SIM
    simRun();
#endif
    t51::driverState().codeCache.release();
    t51::setSerialOpener({});
    return 0;
}
