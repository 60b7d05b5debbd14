#include "link/monitor_link.h"

#include <array>
#include <vector>

#include "driver/driver_state.h"
#include "platform/serial_device.h"

namespace t51 {
namespace {

// Sends one framed request and collects a reply of exactly n bytes with at most
// readCalls read calls. Returns the number of bytes collected.
size_t exchange(SerialDevice &port, const frame::Request &request, uint8_t *reply, size_t n, int readCalls) {
    // The monitor speaks only when asked, so anything already queued is a late reply to an
    // exchange that gave up; taken as the start of this reply it could pass validation.
    port.purgeReceive();
    port.write(request.bytes.data(), request.size);
    size_t got = 0;
    for (int call = 0; call < readCalls && got < n; ++call) got += port.read(reply + got, n - got);
    return got;
}

int ackExchange(const frame::Request &request, int readCalls = link::kReadCalls,
                std::array<uint8_t, frame::kAckLength> *ackOut = nullptr) {
    std::shared_ptr<SerialDevice> port = currentPort();
    if (!port) return 0;
    std::array<uint8_t, frame::kAckLength> ack{};
    {
        std::lock_guard lock(driverState().exchangeMutex);
        if (exchange(*port, request, ack.data(), ack.size(), readCalls) < ack.size()) return 0;
    }
    if (frame::checkAck(ack) != frame::ReplyError::None) return 0;
    if (ackOut) *ackOut = ack;
    return 1;
}

// A data exchange; with `busy`, only while it reads 0 under the exchange lock.
GuardedRead dataExchange(const frame::Request &request, uint8_t *buffer, size_t length,
                         const std::atomic<int> *busy = nullptr) {
    std::shared_ptr<SerialDevice> port = currentPort();
    if (!port) return GuardedRead::Failed;
    std::vector<uint8_t> reply(length + 2);
    {
        std::lock_guard lock(driverState().exchangeMutex);
        if (busy && *busy) return GuardedRead::Busy;
        if (exchange(*port, request, reply.data(), reply.size(), link::kReadCalls) < reply.size())
            return GuardedRead::Failed;
    }
    if (frame::checkDataReply(reply, length) != frame::ReplyError::None) return GuardedRead::Failed;
    std::copy(reply.begin() + 1, reply.begin() + 1 + static_cast<std::ptrdiff_t>(length), buffer);
    return GuardedRead::Done;
}

int asResult(GuardedRead read) { return read == GuardedRead::Done ? 1 : 0; }

// Reads one byte with up to maxCalls read calls; returns the call (1-based) that delivered
// it, or 0 when none did.
int readOneByte(SerialDevice &port, uint8_t &byte, int maxCalls) {
    for (int call = 1; call <= maxCalls; ++call)
        if (port.read(&byte, 1) == 1) return call;
    return 0;
}

} // namespace

int syncMonitor(int tries) {
    std::shared_ptr<SerialDevice> port = currentPort();
    if (!port) return 0;
    std::lock_guard lock(driverState().exchangeMutex);
    // As before a framed request: a byte already queued is a late answer to a sync that
    // gave up, and a silent monitor must not pass for a stopped one on the strength of it.
    port->purgeReceive();
    const uint8_t sync = frame::kSync;
    uint8_t first = 0;
    bool answered = false;
    for (int attempt = 0; attempt < tries && !answered; ++attempt) {
        port->write(&sync, 1);
        const int call = readOneByte(*port, first, link::kSyncFirstAnswerCalls);
        answered = call >= 1 && call <= link::kSyncAnswerInTimeCalls;
    }
    if (!answered) return 0;
    port->write(&sync, 1);
    uint8_t second = 0;
    if (readOneByte(*port, second, link::kSyncAnswerInTimeCalls) == 0) return 0;
    return (first == 0x00 && second == 0xFF) || (first == 0xFF && second == 0x00) ? 1 : 0;
}

int sendStopByte() {
    // Passes without the exchange lock: it must reach a running target while the run
    // thread sits in a poll.
    std::shared_ptr<SerialDevice> port = currentPort();
    if (!port) return 0;
    const uint8_t stop = frame::kStop;
    port->write(&stop, 1);
    return 1;
}

int writeMemory(const uint8_t *data, uint32_t address, uint32_t length, MonitorSpace space) {
    // A write without its bytes would go out as an empty frame, which in the control space
    // moves the target's program counter: only a zero-length write may come without data.
    if (length > frame::kMaxData || (data == nullptr && length != 0)) return 0;
    return ackExchange(frame::writeMemory(space, address, {data, length}));
}

int readMemory(uint8_t *buffer, uint32_t address, uint32_t length, MonitorSpace space) {
    if (length > frame::kMaxData || buffer == nullptr) return 0;
    return asResult(dataExchange(frame::readMemory(space, address, static_cast<uint8_t>(length)), buffer, length));
}

GuardedRead readMemoryUnlessBusy(uint8_t *buffer, uint32_t address, uint32_t length, MonitorSpace space,
                                 const std::atomic<int> &busy) {
    if (length > frame::kMaxData || buffer == nullptr) return GuardedRead::Failed;
    return dataExchange(frame::readMemory(space, address, static_cast<uint8_t>(length)), buffer, length, &busy);
}

int setBreakpointSlot(uint32_t address, uint32_t slot, frame::BreakpointMode mode) {
    return ackExchange(frame::setBreakpointSlot(address, static_cast<uint8_t>(slot), mode));
}

int readRegisterBlock(uint8_t *buffer21) {
    return asResult(dataExchange(frame::readRegisterBlock(), buffer21, frame::kRegisterBlockLength));
}

int runTarget(uint32_t stopAddress) {
    return ackExchange(frame::run(driverState().currentPc.load(), stopAddress));
}

int stepTarget() {
    std::array<uint8_t, frame::kAckLength> ack{};
    if (!ackExchange(frame::step(), link::kReadCalls, &ack)) return 0;
    const uint32_t pc = 0xFF000000u | frame::stepPc(ack);
    DriverState &s = driverState();
    s.registers.pc = pc;
    s.currentPc = pc;
    return 1;
}

int sendStartFlag(int flag) { return ackExchange(frame::startFlag(flag != 0)); }

int sendLongWaitCommand() { return ackExchange(frame::longWait(), link::kLongWaitReadCalls); }

} // namespace t51
