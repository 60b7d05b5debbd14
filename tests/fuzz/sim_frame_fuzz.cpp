// Feeds arbitrary byte streams to the board's monitor: it must never crash, never hold more
// than one frame, answer only in well-formed replies, and answer the next good request
// exactly once the stream is over.
#include "sim/monitor/monitor.h"

#include <cstdlib>
#include <memory>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void checkReplies(sim::Monitor &monitor) {
    for (const sim::MonitorReply &reply : monitor.takeReplies()) {
        const auto &b = reply.bytes;
        switch (reply.form) {
        case sim::MonitorReply::Form::SyncAnswer: check(b.size() == 1 && (b[0] == 0x00 || b[0] == 0xFF)); break;
        case sim::MonitorReply::Form::Ack: check(b.size() == 7 && b[0] == 0x06 && b[6] == 0x04); break;
        case sim::MonitorReply::Form::Data: {
            unsigned sum = 0;
            for (uint8_t x : b) sum += x;
            check(b.size() >= 2 && b[0] == 0x02 && (sum & 0xFF) == 0);
            break;
        }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static auto cpu = std::make_unique<sim::Cpu51>();
    cpu->reset();
    sim::Monitor monitor(*cpu);
    uint64_t t = 1;
    for (size_t i = 0; i < size; ++i) {
        // Byte values 0xF0-0xF3 right after a 0xAA also stand for a pause on the line, so the
        // fuzzer can reach the inter-byte gap.
        if (i > 0 && data[i - 1] == 0xAA && data[i] >= 0xF0 && data[i] <= 0xF3) t += 60'000;
        t += 90;
        monitor.receive(data[i], t);
        checkReplies(monitor);
        if (monitor.running()) monitor.runSlice(64);
    }
    t += 60'000;
    monitor.receive(0x1B, t);
    check(!monitor.running());
    const uint8_t startFlag[] = {0x10, 0x01, 0xEF};
    for (uint8_t b : startFlag) monitor.receive(b, ++t);
    const auto replies = monitor.takeReplies();
    check(replies.size() == 1 && replies[0].bytes == std::vector<uint8_t>{0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04});
    return 0;
}
