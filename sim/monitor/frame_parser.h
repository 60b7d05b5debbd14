// Cuts the byte stream from the driver into requests. Pure: bytes and their arrival times
// in, whole requests out. Memory is bounded by the longest frame (a 255-byte write).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

struct ParsedRequest {
    enum class Kind { Sync, Stop, Frame, BadChecksum };
    Kind kind = Kind::Frame;
    std::vector<uint8_t> bytes; // the whole request as received, checksum included
};

class FrameParser {
public:
    // A frame whose next byte is later than gapUs after the previous one is dropped: the
    // sender gave up on it, and what follows is the start of something new.
    static constexpr uint64_t kDefaultGapUs = 50'000;
    explicit FrameParser(uint64_t gapUs = kDefaultGapUs) : gapUs_(gapUs) {}

    // Feeds one byte that arrived at timeUs. Returns a request when this byte completes one.
    // Bytes that cannot start a request are dropped: that is how the parser finds its way
    // back into the stream after line noise.
    std::optional<ParsedRequest> feed(uint8_t byte, uint64_t timeUs);

    // Drops a partial frame whose next byte is overdue at nowUs; returns the bytes dropped.
    size_t expire(uint64_t nowUs);

    size_t pending() const { return pending_.size(); }
    uint64_t droppedBytes() const { return dropped_; }

private:
    uint64_t gapUs_;
    std::vector<uint8_t> pending_;
    uint64_t lastByteUs_ = 0;
    uint64_t dropped_ = 0;
};

} // namespace sim
