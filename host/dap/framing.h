// The byte stream of the Debug Adapter Protocol: each message is a header block
// ("Content-Length: N" and optional other fields, each line ended by CR LF, then an empty
// line) followed by N bytes of JSON. The reader is pure: bytes in, bodies or faults out.
//
// After a header it cannot take, the reader cannot know where that message's body ends, so
// it looks for the next "Content-Length" and starts again there: one broken message never
// costs the well-formed one after it. A header that grew too long is dropped to its end
// and its body skipped by its length when it gave one, so nothing inside that body is
// read as a message.
//
// A strict reader (for socket clients) takes no header field but Content-Length: an HTTP
// request line, Host, Origin or anything else ends the stream with a Fatal fault, and
// nothing after it is read. A web page can make the browser send a request to a local
// port; only a debug adapter client sends bare DAP headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace t51::dap {

// A header block longer than this, or a body larger than kMaxBody, is a fault: a client
// never sends either, and buffering them would let a broken client exhaust memory.
constexpr size_t kMaxHeader = 4096;
constexpr size_t kMaxBody = 16u << 20;

struct Incoming {
    // Fatal: a strict reader's refusal; the stream ends there.
    enum class Kind { Message, BadHeader, BadBody, Fatal } kind = Kind::Message;
    std::string text; // the body, or what was wrong
    // For a BadBody that is a request whose seq and command could be read: the client
    // waits for an answer to it.
    int64_t seq = 0;
    std::string command;
};

// How a reader takes header fields other than Content-Length: skipped (the editor's own
// pipe), or as the end of the stream (a socket).
enum class Headers { Lenient, Strict };

class FrameReader {
public:
    explicit FrameReader(Headers headers = Headers::Lenient) : strict_(headers == Headers::Strict) {}
    void feed(const char *data, size_t size);
    // The next whole message, or the next fault; false when more bytes are needed.
    bool next(Incoming &out);

private:
    enum class Mode {
        Header,     // the buffer starts at a header (or at blank lines before one)
        SkipHeader, // inside a header block that grew too long: drop it to its empty line
        SkipBody,   // after a header that grew too long: drop the body its length gave
        Resync,     // after a refused header: drop bytes up to the next Content-Length
        Closed,     // after a strict reader's refusal: nothing more is read
    };
    bool fault(Incoming &out, std::string why, size_t drop, Mode mode);
    // Drops the lines of a header that grew too long, noting its Content-Length; true
    // once its empty line has gone.
    bool skipLongHeader();

    const bool strict_;
    std::string buffer_;
    Mode mode_ = Mode::Header;
    // While a long header is skipped: whether the buffer starts at a line, and the
    // Content-Length its lines gave (unset: none, or one that cannot be trusted).
    bool atLineStart_ = true;
    std::optional<size_t> skippedLength_;
    bool skippedLengthBad_ = false;
    size_t bodyLeft_ = 0;
};

// The header and the body, ready to write.
std::string frameMessage(const std::string &body);

} // namespace t51::dap
