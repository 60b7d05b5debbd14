#include "sim/monitor/frame_parser.h"

#include "sim/monitor/protocol.h"

#include <numeric>

namespace sim {

size_t FrameParser::expire(uint64_t nowUs) {
    if (pending_.empty() || nowUs <= lastByteUs_ || nowUs - lastByteUs_ <= gapUs_) return 0;
    const size_t count = pending_.size();
    dropped_ += count;
    pending_.clear();
    return count;
}

std::optional<ParsedRequest> FrameParser::feed(uint8_t byte, uint64_t timeUs) {
    expire(timeUs);
    lastByteUs_ = timeUs;
    if (pending_.empty()) {
        const int length = requestLength({&byte, 1});
        if (length < 0) {
            ++dropped_;
            return std::nullopt;
        }
        if (length == 1) {
            ParsedRequest single;
            single.kind = byte == cmd::kSync ? ParsedRequest::Kind::Sync : ParsedRequest::Kind::Stop;
            single.bytes = {byte};
            return single;
        }
        pending_.reserve(16);
    }
    pending_.push_back(byte);
    const int length = requestLength(pending_);
    if (length <= 0 || pending_.size() < static_cast<size_t>(length)) return std::nullopt;

    ParsedRequest request;
    const unsigned sum = std::accumulate(pending_.begin(), pending_.end(), 0u);
    request.kind = (sum & 0xFF) == 0 ? ParsedRequest::Kind::Frame : ParsedRequest::Kind::BadChecksum;
    request.bytes.swap(pending_);
    return request;
}

} // namespace sim
