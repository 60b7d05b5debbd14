// The expression evaluator over a fake target: pointers of every memory space (SDCC's
// generic pointer tags), bits and SFRs, register-held and stack variables, and writes.
#include <gtest/gtest.h>

#include <algorithm>

#include <array>

#include "program/debug_info/call_stack.h"
#include "program/debug_info/expression.h"
#include "program/mcs51/flow.h"
#include "fake_target.h"

namespace t51::program::debug {
namespace {

const char kProgram[] = "M:t\n"
                        "F:G$main$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
                        "F:G$walk$0_0$0({2}DF,SI:S),C,0,0,0,0,0\n"
                        "T:Ft$pair[({0}S:S$a$0_0$0({1}SC:S),Z,0,0)({1}S:S$b$0_0$0({2}SI:U),Z,0,0)]\n"
                        "S:G$gx$0_0$0({2}DG,SI:S),E,0,0\n"    // generic pointer in data
                        "S:G$px$0_0$0({2}DX,SI:S),E,0,0\n"    // xdata pointer
                        "S:G$pc$0_0$0({2}DC,SC:U),E,0,0\n"    // code pointer
                        "S:G$pp$0_0$0({1}DP,SC:U),E,0,0\n"    // pdata pointer
                        "S:G$pd$0_0$0({1}DD,Tpair:S),E,0,0\n" // bad: unknown element, warned
                        "S:G$xs$0_0$0({6}DA2d,SI:S),F,0,0\n"
                        "S:G$msg$0_0$0({3}DA3d,SC:U),D,0,0\n"
                        "S:G$pr$0_0$0({3}DA1d,STpair:S),E,0,0\n"
                        "S:G$f$0_0$0({4}SF:S),F,0,0\n"
                        "S:G$flag$0_0$0({1}SB0$1:U),H,0,0\n"
                        "S:G$P1$0_0$0({1}SC:U),I,0,0\n"
                        "S:G$P1_3$0_0$0({1}SX:U),J,0,0\n"
                        "S:G$big$0_0$0({4}SL:U),E,0,0\n"
                        "S:Lt.walk$n$1_0$2({2}SI:S),R,0,0,[r2,r3]\n"
                        "S:Lt.walk$deep$1_0$3({2}SI:S),B,1,-4\n"
                        "S:Lt.walk$gone$1_0$3({1}SC:U),R,0,0,[]\n"
                        "L:G$gx$0_0$0:30\n"
                        "L:G$px$0_0$0:33\n"
                        "L:G$pc$0_0$0:35\n"
                        "L:G$pp$0_0$0:37\n"
                        "L:G$xs$0_0$0:200\n"
                        "L:G$msg$0_0$0:400\n"
                        "L:G$pr$0_0$0:40\n"
                        "L:G$f$0_0$0:210\n"
                        "L:G$flag$0_0$0:5\n"
                        "L:G$P1$0_0$0:90\n"
                        "L:G$P1_3$0_0$0:93\n"
                        "L:G$big$0_0$0:44\n"
                        "L:G$main$0$0:100\n"
                        "L:C$t.c$3$1_0$1:100\n"
                        "L:XG$main$0$0:10F\n"
                        "L:G$walk$0$0:110\n"
                        "L:C$t.c$9$1_0$3:110\n"
                        "L:XG$walk$0$0:12F\n";

class Evaluation : public ::testing::Test {
protected:
    void SetUp() override {
        info = readCdb(kProgram);
        // gx -> xs[1] (tag 0x00: xdata); px -> xs[0]; pc -> msg; pp -> pdata 0x10
        t.data[0x30] = 0x02, t.data[0x31] = 0x02, t.data[0x32] = 0x00;
        t.data[0x33] = 0x00, t.data[0x34] = 0x02;
        t.data[0x35] = 0x00, t.data[0x36] = 0x04;
        t.data[0x37] = 0x10;
        t.xdata[0x200] = 0x34, t.xdata[0x201] = 0x12, t.xdata[0x202] = 0xFE, t.xdata[0x203] = 0xFF;
        t.xdata[0x110] = 'Q';
        t.code[0x400] = 'h', t.code[0x401] = 'i', t.code[0x402] = 0;
        t.data[0x40] = 0xFF, t.data[0x41] = 0x00, t.data[0x42] = 0x80; // pr[0]: a=-1, b=0x8000
        t.xdata[0x210] = 0x00, t.xdata[0x211] = 0x00, t.xdata[0x212] = 0xC0, t.xdata[0x213] = 0x3F; // 1.5f
        t.data[0x20] = 0x20;                                                                      // bit 5
        t.sfr[0x90] = 0x08;                                                                       // P1.3 set
        t.data[0x44] = 0x78, t.data[0x45] = 0x56, t.data[0x46] = 0x34, t.data[0x47] = 0x12;
        t.data[0x0A] = 0x0C, t.data[0x0B] = 0x00; // walk's n in r2,r3 of bank 1
        t.data[0x5C] = 0x07, t.data[0x5D] = 0x00; // deep at bp - 4
    }
    std::string print(const std::string &expression, uint32_t pc = 0x100, Format format = Format::Natural) {
        Evaluator e(info, t, pc);
        Value v;
        std::string error;
        if (!e.evaluate(expression, v, error)) return "error: " + error;
        return e.format(v, format);
    }
    DebugInfo info;
    FakeTarget t;
};

TEST_F(Evaluation, ValuesThroughEveryKindOfPlace) {
    EXPECT_EQ(info.warnings.size(), 1u); // the pd record
    struct Case {
        const char *expression;
        const char *expected;
        uint32_t pc = 0x100;
    };
    const Case cases[] = {
        {"gx", "(int *) X:0x0202"},
        {"*gx", "-2"},
        {"gx[-1]", "4660"},
        {"*px", "4660"},
        {"px[1]", "-2"},
        {"*(px + 1)", "-2"},
        {"pc[1]", "105 'i'"},
        {"*pp", "81 'Q'"},
        {"xs", "{4660, -2}"},
        {"msg", "{104 'h', 105 'i', 0 '\\000'}"},
        {"pr[0]", "{a = -1 '\\377', b = 32768}"},
        {"pr[0].b", "32768"},
        {"&pr[0].b", "(unsigned int *) D:0x41"},
        {"*&pr[0].b", "32768"},
        {"&msg", "(unsigned char (*)[3]) C:0x0400 <msg>"},
        {"f", "1.5"},
        {"f * 2", "3"},
        {"flag", "1"},
        {"P1", "8"},
        {"P1_3", "1"},
        {"big", "305419896"},
        {"n", "12", 0x110},
        {"deep", "7", 0x110},
        {"gone", "error: 'gone' is optimised out: SDCC gave it no registers", 0x110},
        {"(char)big", "120 'x'"},
        {"(int)f + 1", "2"},
        {"n", "error: 'n' is a local of walk(), not in scope here"},
        {"*f", "error: cannot dereference a float"},
        {"&n", "error: it has no address: SDCC keeps it in registers", 0x110},
        {"&flag", "error: a bit has no byte address"},
        {"xs[2]", "error: index 2 is outside int [2]"},
        {"pr[0].c", "error: struct pair has no member 'c'"},
        {"gx +", "error: an expression is missing"},
        {"1 / 0", "error: division by zero"},
        {"12x", "error: bad number '12x'"},
    };
    for (const Case &c : cases) {
        const std::string got = print(c.expression, c.pc);
        EXPECT_EQ(got.substr(0, std::string(c.expected).size()), c.expected) << c.expression << " gave " << got;
    }
    EXPECT_EQ(print("&xs[1]"), "(int *) X:0x0202");
    EXPECT_EQ(print("big", 0x100, Format::Hex), "0x12345678");
    EXPECT_EQ(print("pr[0].a", 0x100, Format::Hex), "0xFF");
}

TEST_F(Evaluation, AssignmentsWriteTheRightBytes) {
    Evaluator e(info, t, 0x110);
    Value v;
    std::string error;
    ASSERT_TRUE(e.assign("*gx = -3", v, error)) << error;
    EXPECT_EQ(t.xdata[0x202], 0xFD);
    EXPECT_EQ(t.xdata[0x203], 0xFF);
    ASSERT_TRUE(e.assign("f = 0.25", v, error)) << error;
    EXPECT_EQ(t.xdata[0x213], 0x3E); // 0.25f = 0x3E800000
    EXPECT_EQ(t.xdata[0x212], 0x80);
    ASSERT_TRUE(e.assign("flag = 0", v, error)) << error;
    EXPECT_EQ(t.data[0x20], 0x00);
    ASSERT_TRUE(e.assign("P1_3 = 0", v, error)) << error;
    EXPECT_EQ(t.sfr[0x90], 0x00);
    ASSERT_TRUE(e.assign("n = 0x1234", v, error)) << error;
    EXPECT_EQ(t.data[0x0A], 0x34);
    EXPECT_EQ(t.data[0x0B], 0x12);
    ASSERT_TRUE(e.assign("pr[0].a = pr[0].a - 1", v, error)) << error;
    EXPECT_EQ(t.data[0x40], 0xFE);
    ASSERT_TRUE(e.assign("gx = &xs[0]", v, error)) << error; // keeps the xdata tag
    EXPECT_EQ(t.data[0x30], 0x00);
    EXPECT_EQ(t.data[0x31], 0x02);
    EXPECT_EQ(t.data[0x32], 0x00);
    EXPECT_FALSE(e.assign("pc[0] = 1", v, error));
    EXPECT_FALSE(e.assign("xs = 1", v, error));
    EXPECT_EQ(error, "cannot assign to a whole int [2]");
    EXPECT_FALSE(e.assign("3 = 4", v, error));
    EXPECT_EQ(error, "the left side is not a variable");
}

TEST(CallStack, ReturnAddressesMustFollowACallToTheFrameAbove) {
    DebugInfo info = readCdb("M:t\n"
                             "F:G$main$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
                             "F:G$leaf$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
                             "L:G$main$0$0:100\nL:C$t.c$3$1_0$1:100\nL:XG$main$0$0:11F\n"
                             "L:G$leaf$0$0:200\nL:C$t.c$9$1_0$3:200\nL:XG$leaf$0$0:20F\n");
    std::vector<uint8_t> code(0x10000);
    code[0x105] = 0x12, code[0x106] = 0x02, code[0x107] = 0x00; // LCALL leaf; returns to 0x108
    code[0x110] = 0x12, code[0x111] = 0x01, code[0x112] = 0x00; // LCALL main: not to leaf
    const CodeReader reader = [&](uint32_t a, uint8_t *b, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) b[i] = code[a + i];
        return true;
    };
    std::vector<uint8_t> idata(0x20);
    idata[0x08] = 0x08, idata[0x09] = 0x01; // the real return address, 0x0108
    idata[0x0A] = 0x13, idata[0x0B] = 0x01; // a pushed pair that looks like 0x0113, after a call to main
    // leaf pushes the pair (its code says where the return address is), or moves SP by a
    // value the walk cannot know (the nearest return address into leaf is taken, marked).
    struct Case {
        std::vector<uint8_t> leaf;
        bool guessed;
    };
    for (const Case &c : {Case{{0xC0, 0xE0, 0xC0, 0xF0}, false}, Case{{0xF5, 0x81, 0x00, 0x00}, true}}) {
        std::copy(c.leaf.begin(), c.leaf.end(), code.begin() + 0x200);
        const auto frames = unwindStack(info, 0x204, 0x0B, idata, reader);
        ASSERT_EQ(frames.size(), 2u);
        EXPECT_EQ(frames[0].function->name, "leaf");
        EXPECT_EQ(frames[1].function->name, "main");
        EXPECT_EQ(frames[1].pc, 0x108u);
        EXPECT_EQ(frames[1].returnSlot, 0x08);
        EXPECT_EQ(frames[1].stackAfterReturn, 0x07);
        EXPECT_EQ(frames[1].guessed, c.guessed);
    }

    const uint8_t acall[3] = {0x31, 0x23, 0}; // ACALL 0x123 from 0x0800's page
    const mcs51::FlowStep call = mcs51::flowAt(0x0800, acall);
    ASSERT_EQ(call.flow, mcs51::Flow::Call);
    EXPECT_EQ(call.length, 2u);
    EXPECT_EQ(call.target.value_or(0), 0x0923u);
    const uint8_t mov[3] = {0x74, 0x12, 0};
    EXPECT_NE(mcs51::flowAt(0, mov).flow, mcs51::Flow::Call);
}

} // namespace
} // namespace t51::program::debug
