// The byte stream of the Debug Adapter Protocol: each message is a header block
// ("Content-Length: N" and optional other fields, each line ended by CR LF, then an empty
// line) followed by N bytes of JSON. The reader is pure: bytes in, bodies or faults out.
#pragma once

#include <cstddef>
#include <string>

namespace t51::dap {

// A header block longer than this, or a body larger than kMaxBody, is a fault: a client
// never sends either, and buffering them would let a broken client exhaust memory.
constexpr size_t kMaxHeader = 4096;
constexpr size_t kMaxBody = 16u << 20;

struct Incoming {
    enum class Kind { Message, BadHeader } kind = Kind::Message;
    std::string text; // the body, or what was wrong with the header
};

class FrameReader {
public:
    void feed(const char *data, size_t size);
    // The next whole message, or the next fault; false when more bytes are needed.
    bool next(Incoming &out);

private:
    std::string buffer_;
    size_t skip_ = 0; // bytes of an oversized body still to drop
};

// The header and the body, ready to write.
std::string frameMessage(const std::string &body);

} // namespace t51::dap
