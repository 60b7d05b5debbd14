// Reply validation and whole exchanges over a scripted port. The input picks one monitor
// operation and scripts what the line delivers before each read call; a small model of the
// link (read calls that ask for the missing bytes, a fixed number of them, then the reply
// check) says what the operation must return, and the output buffer must hold the reply's
// data exactly on success and stay untouched, guards included, on failure.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "link/frames.h"
#include "link/monitor_link.h"
#include "tests/support/scripted_serial.h"

namespace {

using t51::test::Bytes;

void check(bool condition) {
    if (!condition) std::abort();
}

// The reply forms as the monitor's peer defines them, written apart from link/frames.cpp.
// A check looks at the reply's own length from the front; bytes past it are not its business.
bool ackIsGood(const Bytes &r) { return r.size() >= 7 && r[0] == 0x06 && r[1] == 0x00 && r[6] == 0x04; }
bool dataIsGood(const Bytes &r, size_t n) {
    if (r.size() < n + 2 || r[0] != 0x02) return false;
    unsigned sum = 0;
    for (size_t i = 0; i < n + 2; ++i) sum += r[i];
    return (sum & 0xFF) == 0;
}

// What the line delivers: bytes that arrive before given read calls.
using Arrivals = std::map<int, Bytes>;

// The link's collection of an n-byte reply with at most `calls` read calls.
Bytes modelCollect(const Arrivals &arrivals, size_t n, int calls) {
    Bytes queue, got;
    for (int call = 1; call <= calls && got.size() < n; ++call) {
        if (auto it = arrivals.find(call); it != arrivals.end()) queue.insert(queue.end(), it->second.begin(), it->second.end());
        const size_t take = std::min(queue.size(), n - got.size());
        got.insert(got.end(), queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(take));
        queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(take));
    }
    return got;
}

// The sync exchange: first answers within 10 of up to 50 one-byte reads, a second within 10.
int modelSync(const Arrivals &arrivals, int tries) {
    Bytes queue;
    int call = 0;
    auto readOne = [&](int maxCalls, uint8_t &byte) {
        for (int k = 1; k <= maxCalls; ++k) {
            ++call;
            if (auto it = arrivals.find(call); it != arrivals.end()) queue.insert(queue.end(), it->second.begin(), it->second.end());
            if (!queue.empty()) {
                byte = queue.front();
                queue.erase(queue.begin());
                return k;
            }
        }
        return 0;
    };
    uint8_t first = 0, second = 0;
    bool answered = false;
    for (int t = 0; t < tries && !answered; ++t) {
        const int k = readOne(50, first);
        answered = k >= 1 && k <= 10;
    }
    if (!answered || readOne(10, second) == 0) return 0;
    return (first == 0x00 && second == 0xFF) || (first == 0xFF && second == 0x00);
}

// A link of the fuzzer's own over the scripted line.
struct Port {
    std::shared_ptr<t51::test::ScriptedSerial> line = std::make_shared<t51::test::ScriptedSerial>();
    t51::MonitorLink link{[this](const std::string &) -> std::unique_ptr<t51::SerialDevice> {
        return std::make_unique<t51::test::ScriptedSerialDevice>(line);
    }};
    Port() {
        check(static_cast<bool>(link.open({1, 115200})));
        line->resetReadCalls();
    }
};

constexpr size_t kGuard = 8;
constexpr uint8_t kFill = 0xA5;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t op = data[0] % 8;
    const uint8_t arg = data[1];

    // The pure checks on the raw input, against the definitions above.
    const Bytes raw(data + 2, data + size);
    check((t51::frame::checkAck(raw) == t51::frame::ReplyError::None) == ackIsGood(raw));
    const size_t n = arg % 129;
    check((t51::frame::checkDataReply(raw, n) == t51::frame::ReplyError::None) == dataIsGood(raw, n));

    // The rest scripts the line: (read call, length, bytes) records.
    Arrivals arrivals;
    for (size_t i = 2; i + 1 < size;) {
        const int call = 1 + data[i] % 64;
        const size_t len = std::min<size_t>(data[i + 1] % 40, size - i - 2);
        Bytes &slot = arrivals[call];
        slot.insert(slot.end(), data + i + 2, data + i + 2 + len);
        i += 2 + len;
    }

    Port port;
    for (const auto &[call, bytes] : arrivals) port.line->arriveBeforeRead(call, bytes);
    t51::MonitorLink &link = port.link;

    switch (op) {
    case 0: case 1: case 2: { // read memory of n bytes in some space
        const t51::MonitorSpace spaces[] = {t51::MonitorSpace::ExternalRam, t51::MonitorSpace::Code, t51::MonitorSpace::DirectRam};
        std::vector<uint8_t> buffer(n + 2 * kGuard, kFill);
        const bool result = static_cast<bool>(link.readMemory(buffer.data() + kGuard, 0x1234, static_cast<uint32_t>(n), spaces[op]));
        const Bytes reply = modelCollect(arrivals, n + 2, 10);
        const bool good = dataIsGood(reply, n);
        check(result == good);
        for (size_t i = 0; i < buffer.size(); ++i) {
            const bool inside = i >= kGuard && i < kGuard + n;
            const uint8_t want = inside && good ? reply[1 + i - kGuard] : kFill;
            check(buffer[i] == want);
        }
        break;
    }
    case 3: { // the register block
        std::array<uint8_t, 21 + 2 * kGuard> buffer;
        buffer.fill(kFill);
        const bool result = static_cast<bool>(link.readRegisterBlock(buffer.data() + kGuard));
        const Bytes reply = modelCollect(arrivals, 23, 10);
        const bool good = dataIsGood(reply, 21);
        check(result == good);
        for (size_t i = 0; i < buffer.size(); ++i) {
            const bool inside = i >= kGuard && i < kGuard + 21;
            check(buffer[i] == (inside && good ? reply[1 + i - kGuard] : kFill));
        }
        break;
    }
    case 4: { // a step: the new program counter comes from bytes 2 and 3 of a good acknowledgement
        const t51::StepResult step = link.step();
        const Bytes reply = modelCollect(arrivals, 7, 10);
        check(static_cast<bool>(step.result) == ackIsGood(reply));
        if (step.result) check(step.pc == (0xFF000000u | uint32_t(reply[2]) << 8 | reply[3]));
        break;
    }
    case 5: { // an acknowledged request
        const bool result = static_cast<bool>(link.setBreakpointSlot(0x0100, arg % 10, t51::BreakpointMode::Load));
        check(result == ackIsGood(modelCollect(arrivals, 7, 10)));
        break;
    }
    case 6: { // the long-wait acknowledgement: 500 read calls
        const bool result = static_cast<bool>(link.sendLongWait());
        check(result == ackIsGood(modelCollect(arrivals, 7, 500)));
        break;
    }
    case 7: { // sync with 1 or 10 tries
        const int tries = arg & 1 ? 10 : 1;
        check(static_cast<bool>(link.sync(tries)) == modelSync(arrivals, tries));
        break;
    }
    }
    return 0;
}
