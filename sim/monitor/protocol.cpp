/*
 * Builds the monitor's replies and tells how long a request is from its first bytes.
 * Acknowledgements have a fixed length and end mark, while data replies carry a checksum.
 */
#include "sim/monitor/protocol.h"

namespace sim {

const char *statusName(Status status) {
    switch (status) {
    case Status::Ok: return "ok";
    case Status::BadChecksum: return "bad checksum";
    case Status::UnknownRequest: return "unknown request";
    case Status::OutOfRange: return "out of range";
    case Status::BadSpace: return "bad space";
    case Status::Busy: return "busy";
    case Status::Injected: return "injected fault";
    }
    return "?";
}

// The sum wraps at 8 bits: for the single byte 0x0C the result is 0xF4, and the two add up to
// 0x100.
uint8_t checksumOf(std::span<const uint8_t> bytes) {
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    return static_cast<uint8_t>(-sum);
}

std::vector<uint8_t> makeAck(Status status, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5) {
    return {reply::kAck, static_cast<uint8_t>(status), b2, b3, b4, b5, reply::kEot};
}

std::vector<uint8_t> makeDataReply(std::span<const uint8_t> data) {
    std::vector<uint8_t> out;
    out.reserve(data.size() + 2);
    out.push_back(reply::kStx);
    out.insert(out.end(), data.begin(), data.end());
    // Taken over out, so the leading kStx byte counts in the checksum too.
    out.push_back(checksumOf(out));
    return out;
}

int requestLength(std::span<const uint8_t> head) {
    if (head.empty()) return 0;
    switch (head[0]) {
    // Six bytes surround the data: command, space, two address bytes, length and checksum. A write
    // of 3 bytes is 9 long.
    case cmd::kWriteMemory: return head.size() > 4 ? 6 + head[4] : 0;
    case cmd::kReadMemory: return 6;
    case cmd::kBreakpoint: return 7;
    case cmd::kRegistersOrRun: return 10;
    case cmd::kStep: return 2;
    case cmd::kStartFlag: return 3;
    case cmd::kLongWait: return 6;
    case cmd::kSync:
    case cmd::kStop: return 1;
    default: return -1;
    }
}

} // namespace sim
