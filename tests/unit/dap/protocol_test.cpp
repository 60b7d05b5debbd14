// The adapter's framing and request reading: pure functions, checked over tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "dap/framing.h"
#include "dap/requests.h"
#include "tether51/host.h"

namespace t51::dap {
namespace {

std::vector<Incoming> readAll(FrameReader &reader) {
    std::vector<Incoming> out;
    Incoming incoming;
    while (reader.next(incoming)) out.push_back(incoming);
    return out;
}

TEST(FrameReader, GivesTheSameMessagesHoweverTheBytesArrive) {
    const std::string stream = frameMessage(R"({"seq":1})") + "\r\n" + frameMessage(R"({"seq":2,"x":"é"})");
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{7}, stream.size()}) {
        FrameReader reader;
        std::vector<Incoming> got;
        for (size_t i = 0; i < stream.size(); i += chunk) {
            reader.feed(stream.data() + i, std::min(chunk, stream.size() - i));
            for (Incoming &m : readAll(reader)) got.push_back(m);
        }
        ASSERT_EQ(got.size(), 2u) << "chunk " << chunk;
        EXPECT_EQ(got[0].text, R"({"seq":1})");
        EXPECT_EQ(got[1].text, R"({"seq":2,"x":"é"})");
    }
}

TEST(FrameReader, ReportsABadHeaderAndReadsOnAfterIt) {
    const struct {
        std::string header;
        const char *why;
    } cases[] = {
        {"Content-Type: json\r\n\r\n", "without Content-Length"},
        {"Content-Length: ten\r\n\r\n", "not a number"},
        {"Content-Length: -4\r\n\r\n", "not a number"},
        {"Content-Length: 99999999999\r\n\r\n", "too large"},
        {"garbage\r\n\r\n", "without a colon"},
    };
    for (const auto &c : cases) {
        FrameReader reader;
        const std::string stream = c.header + frameMessage("{}");
        reader.feed(stream.data(), stream.size());
        const std::vector<Incoming> got = readAll(reader);
        ASSERT_EQ(got.size(), 2u) << c.header;
        EXPECT_EQ(got[0].kind, Incoming::Kind::BadHeader);
        EXPECT_NE(got[0].text.find(c.why), std::string::npos) << got[0].text;
        EXPECT_EQ(got[1].kind, Incoming::Kind::Message);
        EXPECT_EQ(got[1].text, "{}");
    }
}

TEST(FrameReader, DropsAnOversizedBodyWithoutHoldingIt) {
    FrameReader reader;
    const std::string header = "Content-Length: " + std::to_string(kMaxBody + 10) + "\r\n\r\n";
    reader.feed(header.data(), header.size());
    std::vector<Incoming> got = readAll(reader);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, Incoming::Kind::BadHeader);
    const std::string piece(1 << 20, 'x');
    for (size_t sent = 0; sent < kMaxBody + 10; sent += piece.size())
        reader.feed(piece.data(), std::min(piece.size(), kMaxBody + 10 - sent));
    const std::string next = frameMessage("{}");
    reader.feed(next.data(), next.size());
    got = readAll(reader);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "{}");
}

TEST(FrameReader, GivesUpOnAHeaderThatNeverEnds) {
    FrameReader reader;
    const std::string junk(kMaxHeader + 1, 'h');
    reader.feed(junk.data(), junk.size());
    const std::vector<Incoming> got = readAll(reader);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, Incoming::Kind::BadHeader);
}

TEST(ParseMessage, SortsRequestsFromTheRest) {
    const struct {
        const char *body;
        MessageKind kind;
        const char *error; // part of the message, for invalid ones
    } cases[] = {
        {R"({"seq":3,"type":"request","command":"next","arguments":{"threadId":1}})", MessageKind::Request, ""},
        {R"({"seq":3,"type":"request","command":"threads"})", MessageKind::Request, ""},
        {R"({"seq":3,"type":"response","command":"runInTerminal"})", MessageKind::Other, ""},
        {R"({"seq":3,"type":"request","command":"next")", MessageKind::Invalid, "not valid JSON"},
        {R"([1,2])", MessageKind::Invalid, "not a JSON object"},
        {R"({"seq":3,"command":"next"})", MessageKind::Invalid, "no type"},
        {R"({"type":"request","command":"next"})", MessageKind::Invalid, "no seq"},
        {R"({"seq":"3","type":"request","command":"next"})", MessageKind::Invalid, "no seq"},
        {R"({"seq":3,"type":"request","command":7})", MessageKind::Invalid, "no command"},
        {R"({"seq":3,"type":"request","command":"next","arguments":[]})", MessageKind::Invalid, "not an object"},
    };
    for (const auto &c : cases) {
        Request request;
        std::string error;
        EXPECT_EQ(parseMessage(c.body, request, error), c.kind) << c.body;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.body << ": " << error;
    }
}

TEST(Arguments, MissingOrMistypedFieldsThrowWithTheirName) {
    const Json arguments = Json::parse(R"({"count":"four","name":"x","flag":1})");
    EXPECT_EQ(requireString(arguments, "name"), "x");
    EXPECT_EQ(optionalInteger(arguments, "absent", 7), 7);
    for (const auto &check : std::vector<std::function<void()>>{
             [&] { requireInteger(arguments, "count"); }, [&] { requireString(arguments, "absent"); },
             [&] { optionalBool(arguments, "flag", false); }, [&] { requireArray(arguments, "name"); }}) {
        try {
            check();
            ADD_FAILURE() << "no argument error";
        } catch (const session::Error &e) {
            EXPECT_NE(e.message.find("argument '"), std::string::npos);
        }
    }
    EXPECT_THROW(readLaunchArguments(Json::object(), false), session::Error); // launch needs a program
    EXPECT_NO_THROW(readLaunchArguments(Json::object(), true));
    EXPECT_THROW(readLaunchArguments(Json::parse(R"({"program":"a.hex","baud":0})"), false), session::Error);
}

TEST(PassCount, ReadsAHitCountAndNothingElse) {
    const struct {
        const char *text;
        bool ok;
        uint32_t count;
    } cases[] = {{"", true, 1},     {"3", true, 3},     {" 12 ", true, 12}, {">= 4", true, 4}, {"==2", true, 2},
                 {"0", false, 0},   {"x > 2", false, 0}, {"-1", false, 0},  {"70000", false, 0}, {"% 2", false, 0}};
    for (const auto &c : cases) {
        uint32_t count = 0;
        EXPECT_EQ(parsePassCount(c.text, count), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(count, c.count) << c.text;
        }
    }
}

TEST(MemoryReference, NamesAClassAndAnOffsetWithinIt) {
    const struct {
        const char *text;
        bool ok;
        uint8_t memoryClass;
        uint32_t offset;
    } cases[] = {
        {"C:0x0100", true, T51_CLASS_CODE, 0x100},          {"x:0xFFFF", true, T51_CLASS_EXTERNAL_DATA, 0xFFFF},
        {"D:0x81", true, T51_CLASS_DIRECT_DATA, 0x81},      {"I:255", true, T51_CLASS_INDIRECT_DATA, 255},
        {"0x1234", true, T51_CLASS_CODE, 0x1234},           {"D:0x100", false, 0, 0},
        {"X:0x10000", false, 0, 0},                          {"Q:0x10", false, 0, 0},
        {"", false, 0, 0},                                   {"C:", false, 0, 0},
    };
    for (const auto &c : cases) {
        MemoryReference reference;
        EXPECT_EQ(parseMemoryReference(c.text, reference), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(reference.memoryClass, c.memoryClass) << c.text;
        EXPECT_EQ(reference.offset, c.offset) << c.text;
        MemoryReference again;
        ASSERT_TRUE(parseMemoryReference(formatMemoryReference(reference.memoryClass, reference.offset), again));
        EXPECT_EQ(again.memoryClass, reference.memoryClass);
        EXPECT_EQ(again.offset, reference.offset);
    }
}

TEST(Base64, RoundTripsEveryLengthAndRefusesWhatIsNot) {
    std::vector<uint8_t> bytes;
    for (int n = 0; n < 8; ++n) {
        std::vector<uint8_t> back;
        ASSERT_TRUE(fromBase64(toBase64(bytes.data(), bytes.size()), back));
        EXPECT_EQ(back, bytes);
        bytes.push_back(static_cast<uint8_t>(0xF0 + n * 3));
    }
    EXPECT_EQ(toBase64(reinterpret_cast<const uint8_t *>("Man"), 3), "TWFu");
    std::vector<uint8_t> out;
    EXPECT_FALSE(fromBase64("!!", out));
    EXPECT_FALSE(fromBase64("TQ==TQ", out));
}

// A range at base + offset is placed only when every byte lies in the space; offsets near
// the ends of the 64-bit range must not wrap back into it.
TEST(PlaceBytes, PlacesOnlyRangesWhollyInsideTheSpace) {
    constexpr int64_t kMax = INT64_MAX, kMin = INT64_MIN;
    const struct {
        uint32_t base;
        int64_t offset;
        uint64_t count;
        uint64_t size;
        std::optional<uint32_t> first;
    } cases[] = {
        {0x30, 0, 1, 0x100, 0x30},       {0x30, -0x30, 1, 0x100, 0x00},   {0x30, 0xCF, 1, 0x100, 0xFF},
        {0x30, 0xD0, 1, 0x100, {}},      {0x30, -0x31, 1, 0x100, {}},     {0x00, 0, 0x100, 0x100, 0x00},
        {0x00, 0, 0x101, 0x100, {}},     {0xFFFF, 0, 1, 0x10000, 0xFFFF}, {0xFFFF, 1, 0, 0x10000, 0x10000},
        {0xFFFF, 1, 1, 0x10000, {}},     {0x30, kMax - 0x30, 1, 0x100, {}}, {0x30, kMax, 1, 0x100, {}},
        {0x30, kMin, 1, 0x100, {}},      {0x30, kMin + 1, 1, 0x100, {}},  {0x30, 0, UINT64_MAX, 0x100, {}},
        {0x200, 0, 1, 0x100, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(placeBytes(c.base, c.offset, c.count, c.size), c.first)
            << c.base << " + " << c.offset << ", " << c.count << " of " << c.size;
}

TEST(Arguments, AnIntegerAboveTheSignedRangeIsRefusedNotWrapped) {
    const Json arguments = Json::parse(R"({"offset":18446744073709551615,"fine":9223372036854775807})");
    EXPECT_THROW(requireInteger(arguments, "offset"), session::Error);
    EXPECT_EQ(requireInteger(arguments, "fine"), INT64_MAX);
}

} // namespace
} // namespace t51::dap
