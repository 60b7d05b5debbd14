#include "link/frames.h"

#include <algorithm>
#include <initializer_list>

namespace t51::frame {
namespace {

Request finish(std::initializer_list<uint8_t> head, std::span<const uint8_t> data = {}) {
    Request r;
    std::copy(head.begin(), head.end(), r.bytes.begin());
    r.size = head.size();
    std::copy(data.begin(), data.end(), r.bytes.begin() + static_cast<std::ptrdiff_t>(r.size));
    r.size += data.size();
    r.bytes[r.size] = checksum({r.bytes.data(), r.size});
    ++r.size;
    return r;
}

uint8_t hi(uint32_t v) { return static_cast<uint8_t>(v >> 8); }
uint8_t lo(uint32_t v) { return static_cast<uint8_t>(v); }

} // namespace

uint8_t checksum(std::span<const uint8_t> bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    return static_cast<uint8_t>(-sum);
}

Request writeMemory(MonitorSpace space, uint32_t address, std::span<const uint8_t> data) {
    if (data.size() > kMaxData) data = data.first(kMaxData);
    return finish({kWriteMemory, static_cast<uint8_t>(space), hi(address), lo(address),
                   static_cast<uint8_t>(data.size())},
                  data);
}

Request readMemory(MonitorSpace space, uint32_t address, uint8_t length) {
    return finish({kReadMemory, static_cast<uint8_t>(space), hi(address), lo(address), length});
}

Request setBreakpointSlot(uint32_t address, uint8_t slot, BreakpointMode mode) {
    return finish({kBreakpoint, static_cast<uint8_t>(mode), slot, 0x00, hi(address), lo(address)});
}

Request readRegisterBlock() { return finish({kRegistersOrRun, 0x01, 0x01, 0, 0, 0, 0, 0, 0}); }

Request run(uint32_t startPc, uint32_t stopAddress) {
    const auto code = static_cast<uint8_t>(MonitorSpace::Code);
    if (stopAddress == kNoStopAddress)
        return finish({kRegistersOrRun, 0x00, 0x01, code, hi(startPc), lo(startPc), 0x00, 0xFF, 0xFF});
    return finish({kRegistersOrRun, 0x00, 0x01, code, hi(startPc), lo(startPc), code, hi(stopAddress),
                   lo(stopAddress)});
}

Request step() { return finish({kStep}); }

Request startFlag(bool flag) { return finish({kStartFlag, static_cast<uint8_t>(flag ? 1 : 0)}); }

Request longWait() { return finish({kLongWait, 0, 0, 0, 0}); }

ReplyError checkAck(std::span<const uint8_t> reply) {
    if (reply.size() < kAckLength) return ReplyError::Short;
    if (reply[0] != kAck || reply[6] != kEot) return ReplyError::BadMarker;
    if (reply[1] != 0) return ReplyError::BadStatus;
    return ReplyError::None;
}

ReplyError checkDataReply(std::span<const uint8_t> reply, size_t dataLength) {
    if (reply.size() < dataLength + 2) return ReplyError::Short;
    if (reply[0] != kStx) return ReplyError::BadMarker;
    if (checksum(reply.first(dataLength + 2)) != 0) return ReplyError::BadChecksum;
    return ReplyError::None;
}

uint16_t stepPc(std::span<const uint8_t> ack) { return static_cast<uint16_t>(ack[2] << 8 | ack[3]); }

} // namespace t51::frame
