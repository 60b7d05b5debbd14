// Code memory the program did not fill reads as erased flash (0xFF), to the monitor and to the
// program's own MOVC, unless the board was told another fill.
#include "board_test_support.h"

#include "sim/transport/board_options.h"

#include <gtest/gtest.h>

namespace {

using namespace simtest;

// 0000: MOV DPTR,#4000h / CLR A / MOVC A,@A+DPTR / MOV 30h,A / SJMP $
const Bytes kReadUnprogrammed{0x90, 0x40, 0x00, 0xE4, 0x93, 0xF5, 0x30, 0x80, 0xFE};

TEST(ErasedCode, UnprogrammedCodeReadsTheFillToTheMonitorAndTheProgram) {
    const struct {
        const char *what;
        std::optional<uint8_t> fill; // none: as the board powers on
        uint8_t expected;
    } cases[] = {
        {"power-on", std::nullopt, 0xFF},
        {"--fill-code 0", uint8_t{0x00}, 0x00},
        {"--fill-code 0x12", uint8_t{0x12}, 0x12},
    };
    for (const auto &c : cases) {
        sim::InProcessBoard board;
        sim::BoardOptions options;
        options.code = kReadUnprogrammed;
        if (c.fill) options.codeFill = *c.fill;
        sim::EngineOptions engine;
        std::string error;
        ASSERT_TRUE(sim::prepareBoard(board.cpu(), options, engine, error)) << error;
        EXPECT_EQ(transact(board, readFrame(5, 0x4000, 4)), dataReply(Bytes(4, c.expected))) << c.what;
        EXPECT_EQ(transact(board, runFrame(0x0000, 0x0007)), ack()) << c.what;
        ASSERT_TRUE(runUntilHalted(board)) << c.what;
        EXPECT_EQ(transact(board, readFrame(4, 0x30, 1)), dataReply({c.expected})) << c.what;
    }
}

} // namespace
