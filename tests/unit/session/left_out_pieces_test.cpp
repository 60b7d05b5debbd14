// The parts of a program that lie in the blocks the driver leaves out (128 bytes, all 0xFF
// once the gaps are 0xFF too): only what the target reads after the erase puts them there.
#include <gtest/gtest.h>

#include <vector>

#include "harness/left_out_pieces.h"

namespace t51::host {
namespace {

std::vector<uint8_t> blank(size_t n) { return std::vector<uint8_t>(n, 0xFF); }

TEST(LeftOutPieces, TheProgramsBytesInBlankBlocks) {
    using program::CodeRange;
    using Ranges = std::vector<CodeRange>;
    const struct {
        const char *name;
        Ranges image;
        Ranges expected;
    } cases[] = {
        {"a whole blank block", {{0x0000, {0x80, 0xFE}}, {0x0080, blank(128)}}, {{0x0080, blank(128)}}},
        {"part of a block, the rest no range's", {{0x0084, blank(8)}}, {{0x0084, blank(8)}}},
        {"0xFF in a block that is sent", {{0x0000, {0x80, 0xFE}}, {0x0002, blank(126)}}, {}},
        {"across blocks, the first one sent", {{0x0000, {0x22}}, {0x0070, blank(0xA0)}}, {{0x0080, blank(0x90)}}},
        {"no 0xFF at all", {{0x1000, {0x01, 0x02}}}, {}},
        {"the top block", {{0xFF80, blank(128)}}, {{0xFF80, blank(128)}}},
    };
    for (const auto &c : cases) {
        const Ranges pieces = leftOutPieces(program::HexImage{c.image});
        ASSERT_EQ(pieces.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < pieces.size(); ++i) {
            EXPECT_EQ(pieces[i].start, c.expected[i].start) << c.name;
            EXPECT_EQ(pieces[i].bytes, c.expected[i].bytes) << c.name;
        }
    }
}

} // namespace
} // namespace t51::host
