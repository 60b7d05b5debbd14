#include "sim/monitor/intel_hex.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

bool parse(const std::string &text, sim::HexImage &image, std::string &error) {
    std::istringstream in(text);
    return sim::parseIntelHex(in, image, error);
}

TEST(IntelHex, ReadsDataRecordsAndIgnoresZeroExtensions) {
    const std::string text =
        ":020000040000FA\r\n"
        ":03000000020006F5\n"
        ":0200060080FE7A\n"
        "\n"
        ":00000001FF\n";
    sim::HexImage image;
    std::string error;
    ASSERT_TRUE(parse(text, image, error)) << error;
    ASSERT_EQ(image.chunks.size(), 2u);
    EXPECT_EQ(image.chunks[0].address, 0x0000);
    EXPECT_EQ(image.chunks[0].bytes, (std::vector<uint8_t>{0x02, 0x00, 0x06}));
    EXPECT_EQ(image.chunks[1].address, 0x0006);
    EXPECT_EQ(image.byteCount(), 5u);
}

TEST(IntelHex, RejectsMalformedImagesNamingTheLine) {
    struct Case {
        const char *what;
        std::string text;
        const char *line;
    };
    const Case cases[] = {
        {"bad checksum", ":03000000020006F4\n:00000001FF\n", "line 1"},
        {"no colon", "03000000020006F5\n:00000001FF\n", "line 1"},
        {"not hex", ":0300000002G006F5\n:00000001FF\n", "line 1"},
        {"length byte disagrees", ":04000000020006F4\n:00000001FF\n", "line 1"},
        {"odd digit count", ":03000000020006F\n:00000001FF\n", "line 1"},
        {"missing end record", ":03000000020006F5\n", "line 1"},
        {"data past 64 KB", ":02FFFF000102FD\n:00000001FF\n", "line 1"},
        {"linear address above 64 KB", ":020000040001F9\n:00000001FF\n", "line 1"},
        {"segment address above 64 KB", ":020000021000EC\n:00000001FF\n", "line 1"},
        {"unknown record type", ":00000007F9\n:00000001FF\n", "line 1"},
        {"data after the end", ":00000001FF\n:03000000020006F5\n", "line 2"},
    };
    for (const Case &c : cases) {
        sim::HexImage image;
        std::string error;
        EXPECT_FALSE(parse(c.text, image, error)) << c.what;
        EXPECT_NE(error.find(c.line), std::string::npos) << c.what << ": " << error;
    }
}

TEST(IntelHex, MissingFileIsAnError) {
    sim::HexImage image;
    std::string error;
    EXPECT_FALSE(sim::loadIntelHexFile("/nonexistent/prog.ihx", image, error));
    EXPECT_NE(error.find("/nonexistent/prog.ihx"), std::string::npos);
}

} // namespace
