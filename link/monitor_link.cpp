#include "link/monitor_link.h"

#include <array>
#include <cstdio>
#include <vector>

#include "link/closable_device.h"
#include "link/line_timing.h"

namespace t51 {
namespace {

// How long a close waits for an exchange on another thread to let go of the device. Once
// closed, the device fails every call at once, so the exchange leaves within the read
// call it is in, which waits kLongestReadCallMs at most (one byte's time where that is
// longer, 200 ms at 50 baud), whatever the read asked for and the line's rate.
constexpr auto kReleaseBound = std::chrono::milliseconds(2000);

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

LinkResult incomplete(size_t got) { return LinkResult::failed(got == 0 ? LinkError::Silence : LinkError::ShortReply); }

LinkResult judgeAck(std::span<const uint8_t> ack) {
    switch (frame::checkAck(ack)) {
    case frame::ReplyError::None: return LinkResult::ok();
    case frame::ReplyError::Short: return LinkResult::failed(LinkError::ShortReply);
    case frame::ReplyError::BadMarker: return LinkResult::failed(LinkError::BadFrame);
    case frame::ReplyError::BadChecksum: return LinkResult::failed(LinkError::BadChecksum);
    case frame::ReplyError::BadStatus: break;
    }
    // Any status but 0 is a refusal; what a monitor means by its non-zero codes is its own.
    return LinkResult::failed(LinkError::BadStatus, ack[1]);
}

LinkResult judgeDataReply(std::span<const uint8_t> reply, size_t got, size_t length) {
    if (got < reply.size()) return incomplete(got);
    switch (frame::checkDataReply(reply, length)) {
    case frame::ReplyError::None: return LinkResult::ok();
    case frame::ReplyError::BadChecksum: return LinkResult::failed(LinkError::BadChecksum);
    case frame::ReplyError::Short: return LinkResult::failed(LinkError::ShortReply);
    default: return LinkResult::failed(LinkError::BadFrame);
    }
}

// Reads one byte with up to maxCalls read calls; returns the call (1-based) that delivered
// it, or 0 when none did.
int readOneByte(SerialDevice &port, uint8_t &byte, int maxCalls) {
    for (int call = 1; call <= maxCalls; ++call)
        if (port.read(&byte, 1) == 1) return call;
    return 0;
}

uint16_t pack(LinkResult r) { return static_cast<uint16_t>(static_cast<uint16_t>(r.error) << 8 | r.status); }

} // namespace

std::string comDeviceName(int comPort) {
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", comPort);
    return name;
}

MonitorLink::MonitorLink(SerialOpener opener) : opener_(std::move(opener)) {}

MonitorLink::~MonitorLink() { close(); }

std::shared_ptr<SerialDevice> MonitorLink::device() const {
    std::lock_guard lock(portMutex_);
    return port_;
}

bool MonitorLink::isOpen() const { return device() != nullptr; }

LinkResult MonitorLink::noted(LinkResult result) {
    if (!result) lastFailure_ = pack(result);
    return result;
}

LinkResult MonitorLink::lastFailure() const {
    const uint16_t packed = lastFailure_;
    return {static_cast<LinkError>(packed >> 8), static_cast<uint8_t>(packed)};
}

LinkResult MonitorLink::open(const PortSettings &settings) {
    close();
    lastFailure_ = 0;
    const std::string name = comDeviceName(settings.comPort);
    std::unique_ptr<SerialDevice> device = opener_ ? opener_(name) : openSerialDevice(name);
    if (!device) return noted(LinkResult::failed(LinkError::NoPort));

    // A port that says it cannot run at these settings (the POSIX port reads the rate back)
    // is no link: kept open, it would stay at its old rate and every exchange would talk
    // past the monitor. A Win32 port says nothing of the kind (serial_comm_state.h). The
    // other settings' outcomes are not looked at.
    device->setQueueSizes(8192, 8192);
    LineSettings line;
    device->getLineSettings(line);
    line.baudRate = static_cast<uint32_t>(settings.baudRate);
    line.binary = true;
    line.dataBits = 8;
    line.parity = Parity::None;
    line.stopBits = StopBits::One;
    if (!device->setLineSettings(line)) return noted(LinkResult::failed(LinkError::NoPort));
    SerialTimeouts timeouts;
    timeouts.readTotalMultiplierMs = link::readMsPerByte(line.baudRate);
    timeouts.writeTotalConstantMs = 5000;
    device->setTimeouts(timeouts);
    device->purge();

    auto open = std::make_shared<ClosableDevice>(std::move(device), timeouts.readTotalMultiplierMs);
    baud_ = line.baudRate;
    std::lock_guard lock(portMutex_);
    port_ = std::move(open);
    return LinkResult::ok();
}

void MonitorLink::close() {
    std::shared_ptr<ClosableDevice> old;
    {
        std::lock_guard lock(portMutex_);
        old.swap(port_);
    }
    if (!old) return;
    // The port is exclusive: until the last exchange that holds the device lets go, nobody
    // (a start that follows at once included) can open it again.
    old->close();
    const std::shared_ptr<ClosableDevice::Released> released = old->released();
    old.reset();
    released->waitFor(kReleaseBound);
}

LinkResult MonitorLink::ackExchange(const frame::Request &request, int readCalls,
                                    std::array<uint8_t, frame::kAckLength> *ackOut) {
    std::shared_ptr<SerialDevice> port = device();
    if (!port) return noted(LinkResult::failed(LinkError::NoPort));
    std::array<uint8_t, frame::kAckLength> ack{};
    size_t got = 0;
    {
        std::lock_guard lock(exchangeMutex_);
        got = exchange(*port, request, ack.data(), ack.size(),
                       readCalls + link::requestCrossingCalls(baud_, request.size, ack.size()));
    }
    if (got < ack.size()) return noted(incomplete(got));
    const LinkResult result = judgeAck(ack);
    if (result && ackOut) *ackOut = ack;
    return noted(result);
}

LinkResult MonitorLink::dataExchange(const frame::Request &request, uint8_t *buffer, size_t length,
                                     const std::atomic<int> *busy) {
    std::shared_ptr<SerialDevice> port = device();
    if (!port) return noted(LinkResult::failed(LinkError::NoPort));
    std::vector<uint8_t> reply(length + 2);
    size_t got = 0;
    {
        std::lock_guard lock(exchangeMutex_);
        if (busy && *busy) return LinkResult::failed(LinkError::Busy);
        got = exchange(*port, request, reply.data(), reply.size(),
                       link::kReadCalls + link::requestCrossingCalls(baud_, request.size, reply.size()));
    }
    const LinkResult result = judgeDataReply(reply, got, length);
    if (result) std::copy(reply.begin() + 1, reply.begin() + 1 + static_cast<std::ptrdiff_t>(length), buffer);
    return noted(result);
}

LinkResult MonitorLink::sync(int tries) {
    std::shared_ptr<SerialDevice> port = device();
    if (!port) return noted(LinkResult::failed(LinkError::NoPort));
    std::lock_guard lock(exchangeMutex_);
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
    if (!answered) return noted(LinkResult::failed(LinkError::Silence));
    port->write(&sync, 1);
    uint8_t second = 0;
    if (readOneByte(*port, second, link::kSyncAnswerInTimeCalls) == 0)
        return noted(LinkResult::failed(LinkError::ShortReply));
    const bool alternates = (first == 0x00 && second == 0xFF) || (first == 0xFF && second == 0x00);
    return alternates ? LinkResult::ok() : noted(LinkResult::failed(LinkError::BadFrame));
}

LinkResult MonitorLink::sendStopByte() {
    std::shared_ptr<SerialDevice> port = device();
    if (!port) return noted(LinkResult::failed(LinkError::NoPort));
    const uint8_t stop = frame::kStop;
    port->write(&stop, 1);
    return LinkResult::ok();
}

LinkResult MonitorLink::writeMemory(const uint8_t *data, uint32_t address, uint32_t length, MonitorSpace space) {
    // A write without its bytes would go out as an empty frame, which in the control space
    // moves the target's program counter: only a zero-length write may come without data.
    if (length > frame::kMaxData || (data == nullptr && length != 0)) return LinkResult::failed(LinkError::BadRequest);
    return ackExchange(frame::writeMemory(space, address, {data, length}), link::kReadCalls, nullptr);
}

LinkResult MonitorLink::readMemory(uint8_t *buffer, uint32_t address, uint32_t length, MonitorSpace space) {
    if (length > frame::kMaxData || buffer == nullptr) return LinkResult::failed(LinkError::BadRequest);
    return dataExchange(frame::readMemory(space, address, static_cast<uint8_t>(length)), buffer, length, nullptr);
}

LinkResult MonitorLink::readMemoryUnlessBusy(uint8_t *buffer, uint32_t address, uint32_t length, MonitorSpace space,
                                             const std::atomic<int> &busy) {
    if (length > frame::kMaxData || buffer == nullptr) return LinkResult::failed(LinkError::BadRequest);
    return dataExchange(frame::readMemory(space, address, static_cast<uint8_t>(length)), buffer, length, &busy);
}

LinkResult MonitorLink::setBreakpointSlot(uint32_t address, uint32_t slot, BreakpointMode mode) {
    return ackExchange(frame::setBreakpointSlot(address, static_cast<uint8_t>(slot), mode), link::kReadCalls,
                       nullptr);
}

LinkResult MonitorLink::readRegisterBlock(uint8_t *buffer21) {
    if (buffer21 == nullptr) return LinkResult::failed(LinkError::BadRequest);
    return dataExchange(frame::readRegisterBlock(), buffer21, frame::kRegisterBlockLength, nullptr);
}

LinkResult MonitorLink::run(uint32_t startPc, uint32_t stopAddress) {
    return ackExchange(frame::run(startPc, stopAddress), link::kReadCalls, nullptr);
}

StepResult MonitorLink::step() {
    std::array<uint8_t, frame::kAckLength> ack{};
    const LinkResult result = ackExchange(frame::step(), link::kReadCalls, &ack);
    if (!result) return {result, 0};
    return {result, 0xFF000000u | frame::stepPc(ack)};
}

LinkResult MonitorLink::sendStartFlag(bool flag) { return ackExchange(frame::startFlag(flag), link::kReadCalls, nullptr); }

LinkResult MonitorLink::sendLongWait() { return ackExchange(frame::longWait(), link::kLongWaitReadCalls, nullptr); }

const char *describe(LinkResult result) {
    switch (result.error) {
    case LinkError::None: return "done";
    case LinkError::NoPort: return "no port is open";
    case LinkError::BadRequest: return "the request was not sent";
    case LinkError::Silence: return "the monitor did not answer";
    case LinkError::ShortReply: return "the monitor's reply stopped short";
    case LinkError::BadFrame: return "the monitor's reply was garbled";
    case LinkError::BadChecksum: return "the monitor's reply had a bad checksum";
    case LinkError::BadStatus: return "the monitor refused the request";
    case LinkError::Busy: return "the target was running: nothing was sent";
    }
    return "unknown";
}

} // namespace t51
