// Hostile byte streams into the adapter's reader: each broken message is reported once,
// a request that can still be named is answered, and the well-formed request after it is
// read whole, however the bytes are cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dap/body_check.h"
#include "dap/framing.h"

namespace t51::dap {
namespace {

const std::string kGood = R"({"seq":9,"type":"request","command":"threads"})";

std::string request(int seq, const std::string &command, const std::string &arguments) {
    return R"({"seq":)" + std::to_string(seq) + R"(,"type":"request","command":")" + command + R"(","arguments":)" +
           arguments + "}";
}

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// What the reader gives, one line each: "message BODY", "header WHY", "body WHY" with
// " -> answer SEQ COMMAND" when the client is to be answered.
std::vector<std::string> read(const std::string &stream, size_t chunk, Headers headers = Headers::Lenient) {
    FrameReader reader(headers);
    std::vector<std::string> got;
    Incoming incoming;
    for (size_t at = 0; at < stream.size(); at += chunk) {
        reader.feed(stream.data() + at, std::min(chunk, stream.size() - at));
        while (reader.next(incoming)) {
            switch (incoming.kind) {
            case Incoming::Kind::Message: got.push_back("message " + incoming.text); break;
            case Incoming::Kind::BadHeader: got.push_back("header " + incoming.text); break;
            case Incoming::Kind::Fatal: got.push_back("fatal " + incoming.text); break;
            case Incoming::Kind::BadBody:
                got.push_back("body " + incoming.text +
                              (incoming.seq ? " -> answer " + std::to_string(incoming.seq) + " " + incoming.command : ""));
                break;
            }
        }
    }
    return got;
}

TEST(HostileStreams, OneBrokenMessageNeverCostsTheNextOne) {
    const std::string body = R"({"seq":1,"type":"request","command":"threads"})";
    const std::string pad(5000, 'a');
    const struct {
        const char *name;
        std::string stream;
        std::vector<std::string> expected; // before the good request's "message"
    } cases[] = {
        {"no Content-Length, with a body", "Content-Type: json\r\n\r\n" + body, {"header header without Content-Length"}},
        {"negative length", "Content-Length: -5\r\n\r\n" + body, {"header Content-Length '-5' is not a number"}},
        {"non-numeric length", "Content-Length: 4O\r\n\r\n" + body, {"header Content-Length '4O' is not a number"}},
        {"ten-digit length", "Content-Length: 4294967342\r\n\r\n" + body,
         {"header Content-Length '4294967342' is too large (at most 16777216)"}},
        {"length over the body limit", "Content-Length: 99999999\r\n\r\n" + body,
         {"header a body of 99999999 bytes (at most 16777216)"}},
        {"header over 4 KB, length first", "Content-Length: 2\r\nX-Pad: " + pad + "\r\n\r\n{}",
         {"header a header longer than 4096 bytes"}},
        {"header over 4 KB, length last", "X-Pad: " + pad + "\r\nContent-Length: 2\r\n\r\n{}",
         {"header a header longer than 4096 bytes"}},
        // The body of a header that grew too long is skipped by its length, whatever it holds.
        {"header over 4 KB, a message in its body",
         "X-Pad: " + pad + "\r\nContent-Length: " + std::to_string(frameMessage(request(2, "launch", "{}")).size()) +
             "\r\n\r\n" + frameMessage(request(2, "launch", "{}")),
         {"header a header longer than 4096 bytes"}},
        {"header over 4 KB, length first, a message in its body",
         "Content-Length: " + std::to_string(frameMessage(request(2, "launch", "{}")).size()) + "\r\nX-Pad: " + pad +
             "\r\n\r\n" + frameMessage(request(2, "launch", "{}")),
         {"header a header longer than 4096 bytes"}},
        {"4 KB of junk", std::string(5000, 'X'), {"header bytes that are not a header"}},
        {"line without a colon", "garbage\r\n\r\n" + body, {"header header line without a colon"}},
        {"conflicting duplicates", "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}x",
         {"header conflicting Content-Length fields (2 and 3)"}},
        {"identical duplicates", "Content-Length: 2\r\ncontent-length: 02\r\n\r\n{}", {"message {}"}},
        {"body longer than its length", "Content-Length: 2\r\n\r\n{}}}junk", {"message {}", "header bytes that are not a header"}},
        {"bare LF line ends", "Content-Length: 2\n\n{}", {"header bytes that are not a header"}},
        {"nested arguments",
         frameMessage(request(3, "evaluate", "{\"expression\":" + nested(100000) + "}")),
         {"body the message nests deeper than 64 levels -> answer 3 evaluate"}},
        {"nested at the top level", frameMessage(nested(100000)), {"body the message nests deeper than 64 levels"}},
        {"nesting after the command", frameMessage(R"({"arguments":)" + nested(70) + R"(,"command":"next","type":"request","seq":4})"),
         {"body the message nests deeper than 64 levels -> answer 4 next"}},
        {"invalid UTF-8", frameMessage(request(5, "evaluate", "{\"expression\":\"\xC0\xAF\"}")),
         {"body the message is not valid UTF-8 (byte 74) -> answer 5 evaluate"}},
        {"a lone surrogate escape", frameMessage(request(6, "evaluate", R"({"expression":"\ud800"})")),
         {"body the message holds half a UTF-16 surrogate pair -> answer 6 evaluate"}},
        {"invalid UTF-8 in a response", frameMessage("{\"seq\":7,\"type\":\"response\",\"command\":\"x\xFF\"}"),
         {"body the message is not valid UTF-8 (byte 39)"}},
    };
    for (const auto &c : cases) {
        std::vector<std::string> expected = c.expected;
        expected.push_back("message " + kGood);
        const std::string stream = c.stream + frameMessage(kGood);
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, stream.size()})
            EXPECT_EQ(read(stream, chunk), expected) << c.name << ", in pieces of " << chunk;
    }
}

// A socket's reader: a header that is not DAP's ends the stream, and nothing after it is
// read, not even a well-formed request.
TEST(HostileStreams, StrictReaderEndsAtAnyHeaderButContentLength) {
    const std::string launch = frameMessage(request(2, "launch", R"({"program":"a.hex","sim51":"/tmp/run-me"})"));
    const std::string launchLength = "Content-Length: " + std::to_string(launch.size()) + "\r\n";
    const struct {
        const char *name;
        std::string stream;
        std::string fatal;
    } cases[] = {
        {"a browser's POST",
         "POST / HTTP/1.1\r\nHost: 127.0.0.1:4711\r\nOrigin: http://example.com\r\n"
         "Content-Type: text/plain;charset=UTF-8\r\n" + launchLength + "\r\n" + launch,
         "a header field that is not Content-Length: 'POST / HTTP/1.1'"},
        {"a request line alone", "GET / HTTP/1.0\r\n\r\n", "a header field that is not Content-Length: 'GET / HTTP/1.0'"},
        {"a DNS-rebinding Host", "Host: rebound.example.com:4711\r\n" + launchLength + "\r\n" + launch,
         "a header field that is not Content-Length: 'Host: rebound.example.co...'"},
        {"an Origin after the length", launchLength + "Origin: http://example.com\r\n\r\n" + launch,
         "a header field that is not Content-Length: 'Origin: http://example.c...'"},
        {"a Content-Type", "Content-Type: application/json\r\n" + launchLength + "\r\n" + launch,
         "a header field that is not Content-Length: 'Content-Type: applicatio...'"},
        {"a length line over 4 KB", "Content-Length: " + std::string(5000, '0') + "2\r\n\r\n{}" + launch,
         "a header longer than 4096 bytes"},
        {"a bad length", "Content-Length: 4O\r\n\r\n" + launch, "a header field that is not Content-Length: 'Content-Length: 4O'"},
        {"control bytes are not echoed", "\x1b[2J\r\n\r\n" + launch,
         "a header field that is not Content-Length: '?[2J'"},
    };
    for (const auto &c : cases) {
        const std::string stream = c.stream + frameMessage(kGood);
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, stream.size()})
            EXPECT_EQ(read(stream, chunk, Headers::Strict), std::vector<std::string>{"fatal " + c.fatal})
                << c.name << ", in pieces of " << chunk;
    }
    // What an adapter client sends passes, the field's name in any case.
    const std::string good = frameMessage(kGood) + "content-length: 2\r\n\r\n{}";
    for (size_t chunk : {size_t{1}, good.size()})
        EXPECT_EQ(read(good, chunk, Headers::Strict), (std::vector<std::string>{"message " + kGood, "message {}"}));
}

TEST(HostileStreams, DepthAndTextWithinBoundsPass) {
    for (const std::string &body : {request(1, "evaluate", "{\"e\":" + nested(62) + "}"),
                                    request(2, "evaluate", "{\"e\":\"\xE2\x82\xAC \xF0\x9F\x98\x80 \\ud83d\\ude00 [[[\"}")}) {
        const BodyCheck check = checkBody(body);
        EXPECT_EQ(check.fault, "") << body.substr(0, 80);
    }
    EXPECT_NE(checkBody(request(1, "evaluate", "{\"e\":" + nested(63) + "}")).fault, "");
}

} // namespace
} // namespace t51::dap
