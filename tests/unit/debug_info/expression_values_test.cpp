// The evaluator over a fake target: C's conversions on SDCC's sizes, every operator,
// casts of every kind, errors, registers a frame cannot know, writes by C's rules, large
// arrays shown in part, and types worked out without a single read.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "program/debug_info/expression.h"
#include "fake_target.h"

namespace t51::program::debug {
namespace {

const char kProgram[] =
    "M:v\n"
    "F:G$main$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
    "F:G$walk$0_0$0({2}DF,SI:S),C,0,0,0,0,0\n"
    "T:Fv$reading[({0}S:S$channel$0_0$0({1}SC:U),Z,0,0)({1}S:S$value$0_0$0({2}SI:S),Z,0,0)"
    "({3}S:S$stamp$0_0$0({4}SL:S),Z,0,0)]\n"
    "T:Fv$flags[({0}S:S$lo$0_0$0({1}SB0$3:U),Z,0,0)({0}S:S$mid$0_0$0({1}SB3$4:S),Z,0,0)"
    "({1}S:S$hi$0_0$0({1}SB0$1:U),Z,0,0)]\n"
    "S:G$got$0_0$0({16}DA4d,SL:U),F,0,0\n"
    "S:G$sc$0_0$0({1}SC:S),E,0,0\n"
    "S:G$uc$0_0$0({1}SC:U),E,0,0\n"
    "S:G$si$0_0$0({2}SI:S),E,0,0\n"
    "S:G$ui$0_0$0({2}SI:U),E,0,0\n"
    "S:G$sl$0_0$0({4}SL:S),E,0,0\n"
    "S:G$ul$0_0$0({4}SL:U),E,0,0\n"
    "S:G$f$0_0$0({4}SF:S),E,0,0\n"
    "S:G$log$0_0$0({21}DA3d,STreading:S),F,0,0\n"
    "S:G$rp$0_0$0({3}DG,STreading:S),E,0,0\n"
    "S:G$xp$0_0$0({2}DX,SC:U),E,0,0\n"
    "S:G$fl$0_0$0({2}STflags:S),E,0,0\n"
    "S:G$big$0_0$0({10000}DA5000d,SI:U),F,0,0\n"
    "S:G$bits$0_0$0({1}SB0$1:U),H,0,0\n"
    "S:Lv.walk$n$1_0$2({2}SI:S),R,0,0,[r2,r3]\n"
    "S:Lv.walk$k$1_0$2({1}SC:U),R,0,0,[r7]\n"
    "S:Lv.walk$deep$1_0$3({2}SI:S),B,1,-4\n"
    "L:G$got$0_0$0:100\n"
    "L:G$sc$0_0$0:30\n"
    "L:G$uc$0_0$0:31\n"
    "L:G$si$0_0$0:32\n"
    "L:G$ui$0_0$0:34\n"
    "L:G$sl$0_0$0:36\n"
    "L:G$ul$0_0$0:3A\n"
    "L:G$f$0_0$0:3E\n"
    "L:G$log$0_0$0:200\n"
    "L:G$rp$0_0$0:42\n"
    "L:G$xp$0_0$0:45\n"
    "L:G$fl$0_0$0:47\n"
    "L:G$big$0_0$0:1000\n"
    "L:G$bits$0_0$0:5\n"
    "L:G$main$0$0:100\n"
    "L:C$v.c$3$1_0$1:100\n"
    "L:XG$main$0$0:10F\n"
    "L:G$walk$0$0:110\n"
    "L:C$v.c$9$1_0$3:110\n"
    "L:XG$walk$0$0:12F\n";

constexpr uint32_t kInMain = 0x100, kInWalk = 0x110;

void put(std::vector<uint8_t> &memory, uint32_t address, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) memory[address + i] = static_cast<uint8_t>(value >> (8 * i));
}
void put(std::array<uint8_t, 256> &memory, uint32_t address, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) memory[address + i] = static_cast<uint8_t>(value >> (8 * i));
}

class Values : public ::testing::Test {
protected:
    void SetUp() override {
        info = readCdb(kProgram);
        ASSERT_TRUE(info.warnings.empty()) << info.warnings.front().message;
        put(t.xdata, 0x104, 20000000, 4); // got[1]
        put(t.xdata, 0x10C, 9251314, 4);  // got[3]
        put(t.data, 0x30, 0xFD, 1);       // sc = -3
        put(t.data, 0x31, 200, 1);        // uc
        put(t.data, 0x32, 0xFED4, 2);     // si = -300
        put(t.data, 0x34, 65000, 2);      // ui
        put(t.data, 0x36, static_cast<uint32_t>(-100000), 4);
        put(t.data, 0x3A, 3000000000u, 4);
        const float two5 = 2.5f;
        uint32_t bits;
        std::memcpy(&bits, &two5, 4);
        put(t.data, 0x3E, bits, 4);
        for (int i = 0; i < 3; ++i) { // log[i] = {i + 1, 10 * i - 5, 1000 * i}
            put(t.xdata, 0x200 + 7 * i, i + 1, 1);
            put(t.xdata, 0x201 + 7 * i, static_cast<uint16_t>(10 * i - 5), 2);
            put(t.xdata, 0x203 + 7 * i, 1000 * i, 4);
        }
        put(t.data, 0x42, 0x000207, 3); // rp = &log[1], generic with the xdata tag
        put(t.data, 0x45, 0x0300, 2);   // xp
        t.xdata[0x300] = 'x', t.xdata[0x301] = 'y';
        t.data[0x47] = 0x6D, t.data[0x48] = 0xFF; // lo 5, mid -3, hi 1 (the other bits set)
        for (int i = 0; i < 5000; ++i) put(t.xdata, 0x1000 + 2 * i, i, 2);
        t.data[0x20] = 0x20;                    // bits (bit 5) set
        put(t.data, 0x0A, 12, 2);               // n in r2,r3
        t.data[0x0F] = 0x99;                    // r7: what the callee left
        put(t.data, 0x5C, 7, 2);                // deep at bp - 4
        t.unknownRegisters = {"r7"};
    }
    std::string print(const std::string &expression, uint32_t pc = kInMain, Format format = Format::Natural) {
        Evaluator e(info, t, pc);
        Value v;
        std::string error;
        if (!e.evaluate(expression, v, error)) return "error: " + error;
        return e.format(v, format);
    }
    std::string set(const std::string &assignment, uint32_t pc = kInMain) {
        Evaluator e(info, t, pc);
        Value v;
        std::string error;
        if (!e.assign(assignment, v, error)) return "error: " + error;
        return e.format(v, Format::Natural);
    }
    DebugInfo info;
    FakeTarget t;
};

struct Case {
    const char *expression;
    const char *expected;
};

void expectAll(const std::vector<Case> &cases, const std::function<std::string(const std::string &)> &run) {
    for (const Case &c : cases) {
        const std::string got = run(c.expression);
        EXPECT_EQ(got.substr(0, std::strlen(c.expected)), c.expected) << c.expression << " gave " << got;
        if (std::strncmp(c.expected, "error: ", 7) != 0) {
            EXPECT_EQ(got, c.expected) << c.expression;
        }
    }
}

TEST_F(Values, ArithmeticFollowsCsConversionsOnSdccSizes) {
    expectAll({
                  // unsigned stays unsigned; negation of an unsigned long is unsigned
                  {"got[3] - got[1]", "4284218610"},
                  {"-got[1]", "4274967296"},
                  {"got[1] - got[3]", "10748686"},
                  // integer promotion: chars and shorts compute as int
                  {"uc + uc", "400"},
                  {"(unsigned char)(uc + uc)", "144 '\\220'"},
                  {"sc * 2", "-6"},
                  {"~uc", "-201"},
                  {"-uc", "-200"},
                  // unsigned int against int and long
                  {"ui + 1000", "464"},
                  {"ui + 1000L", "66000"},
                  {"si < ui", "0"},
                  {"si < (long)ui", "1"},
                  {"-1 < 1u", "0"},
                  {"-1L < 1u", "1"},
                  {"ul > sl", "0"},
                  {"ul / 2", "1500000000"},
                  {"sl / 7", "-14285"},
                  {"sl % 7", "-5"},
                  {"-7 / 2", "-3"},
                  {"-7 % 2", "-1"},
                  {"7 / 2", "3"},
                  // literals take C90's types: the first of int, long, unsigned long
                  {"32767 + 1", "-32768"},
                  {"65535 + 1", "65536"},
                  {"0xFFFF + 1", "0"},
                  {"4294967295", "4294967295"},
                  {"4294967295 + 1", "0"},
                  {"-2147483648", "2147483648"},
                  {"4294967296", "error: integer constant 4294967296 is too large"},
                  // floats are IEEE singles
                  {"f / 2", "1.25"},
                  {"f * si", "-750"},
                  {"7.0 / 2", "3.5"},
                  {"1 / 3.0", "0.333333343"},
                  {"(float)ul", "3e+09"},
                  {"(int)f", "2"},
                  {"(int)-f", "-2"},
                  {"(unsigned char)1e3", "error: the value 1000 does not fit in unsigned char"},
                  // shifts: the promoted left operand's type, a count inside its width
                  {"1 << 15", "-32768"},
                  {"1u << 15", "32768"},
                  {"1L << 31", "-2147483648"},
                  {"1UL << 31", "2147483648"},
                  {"ul >> 31", "1"},
                  {"sl >> 4", "-6250"},
                  {"1 << 16", "error: shift count 16 is out of range for int (16 bits)"},
                  {"1 << -1", "error: shift count -1 is out of range for int (16 bits)"},
                  // bitwise and logical
                  {"ui & 0xFF", "232"},
                  {"ui | 1", "65001"},
                  {"ui ^ ui", "0"},
                  {"~0u", "65535"},
                  {"~0UL", "4294967295"},
                  {"uc && sc", "1"},
                  {"!uc", "0"},
                  {"0 || si", "1"},
                  {"!rp", "0"},
                  {"0 && 1 / 0", "0"},
                  {"1 || 1 / 0", "1"},
                  {"uc == 200 && sc != 3", "1"},
                  {"uc >= 200", "1"},
                  {"uc <= 199", "0"},
                  // ?: converts the branch taken to the common type of both
                  {"uc > 100 ? 1 : 2", "1"},
                  {"1 ? sc : ul", "4294967293"},
                  {"1 ? 1 : 2.5", "1"},
                  {"0 ? 1 / 0 : 5", "5"},
                  {"sc, uc", "200 '\\310'"},
                  // characters
                  {"'0'", "48 '0'"},
                  {"'0' + 1", "49"},
                  {"'\\n'", "10 '\\n'"}, // C's named escapes, octal for the other unprintable codes
                  {"(unsigned char)7", "7 '\\a'"},
                  {"(unsigned char)11", "11 '\\v'"},
                  {"(unsigned char)13", "13 '\\r'"},
                  {"(unsigned char)27", "27 '\\033'"},
                  {"'\\\\'", "92 '\\\\'"},
                  {"'\\''", "39 '\\''"},
                  {"(unsigned char)127", "127 '\\177'"},
                  {"'\\x41'", "65 'A'"},
                  {"'\\0'", "0 '\\000'"},
                  // sizeof reads nothing and answers SDCC's sizes
                  {"sizeof got", "16"},
                  {"sizeof got[0]", "4"},
                  {"sizeof(struct reading)", "7"},
                  {"sizeof log", "21"},
                  {"sizeof *rp", "7"},
                  {"sizeof(char __xdata *)", "2"},
                  {"sizeof(int *)", "3"},
                  {"sizeof(1 + 1L)", "4"},
                  {"sizeof uc + sizeof 'a'", "2"},
                  {"sizeof big", "10000"},
                  {"sizeof main", "error: sizeof a function is not defined"},
                  // errors
                  {"1 / 0", "error: division by zero"},
                  {"1 % 0", "error: division by zero"},
                  {"f / 0", "error: division by zero"},
                  {"f % 2", "error: % needs integer operands"},
                  {"~f", "error: ~ needs an integer operand"},
                  {"log[0] + 1", "error: a struct reading is not a number"},
                  {"uc = 1", "error: an assignment changes the program: use set var"},
                  {"nosuch + 1", "error: no symbol 'nosuch' in the debug information"},
              },
              [&](const std::string &e) { return print(e); });
}

TEST_F(Values, PointersAndCastsOfEverySpace) {
    expectAll({
                  {"rp", "(struct reading *) X:0x0207"},
                  {"*rp", "{channel = 2 '\\002', value = 5, stamp = 1000}"},
                  {"rp->value", "5"},
                  {"rp + 1", "(struct reading *) X:0x020E"},
                  {"rp - 1", "(struct reading *) X:0x0200 <log>"},
                  {"rp[1].stamp", "2000"},
                  {"&log[2] - &log[0]", "2"},
                  {"rp == &log[1]", "1"},
                  {"rp != 0", "1"},
                  {"rp > &log[0]", "1"},
                  {"log + 1 == rp", "1"},
                  {"*log", "{channel = 1 '\\001', value = -5, stamp = 0}"},
                  {"1[log].channel", "2 '\\002'"},
                  {"(&log[0])[2].channel", "3 '\\003'"},
                  {"xp[1]", "121 'y'"},
                  {"*xp", "120 'x'"},
                  {"xp && *xp", "1"},
                  {"rp + rp", "error: cannot add two pointers"},
                  {"rp * 2", "error: '*' needs numbers, not a pointer"},
                  {"rp - xp", "error: the pointers are of different kinds"},
                  {"-rp", "error: unary - needs a number, not a pointer"},
                  // casts to pointers of every space, to numbers, and structures through pointers
                  {"(char __xdata *)0x300", "(char __xdata *) X:0x0300"},
                  {"*(unsigned char __xdata *)0x301", "121 'y'"},
                  {"((struct reading __xdata *)0x207)->value", "5"},
                  {"*(struct reading *)rp", "{channel = 2 '\\002', value = 5, stamp = 1000}"},
                  {"(unsigned long)rp", "519"},
                  {"(unsigned long)(char __code *)0x1234", "4660"},
                  {"(unsigned long)(char *)(char __code *)0x1234", "8393268"}, // the code tag 0x80
                  {"(int)xp", "768"},
                  {"(char *)xp", "(char *) X:0x0300"},
                  {"(char __code *)rp", "(char __code *) C:0x0207"},
                  {"(char __data *)0x30", "(char __data *) D:0x30 <sc>"},
                  {"*(char __idata *)0x30", "-3 '\\375'"},
                  {"(unsigned char)ul", "0 '\\000'"},
                  {"(int)ul", "24064"},
                  {"(signed char)uc", "-56 '\\310'"},
                  {"(unsigned)sc", "65533"},
                  {"(long)si", "-300"},
                  {"(uint16_t)-1", "65535"},
                  {"(__bit)5", "1"},
                  {"(struct reading)uc", "error: cannot convert a unsigned char to struct reading"},
                  {"(struct nope *)rp", "error: no struct nope in the debug information"},
                  {"(char *)f", "error: cannot convert a float to a pointer"},
                  {"*(void *)rp", "error: cannot dereference a void pointer"},
                  {"main", "{void ()} C:0x0100 <main>"},
                  {"&main", "(void (__code *)()) C:0x0100 <main>"},
                  // bit fields and bits
                  {"fl.lo", "5"},
                  {"fl.mid", "-3"},
                  {"fl.hi", "1"},
                  {"fl", "{lo = 5, mid = -3, hi = 1}"},
                  {"fl.mid * 2", "-6"},
                  {"bits", "1"},
                  {"bits + 1", "2"},
                  {"&fl.mid", "error: a bit field has no byte address"},
              },
              [&](const std::string &e) { return print(e); });
}

// A structure in internal RAM that runs past 0x7F is reached with @Ri: its upper members
// are RAM, never the SFRs at the same direct addresses (P0, SP, DPL).
TEST_F(Values, InternalRamPastTheSfrBoundaryIsIndirectRam) {
    put(t.data, 0x7C, 4, 1);        // channel
    put(t.data, 0x7D, 0x1234, 2);   // value
    put(t.data, 0x7F, 0x11, 1);     // stamp's first byte
    put(t.idata, 0x80, 0x000000, 3); // and the rest, above 0x7F
    put(t.sfr, 0x80, 0xFFFFFF, 3);  // P0, SP, DPL: what the fault read
    expectAll({
                  {"((struct reading *)0x40007C)->stamp", "17"},
                  {"*(struct reading *)0x40007C", "{channel = 4 '\\004', value = 4660, stamp = 17}"},
                  {"((struct reading __data *)0x7C)->stamp", "17"},
                  {"((struct reading __data *)0x7C)[0].channel", "4 '\\004'"},
              },
              [&](const std::string &e) { return print(e); });
    EXPECT_EQ(set("((struct reading *)0x40007C)->stamp = 0x01020304"), "16909060");
    EXPECT_EQ(t.idata[0x80], 0x03);
    EXPECT_EQ(t.idata[0x82], 0x01);
    EXPECT_EQ(t.sfr[0x81], 0xFF) << "the write reached SP";
}

TEST_F(Values, RegistersAFrameCannotKnowAreUnavailable) {
    expectAll({
                  {"k", "<unavailable>"},
                  {"k + 1", "error: value is not available"},
                  {"k ? 1 : 2", "error: value is not available"},
                  {"(int)k", "error: value is not available"},
                  {"&k", "error: it has no address: SDCC keeps it in registers"},
                  {"sizeof k", "1"},
                  {"n", "12"},
                  {"deep", "7"},
              },
              [&](const std::string &e) { return print(e, kInWalk); });
    EXPECT_EQ(t.registerReads, 2u); // n's r2 and r3, never r7
    for (const char *assignment : {"k = 1", "k += 1"}) {
        EXPECT_EQ(set(assignment, kInWalk), "error: cannot write it: this frame cannot know what r7 held (a caller's register)")
            << assignment;
    }
    EXPECT_EQ(t.registerWrites, 0u);
    EXPECT_EQ(t.data[0x0F], 0x99);
    EXPECT_EQ(set("n = 0x1234", kInWalk), "4660");
    EXPECT_EQ(t.data[0x0A], 0x34);
}

TEST_F(Values, AssignmentsConvertByCsRules) {
    struct Write {
        const char *assignment, *expected;
    };
    const Write writes[] = {
        {"ul = 4294967296", "error: integer constant 4294967296 is too large"},
        {"ul = 4294967295", "4294967295"},
        {"ul = 4294967295 + 1", "0"},
        {"ul = -1", "4294967295"},
        {"uc = 300", "44 ','"},
        {"sc = 200", "-56 '\\310'"},
        {"ui = -1", "65535"},
        {"si = 40000", "-25536"},
        {"uc = f", "2 '\\002'"},
        {"uc = 1e10", "error: the value 1e+10 does not fit in unsigned char"},
        {"f = 1 / 3.0", "0.333333343"},
        {"f = ul", "4.2949673e+09"},
        {"ul = 5", "5"},
        {"ul += 10", "15"},
        {"ul -= 20", "4294967291"},
        {"si = 3", "3"},
        {"si *= -2", "-6"},
        {"si /= 0", "error: division by zero"},
        {"si <<= 2", "-24"},
        {"si >>= 1", "-12"},
        {"si %= 5", "-2"},
        {"si |= 0x100", "-2"},
        {"si &= 0xF0", "240"},
        {"si ^= 0xFF", "15"},
        {"fl.mid = 9", "-7"},
        {"fl.lo = 2", "2"},
        {"bits = 0", "0"},
        {"bits = 4", "1"},
        {"rp = rp + 1", "(struct reading *) X:0x020E"},
        {"rp -= 2", "(struct reading *) X:0x0200 <log>"},
        {"xp = (char __xdata *)0x301", "(unsigned char __xdata *) X:0x0301"},
        {"rp = (struct reading *)xp", "(struct reading *) X:0x0301"},
        {"log[0] = log[2]", "{channel = 3 '\\003', value = 15, stamp = 2000}"},
        {"log[1].value = log[0].value * 2", "30"},
        {"uc = sc = 5", "5 '\\005'"},
        {"uc", "error: set var needs LVALUE = VALUE"},
        {"uc == 1", "error: set var needs LVALUE = VALUE"},
        {"log = 1", "error: cannot assign to a whole struct reading [3]"},
        {"3 = 4", "error: the left side is not a variable"},
        {"uc + 1 = 4", "error: the left side is not a variable"},
        {"main = 1", "error: the left side is not a variable"},
        {"*(char __code *)0 = 1", "error: code memory is written by load, not by set var"},
    };
    for (const Write &w : writes) {
        const std::string got = set(w.assignment);
        EXPECT_EQ(got.substr(0, std::strlen(w.expected)), w.expected) << w.assignment << " gave " << got;
    }
    // The bit fields' neighbours keep their bits; the write reached memory as C lays it out.
    EXPECT_EQ(t.data[0x47], 0x4A); // lo 2, mid 9 (-7)
    EXPECT_EQ(t.data[0x48], 0xFF);
    EXPECT_EQ(t.data[0x20], 0x20); // bits written back to 1
    EXPECT_EQ(t.data[0x3A] | t.data[0x3B] << 8, 0xFFFB);
    EXPECT_EQ(t.xdata[0x208], 30);
    std::string left;
    Evaluator e(info, t, kInMain);
    Value v;
    std::string error;
    ASSERT_TRUE(e.assign(" log[2].value  <<= 1", v, error, &left)) << error;
    EXPECT_EQ(left, "log[2].value");
    EXPECT_EQ(e.format(v, Format::Natural), "30");
}

TEST_F(Values, LargeArraysShowTheirFirstElementsAndReadNoMore) {
    const std::string shown = print("big");
    EXPECT_EQ(shown.substr(0, 14), "{0, 1, 2, 3, 4") << shown;
    EXPECT_EQ(shown.substr(shown.size() - 14), "198, 199, ...}") << shown;
    EXPECT_LE(t.bytesRead, 4096u);
    EXPECT_EQ(print("big[4999]"), "4999");
    EXPECT_EQ(print("big[5000]"), "error: index 5000 is outside unsigned int [5000]");
    EXPECT_EQ(print("*(big + 4000)"), "4000");
    EXPECT_EQ(print("sizeof big / sizeof big[0]"), "5000");
}

TEST_F(Values, TypesAreWorkedOutWithoutReadingTheTarget) {
    struct TypeCase {
        const char *expression, *type;
        uint32_t pc = kInMain;
    };
    const TypeCase cases[] = {
        {"got[3] - got[1]", "unsigned long"},
        {"uc + uc", "int"},
        {"ui + 1", "unsigned int"},
        {"ui + 1L", "long"},
        {"*rp", "struct reading"},
        {"rp->value", "int"},
        {"&log[1]", "struct reading *"},
        {"log", "struct reading [3]"},
        {"big", "unsigned int [5000]"},
        {"big[4999]", "unsigned int"},
        {"big + 1", "unsigned int *"},
        {"sizeof big", "unsigned int"},
        {"uc ? f : 1", "float"},
        {"(char __code *)rp", "char __code *"},
        {"*(long *)0", "long"},
        {"1 / 0", "int"},
        {"1 << 40", "int"},
        {"ul = 5", "unsigned long"},
        {"fl.mid", "bit field:4"},
        {"struct reading", "struct reading"},
        {"unsigned long *", "unsigned long *"},
        {"k", "unsigned char", kInWalk},
        {"n + deep", "int", kInWalk},
        {"'a'", "char"},
        {"1 == 2", "int"},
    };
    for (const TypeCase &c : cases) {
        Evaluator e(info, t, c.pc);
        Type type;
        std::string error;
        ASSERT_TRUE(e.typeOf(c.expression, type, error)) << c.expression << ": " << error;
        EXPECT_EQ(typeName(type), c.type) << c.expression;
    }
    EXPECT_EQ(t.reads, 0u);
    EXPECT_EQ(t.registerReads, 0u);
    EXPECT_EQ(t.framePointerReads, 0u);
    EXPECT_EQ(t.writes + t.registerWrites, 0u);
    EXPECT_EQ(t.data[0x3A], 0x00); // ul = 5 wrote nothing (3000000000's low byte is 0x00)
    EXPECT_EQ(t.data[0x3D], 0xB2);
    Evaluator e(info, t, kInMain);
    Type type;
    std::string error;
    EXPECT_FALSE(e.typeOf("struct nope", type, error));
    EXPECT_EQ(error, "no struct nope in the debug information");
    EXPECT_FALSE(e.typeOf("nosuch", type, error));
    EXPECT_EQ(error, "no symbol 'nosuch' in the debug information");
}

TEST_F(Values, FrontEndsWalkMembersAndElementsWithoutText) {
    Evaluator e(info, t, kInMain);
    Value log, second, value, element, written;
    std::string error;
    ASSERT_TRUE(e.evaluate("log", log, error)) << error;
    ASSERT_TRUE(e.element(log, 1, second, error)) << error;
    ASSERT_TRUE(e.member(second, "value", value, error)) << error;
    EXPECT_EQ(e.format(value, Format::Natural), "5");
    EXPECT_FALSE(e.element(log, 3, element, error));
    EXPECT_EQ(error, "index 3 is outside struct reading [3]");
    EXPECT_FALSE(e.member(second, "nope", element, error));
    EXPECT_EQ(error, "struct reading has no member 'nope'");
    // Any element of an array shown only in part can be reached and written.
    Value big;
    ASSERT_TRUE(e.evaluate("big", big, error)) << error;
    ASSERT_TRUE(e.element(big, 4321, element, error)) << error;
    EXPECT_EQ(e.format(element, Format::Natural), "4321");
    ASSERT_TRUE(e.assignTo(element, "70000", written, error)) << error;
    EXPECT_EQ(e.format(written, Format::Natural), "4464"); // 70000 in 16 bits
    EXPECT_EQ(t.xdata[0x1000 + 2 * 4321] | t.xdata[0x1001 + 2 * 4321] << 8, 4464);
    ASSERT_TRUE(e.assignTo(value, "-1", written, error)) << error;
    EXPECT_EQ(e.format(written, Format::Natural), "-1");
    EXPECT_FALSE(e.assignTo(value, "x = 1", written, error));
    // A pointer's element, as the adapter expands rp.
    Value rp, pointed;
    ASSERT_TRUE(e.evaluate("rp", rp, error)) << error;
    ASSERT_TRUE(e.element(rp, 0, pointed, error)) << error;
    EXPECT_EQ(e.format(pointed, Format::Natural), "{channel = 2 '\\002', value = -1, stamp = 1000}");
}

} // namespace
} // namespace t51::program::debug
