// Scrolls a disassembly window over all 64 KB of code through AG_MemAcc, 16 bytes per
// request, twice, and prints what went over the wire for it. Goals: the first pass costs
// exactly 1024 exchanges of 64 bytes (the minimum fetch), the second none.
#include <cstdio>
#include <memory>
#include <span>

#include "driver/driver_state.h"
#include "link/monitor_link.h"
#include "target/code_cache.h"
#include "target/memory_access.h"
#include "tests/support/scripted_serial.h"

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

HostWindowRecord quietWindow{[](HostWindowRecord *, unsigned, uintptr_t, intptr_t) -> intptr_t { return 0; },
                             [](HostWindowRecord *, unsigned, uintptr_t, intptr_t) {}};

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

} // namespace

int main() {
    Counts counts;
    auto serial = std::make_shared<t51::test::ScriptedSerial>();
    serial->responder = [&counts](std::span<const uint8_t> w) { return answerCodeRead(w, counts); };
    t51::setSerialOpener([serial](const std::string &) -> std::unique_ptr<t51::SerialDevice> {
        return std::make_unique<t51::test::ScriptedSerialDevice>(serial);
    });

    t51::DriverState &s = t51::driverState();
    s.comPort = 1;
    s.baudRate = 115200;
    s.hostWindow = &quietWindow;
    t51::resetCodeCache();
    if (!t51::openPort()) {
        std::printf("could not open the scripted port\n");
        return 1;
    }

    std::printf("64 KB of code read in %u-byte requests (%u requests per pass), scripted monitor\n", kRequest,
                kCodeSize / kRequest);
    report("first pass", scroll(counts));
    report("second pass", scroll(counts));

    t51::resetCodeCache(); // a new start forgets every cached byte
    report("first pass", scroll(counts));
    std::printf("(the last line is a first pass again after a restart of the driver)\n");

    t51::closePort();
    t51::releaseCodeCache();
    t51::setSerialOpener({});
    return 0;
}
