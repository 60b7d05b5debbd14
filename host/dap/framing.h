// The byte stream of the Debug Adapter Protocol: each message is a header block
// ("Content-Length: N" and optional other fields, each line ended by CR LF, then an empty
// line) followed by N bytes of JSON. The reader is pure: bytes in, bodies or faults out.
//
// After a header it cannot take, the reader cannot know where that message's body ends, so
// it looks for the next "Content-Length" and starts again there: one broken message never
// costs the well-formed one after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace t51::dap {

// A header block longer than this, or a body larger than kMaxBody, is a fault: a client
// never sends either, and buffering them would let a broken client exhaust memory.
constexpr size_t kMaxHeader = 4096;
constexpr size_t kMaxBody = 16u << 20;

struct Incoming {
    enum class Kind { Message, BadHeader, BadBody } kind = Kind::Message;
    std::string text; // the body, or what was wrong
    // For a BadBody that is a request whose seq and command could be read: the client
    // waits for an answer to it.
    int64_t seq = 0;
    std::string command;
};

class FrameReader {
public:
    void feed(const char *data, size_t size);
    // The next whole message, or the next fault; false when more bytes are needed.
    bool next(Incoming &out);

private:
    enum class Mode {
        Header,     // the buffer starts at a header (or at blank lines before one)
        SkipHeader, // inside a header block that grew too long: drop it to its empty line
        Resync,     // after a refused header: drop bytes up to the next Content-Length
    };
    bool fault(Incoming &out, std::string why, size_t drop, Mode mode);

    std::string buffer_;
    Mode mode_ = Mode::Header;
};

// The header and the body, ready to write.
std::string frameMessage(const std::string &body);

} // namespace t51::dap
