// The .cdb reader: records in, parsed result out, and the answers the index gives.
#include <gtest/gtest.h>

#include "program/debug_info/debug_info.h"

namespace t51::program::debug {
namespace {

TEST(CdbTypes, TypeChainsReadAndPrintAsC) {
    struct Case {
        const char *chain;
        const char *name;
        uint32_t size;
    };
    const Case cases[] = {
        {"{1}SC:U", "unsigned char", 1},
        {"{2}SI:S", "int", 2},
        {"{4}SL:U", "unsigned long", 4},
        {"{4}SF:S", "float", 4},
        {"{35}DA5d,STreading:S", "struct reading [5]", 35},
        {"{3}DG,STreading:S", "struct reading *", 3},
        {"{2}DX,SC:U", "unsigned char __xdata *", 2},
        {"{2}DC,SC:S", "char __code *", 2},
        {"{1}DD,SI:S", "int __data *", 1},
        {"{9}DA3d,DG,SC:U", "unsigned char *[3]", 9},
        {"{3}DG,DA4d,SI:S", "int (*)[4]", 3},
        {"{2}DF,SV:S", "void ()", 2},
        {"{1}SB0$1:U", "bit", 1},
    };
    for (const Case &c : cases) {
        Type type;
        std::string error;
        ASSERT_TRUE(parseTypeChain(c.chain, type, error)) << c.chain << ": " << error;
        EXPECT_EQ(typeName(type), c.name) << c.chain;
        EXPECT_EQ(type.size, c.size) << c.chain;
    }
    for (const char *bad : {"", "{2}", "{x}SC:U", "{1}SQ:U", "{1}SC:Q", "{3}DG:U", "{1}DAxd,SC:U", "1}SC:U"}) {
        Type type;
        std::string error;
        EXPECT_FALSE(parseTypeChain(bad, type, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
}

// A module in today's SDCC spelling: a static function with a register parameter, a
// global structure array, a bit, an xdata array, a register-held and an overlaid local.
const char kModule[] =
    "M:demo\n"
    "F:Fdemo$fill$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
    "F:G$main$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
    "F:G$isr$0_0$0({2}DF,SV:S),C,0,0,1,3,1\n"
    "T:Fdemo$reading[({0}S:S$channel$0_0$0({1}SC:U),Z,0,0)({1}S:S$value$0_0$0({2}SI:S),Z,0,0)]\n"
    "S:G$log$0_0$0({6}DA2d,STreading:S),E,0,0\n"
    "S:G$ready$0_0$0({1}SB0$1:U),H,0,0\n"
    "S:G$history$0_0$0({8}DA4d,SI:U),F,0,0\n"
    "S:Fdemo$count$0_0$0({1}SC:U),E,0,0\n"
    "S:Ldemo.fill$r$1_0$5({3}DG,STreading:S),R,0,0,[r5,r6,r7]\n"
    "S:Ldemo.fill$n$1_0$6({1}SC:U),E,0,0\n"
    "S:Ldemo.main$i$1_0$8({1}SC:U),R,0,0,[r7]\n"
    "S:Ldemo.main$deep$1_0$8({2}SI:S),B,1,-3\n"
    "S:G$main$0_0$0({2}DF,SV:S),C,0,0\n"
    "L:G$log$0_0$0:21\n"
    "L:G$ready$0_0$0:0\n"
    "L:G$history$0_0$0:100\n"
    "L:Fdemo$count$0_0$0:30\n"
    "L:Ldemo.fill$n$1_0$6:31\n"
    "L:A$demo$90:60\n"
    "L:C$demo.c$10$0_0$6:60\n"
    "L:Fdemo$fill$0$0:60\n"
    "L:C$demo.c$12$1_0$6:62\n"
    "L:C$demo.c$13$1_0$6:68\n"
    "L:XFdemo$fill$0$0:6F\n"
    "L:C$demo.c$16$1_0$8:70\n"
    "L:C$demo.c$18$1_0$8:70\n"
    "L:G$main$0$0:70\n"
    "L:C$demo.c$19$2_0$9:74\n"
    "L:C$demo.c$18$1_0$8:7A\n"
    "L:C$demo.c$22$1_0$8:80\n"
    "L:XG$main$0$0:82\n";

TEST(CdbReader, ReadsAModulesRecords) {
    const DebugInfo info = readCdb(kModule);
    EXPECT_TRUE(info.warnings.empty()) << info.warnings.front().message;
    ASSERT_EQ(info.modules, std::vector<std::string>{"demo"});

    const Function *fill = info.function("fill");
    ASSERT_NE(fill, nullptr);
    EXPECT_TRUE(fill->fileScope);
    EXPECT_EQ(fill->module, "demo");
    EXPECT_EQ(*fill->entry, 0x60u);
    EXPECT_EQ(*fill->end, 0x6Fu);
    const Function *main = info.function("main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->module, "demo"); // global functions take the module they follow
    EXPECT_EQ(info.function("isr"), nullptr); // no address: not placed in the program
    const Function &isr = info.functions[2];
    EXPECT_TRUE(isr.isInterrupt);
    EXPECT_EQ(isr.interruptNumber, 3);
    EXPECT_EQ(isr.registerBank, 1);

    const Structure *reading = info.structure("reading");
    ASSERT_NE(reading, nullptr);
    ASSERT_EQ(reading->members.size(), 2u);
    EXPECT_EQ(reading->members[1].name, "value");
    EXPECT_EQ(reading->members[1].offset, 1u);
    EXPECT_EQ(typeName(reading->members[1].type), "int");

    struct Expect {
        const char *name;
        uint32_t pc;
        Space space;
        int64_t address; // -1: none
        const char *type;
        bool parameter;
    };
    const Expect symbols[] = {
        {"log", 0x70, Space::Data, 0x21, "struct reading [2]", false},
        {"ready", 0x70, Space::Bit, 0x00, "bit", false},
        {"history", 0x70, Space::Xdata, 0x100, "unsigned int [4]", false},
        {"count", 0x70, Space::Data, 0x30, "unsigned char", false},
        {"r", 0x62, Space::Register, -1, "struct reading *", true},
        {"n", 0x62, Space::Data, 0x31, "unsigned char", false},
        {"i", 0x74, Space::Register, -1, "unsigned char", false},
        {"deep", 0x74, Space::Stack, -1, "int", false},
    };
    for (const Expect &e : symbols) {
        const Symbol *s = info.lookup(e.name, e.pc);
        ASSERT_NE(s, nullptr) << e.name;
        EXPECT_EQ(s->space, e.space) << e.name;
        EXPECT_EQ(s->address ? int64_t(*s->address) : -1, e.address) << e.name;
        EXPECT_EQ(typeName(s->type), e.type) << e.name;
        EXPECT_EQ(s->isParameter, e.parameter) << e.name;
    }
    EXPECT_EQ(info.lookup("r", 0x62)->registers, (std::vector<std::string>{"r5", "r6", "r7"}));
    EXPECT_EQ(info.lookup("deep", 0x74)->stackOffset, -3);
    std::string owner;
    EXPECT_EQ(info.lookup("i", 0x62, &owner), nullptr); // main's local, not fill's
    EXPECT_EQ(owner, "main");
    EXPECT_EQ(info.sizeOf(info.lookup("log", 0x70)->type), 6u);
}

TEST(CdbReader, LineTableAnswersBothWays) {
    const DebugInfo info = readCdb(kModule);
    struct Place {
        uint32_t address;
        const char *function; // nullptr: no C line there
        uint32_t line;
    };
    const Place places[] = {
        {0x60, "fill", 10}, {0x61, "fill", 10}, {0x68, "fill", 13}, {0x6F, "fill", 13},
        {0x70, "main", 18}, // two lines start here: the later record is the statement
        {0x79, "main", 19}, {0x7A, "main", 18}, {0x82, "main", 22}, {0x83, nullptr, 0}, {0x10, nullptr, 0},
    };
    for (const Place &p : places) {
        const auto place = info.placeAt(p.address);
        if (p.function == nullptr) {
            EXPECT_FALSE(place) << std::hex << p.address;
            continue;
        }
        ASSERT_TRUE(place) << std::hex << p.address;
        EXPECT_EQ(place->function->name, p.function) << std::hex << p.address;
        EXPECT_EQ(place->line, p.line) << std::hex << p.address;
        EXPECT_EQ(place->file, "demo.c");
    }
    EXPECT_TRUE(info.isLineStart(0x7A));
    EXPECT_FALSE(info.isLineStart(0x7B));

    struct Lines {
        const char *file;
        uint32_t asked, got;
        bool moved;
        std::vector<uint32_t> addresses;
    };
    const Lines lines[] = {
        {"demo.c", 18, 18, false, {0x70, 0x7A}}, // a loop line: its start and its test
        {"src/demo.c", 12, 12, false, {0x62}},   // a path ending in the recorded name
        {"demo.c", 11, 12, true, {0x62}},        // no code: the next line in the function
        {"demo.c", 20, 22, true, {0x80}},
        {"demo.c", 14, 16, true, {0x70}}, // between functions: the next function's first line
    };
    for (const Lines &l : lines) {
        const auto found = info.addressesOf(l.file, l.asked);
        ASSERT_TRUE(found) << l.asked;
        EXPECT_EQ(found->line, l.got) << l.asked;
        EXPECT_EQ(found->moved, l.moved) << l.asked;
        EXPECT_EQ(found->addresses, l.addresses) << l.asked;
    }
    EXPECT_FALSE(info.addressesOf("demo.c", 23));
    EXPECT_FALSE(info.addressesOf("other.c", 12));
}

TEST(CdbReader, MalformedLinesWarnWithTheirLineAndTheRestLoads) {
    const std::string text = "M:demo\n"
                             "Q:something new\n"
                             "S:G$a$0_0$0({1}SC:U),E,0,0\n"
                             "S:G$b$0_0$0({1}SQ:U),E,0,0\n"
                             "S:G$c$0_0$0({1}SC:U),Y,0,0\n"
                             "S:X$d$0_0$0({1}SC:U),E,0,0\n"
                             "S:Lf$e$1_0$1({1}SC:U),R,0,0,[r1\n"
                             "F:G$f$0_0$0({1}SC:U),C,0,0,0,0,0\n"
                             "T:Fdemo$s[({0}S:S$m$0_0$0({1}SC:U),Z,0,0\n"
                             "L:G$a$0_0$0:zz\n"
                             "L:C$demo.c$x$1_0$1:10\n"
                             "garbage\n"
                             "L:G$a$0_0$0:8\n";
    const DebugInfo info = readCdb(text);
    std::vector<size_t> lines;
    for (const Warning &w : info.warnings) lines.push_back(w.line);
    EXPECT_EQ(lines, (std::vector<size_t>{2, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    for (const Warning &w : info.warnings) EXPECT_FALSE(w.message.empty());
    const Symbol *a = info.lookup("a", 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(*a->address, 8u);
}

} // namespace
} // namespace t51::program::debug
