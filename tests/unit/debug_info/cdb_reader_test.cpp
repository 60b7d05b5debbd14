// The .cdb reader: records in, parsed result out, and the answers the index gives.
#include <gtest/gtest.h>

#include <functional>

#include "program/debug_info/debug_info.h"
#include "program/debug_info/expression.h"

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

// Corrupt files, each made by a few lines of records around a module line: what the
// reader warns of, and what it keeps. Every symbol left must print without recursion or
// invented values.
std::string cdb(std::initializer_list<std::string> records) {
    std::string text = "M:m\n";
    for (const std::string &r : records) text += r + "\n";
    return text;
}

std::string structure(const std::string &name, const std::string &memberType, const std::string &member = "x") {
    return "T:Fm$" + name + "[({0}S:S$" + member + "$0_0$0(" + memberType + "),Z,0,0)]";
}

std::string global(const std::string &name, const std::string &type, const std::string &address = "30") {
    return "S:G$" + name + "$0_0$0(" + type + "),E,0,0\nL:G$" + name + "$0_0$0:" + address;
}

class FilledTarget : public TargetAccess {
public:
    bool read(Space, uint32_t, uint8_t *bytes, uint32_t count, std::string &) override {
        for (uint32_t i = 0; i < count; ++i) bytes[i] = 0x11;
        return true;
    }
    bool write(Space, uint32_t, const uint8_t *, uint32_t, std::string &) override { return true; }
    bool readRegister(const std::string &, uint8_t &value, std::string &) override { return value = 0x11, true; }
    bool writeRegister(const std::string &, uint8_t, std::string &) override { return true; }
    bool framePointer(uint8_t &value, std::string &) override { return value = 0x40, true; }
};

TEST(CdbReader, CorruptFilesWarnAndLoadWhatIsSound) {
    struct Case {
        const char *what;
        std::string text;
        std::vector<const char *> warnings; // a part of each warning (of the first), in order
        std::function<void(const DebugInfo &)> check;
    };
    const std::string longChain = [] {
        std::string chain = "{3}";
        for (int i = 0; i < 1000; ++i) chain += "DG,";
        return chain + "SC:U";
    }();
    const Case cases[] = {
        {"a structure that contains itself",
         cdb({structure("node", "{4}STnode:S"), global("n", "{4}STnode:S")}),
         {"struct node contains itself (node -> node): its size is unknown"},
         [](const DebugInfo &info) {
             EXPECT_EQ(info.structure("node"), nullptr);
             ASSERT_NE(info.declaredStructure("node"), nullptr);
             ASSERT_NE(info.lookup("n", 0), nullptr); // kept, and shown as what it is
             EXPECT_FALSE(info.knownSize(info.lookup("n", 0)->type));
         }},
        {"two structures that contain each other",
         cdb({structure("a", "{2}STb:S"), structure("b", "{2}STa:S"), global("v", "{2}STa:S")}),
         {"struct b contains itself (a -> b -> a)", "struct a contains itself (a -> b -> a)"},
         [](const DebugInfo &info) {
             EXPECT_EQ(info.structure("a"), nullptr);
             EXPECT_EQ(info.structure("b"), nullptr);
         }},
        {"a structure that contains itself through an array",
         cdb({structure("tree", "{8}DA2d,STtree:S", "kids"), global("t", "{8}STtree:S")}),
         {"struct tree contains itself (tree -> tree)"},
         [](const DebugInfo &info) { EXPECT_EQ(info.structure("tree"), nullptr); }},
        {"a structure that holds one that contains itself",
         cdb({structure("node", "{4}STnode:S"), structure("holder", "{4}STnode:S"), global("h", "{4}STholder:S")}),
         {"struct node contains itself", "struct holder holds struct node, which has no size"},
         [](const DebugInfo &info) { EXPECT_FALSE(info.knownSize(info.lookup("h", 0)->type)); }},
        {"a structure that points to itself is sound",
         cdb({"T:Fm$list[({0}S:S$next$0_0$0({3}DG,STlist:S),Z,0,0)({3}S:S$v$0_0$0({2}SI:S),Z,0,0)]",
              global("l", "{5}STlist:S")}),
         {},
         [](const DebugInfo &info) {
             ASSERT_NE(info.structure("list"), nullptr);
             EXPECT_EQ(info.sizeOf(info.lookup("l", 0)->type), 5u);
         }},
        {"structures nested a thousand deep",
         [] {
             std::string text = "M:m\n";
             for (int i = 0; i < 1000; ++i)
                 text += structure("s" + std::to_string(i), "{1}STs" + std::to_string(i + 1) + ":S") + "\n";
             return text + global("deep", "{1}STs0:S");
         }(),
         {"struct s935 nests structures more than 64 deep", "struct s934 holds struct s935, which has no size"},
         [](const DebugInfo &info) {
             EXPECT_NE(info.structure("s936"), nullptr);
             EXPECT_EQ(info.structure("s0"), nullptr);
             EXPECT_EQ(info.warningsLeftOut, 935u - DebugInfo::kMaxWarnings + 1);
         }},
        {"an array whose count times size wraps 32 bits",
         cdb({global("big", "{4}DA1073741825d,SL:S"), global("fine", "{8}DA2d,SL:S", "40")}),
         {"'big' (long [1073741825]) is larger than any memory of the 8051: left out"},
         [](const DebugInfo &info) {
             EXPECT_EQ(info.lookup("big", 0), nullptr);
             EXPECT_EQ(info.sizeOf(info.lookup("fine", 0)->type), 8u);
         }},
        {"arrays of arrays whose counts multiply past 64 bits",
         cdb({global("grid", "{1}DA4294967295d,DA4294967295d,DA4294967295d,SC:U")}),
         {"'grid' (unsigned char [4294967295][4294967295][4294967295]) is larger than any memory"},
         [](const DebugInfo &info) { EXPECT_EQ(info.lookup("grid", 0), nullptr); }},
        {"an array of structures past any memory",
         cdb({structure("r", "{7}DA7d,SC:U"), global("log", "{7}DA613566757d,STr:S")}),
         {"'log' (struct r [613566757]) is larger than any memory"},
         [](const DebugInfo &info) { EXPECT_EQ(info.lookup("log", 0), nullptr); }},
        {"a structure with a member past any memory",
         cdb({structure("huge", "{4}DA4294967295d,SL:S"), global("h", "{4}SThuge:S")}),
         {"struct huge: member 'x' is larger than any memory of the 8051"},
         [](const DebugInfo &info) { EXPECT_EQ(info.structure("huge"), nullptr); }},
        {"an element count beyond 32 bits",
         cdb({global("w", "{1}DA4294967296d,SC:U")}),
         {"unknown type element 'DA4294967296d'"},
         [](const DebugInfo &info) { EXPECT_EQ(info.lookup("w", 0), nullptr); }},
        {"a type chain a thousand declarators long",
         cdb({global("p", longChain)}),
         {"a type chain of more than 64 declarators"},
         [](const DebugInfo &info) { EXPECT_EQ(info.lookup("p", 0), nullptr); }},
        {"line records beyond the range of line numbers",
         cdb({"L:C$m.c$4294967329$1_0$1:10", "L:C$m.c$99999999999999999999999$1_0$1:12", "L:C$m.c$0$1_0$1:14",
              "L:C$m.c$7$1_0$1:16"}),
         {"line number '4294967329' is out of range", "line number '99999999999999999999999' is out of range",
          "line number '0' is out of range"},
         [](const DebugInfo &info) {
             ASSERT_EQ(info.lines.size(), 1u);
             EXPECT_EQ(info.lines[0].line, 7u);
         }},
        {"register lists no value fits in",
         cdb({"S:G$wide$0_0$0({2}SI:S),R,0,0,[r0,r1,r2,r3,r4,r5,r6,r7,r0]", "S:G$odd$0_0$0({2}SI:S),R,0,0,[r6,r7)x]"}),
         {"more than eight registers for one value", "bad register name 'r7)x'"},
         [](const DebugInfo &info) { EXPECT_TRUE(info.symbols.empty()); }},
        {"a level beyond int in a scoped name",
         cdb({"S:Lm.f$x$99999999999_0$1({1}SC:U),E,0,0"}),
         {"bad level and block"},
         [](const DebugInfo &info) { EXPECT_TRUE(info.symbols.empty()); }},
    };
    FilledTarget target;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const DebugInfo info = readCdb(c.text);
        ASSERT_EQ(info.warnings.size(), info.warningsLeftOut ? DebugInfo::kMaxWarnings : c.warnings.size());
        for (size_t i = 0; i < c.warnings.size(); ++i)
            EXPECT_NE(info.warnings[i].message.find(c.warnings[i]), std::string::npos) << info.warnings[i].message;
        for (const Warning &w : info.warnings) EXPECT_GT(w.line, 1u) << w.message; // names the record's line
        c.check(info);
        // print and ptype of what was kept: no recursion, and never more bytes than were read
        Evaluator evaluator(info, target, 0);
        for (const Symbol &s : info.symbols) {
            Value value;
            std::string error;
            if (!evaluator.evaluate(s.name, value, error)) continue;
            const std::string shown = evaluator.format(value, Format::Natural);
            EXPECT_EQ(shown.find(" 0,"), std::string::npos) << s.name << " = " << shown;
            EXPECT_FALSE(typeName(value.type).empty());
        }
    }
}

TEST(CdbReader, WarningsStopAtAFewAndCountTheRest) {
    std::string text = "M:m\n";
    for (int i = 0; i < 100000; ++i) text += "junk\n";
    text += "S:G$kept$0_0$0({1}SC:U),E,0,0\n";
    const DebugInfo info = readCdb(text);
    ASSERT_EQ(info.warnings.size(), DebugInfo::kMaxWarnings);
    EXPECT_EQ(info.warnings.front().line, 2u);
    EXPECT_EQ(info.warningsLeftOut, 100000u - DebugInfo::kMaxWarnings);
    EXPECT_NE(info.lookup("kept", 0), nullptr);
}

TEST(CdbReader, AStopIsNamedByItsFunctionBeforeTheNearestLabel) {
    const DebugInfo info = readCdb(kModule);
    // fill is static: the map has no label for it, only the library routine before it
    const std::map<std::string, uint32_t> labels = {{"___mcs51_genXRAMCLEAR", 0x20}, {"_main", 0x70}};
    struct Case {
        uint32_t address;
        const DebugInfo *info;
        const char *name;
    };
    const Case cases[] = {
        {0x64, &info, "fill+0x4"}, {0x60, &info, "fill"},       {0x70, &info, "main"},
        {0x90, &info, "_main+0x20"}, // past main's end: the label again
        {0x64, nullptr, "___mcs51_genXRAMCLEAR+0x44"}, {0x10, &info, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(codeAddressName(c.info, labels, c.address), c.name) << std::hex << c.address;
}

} // namespace
} // namespace t51::program::debug
