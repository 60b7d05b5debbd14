// A frame's view of the target: registers a caller pushed around a call found in their
// stack slots (and the others unavailable), the code before a function's body that a
// breakpoint on it skips, and the value a function returned. Hand-assembled code in the
// shapes SDCC emits, over a hand-made line table.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <map>
#include <vector>

#include "program/debug_info/call_stack.h"
#include "program/debug_info/entry_code.h"
#include "program/debug_info/frame_access.h"
#include "program/debug_info/frame_registers.h"
#include "program/debug_info/register_liveness.h"
#include "program/debug_info/register_owner.h"
#include "program/debug_info/return_value.h"
#include "program/debug_info/stack_depth.h"

namespace t51::program::debug {
namespace {

using H = RegisterHome;

struct Code {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x10000);
    uint32_t put(uint32_t at, std::initializer_list<uint8_t> b) {
        for (uint8_t x : b) bytes[at++] = x;
        return at;
    }
    CodeReader reader() {
        return [this](uint32_t a, uint8_t *b, uint32_t n) {
            for (uint32_t i = 0; i < n; ++i) b[i] = bytes[(a + i) & 0xFFFF];
            return true;
        };
    }
};

// main at 0x100 (line records at 0x100 and 0x140), f at 0x200.
DebugInfo twoFunctions() {
    return readCdb("M:t\n"
                   "F:G$main$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
                   "F:G$f$0_0$0({2}DF,SI:S),C,0,0,0,0,0\n"
                   "L:G$main$0$0:100\nL:C$t.c$3$1_0$1:100\nL:C$t.c$4$1_0$1:140\nL:XG$main$0$0:1FF\n"
                   "L:G$f$0$0:200\nL:C$t.c$9$1_0$3:200\nL:XG$f$0$0:20F\n");
}

constexpr uint8_t kLcallF[] = {0x12, 0x02, 0x00};

TEST(FrameRegisters, PushedBeforeTheCallAreInTheirSlotsTheRestAreLost) {
    const DebugInfo info = twoFunctions();
    const struct {
        const char *what;
        std::vector<uint8_t> before; // the caller's code from the line start up to LCALL f
        std::array<H, 8> home;
        std::array<uint8_t, 8> slot; // with the stack's top at 0x40
    } cases[] = {
        {"push ar7; push ar6",
         {0xC0, 0x07, 0xC0, 0x06},
         {H::Lost, H::Lost, H::Lost, H::Lost, H::Lost, H::Lost, H::Slot, H::Slot},
         {0, 0, 0, 0, 0, 0, 0x40, 0x3F}},
        {"registers saved, then arguments pushed (a reentrant callee)",
         {0xC0, 0x05, 0xC0, 0x04, 0xE4, 0xC0, 0xE0, 0xC0, 0xE0},
         {H::Lost, H::Lost, H::Lost, H::Lost, H::Slot, H::Slot, H::Lost, H::Lost},
         {0, 0, 0, 0, 0x3E, 0x3D, 0, 0}},
        {"pushed, then changed before the call: the slot holds an old value",
         {0xC0, 0x07, 0x7F, 0x03},
         {H::Lost, H::Lost, H::Lost, H::Lost, H::Lost, H::Lost, H::Lost, H::Lost},
         {}},
        {"a call in between that is balanced",
         {0xC0, 0x07, 0xC0, 0x06, 0x12, 0x03, 0x00, 0xD0, 0x06, 0x7E, 0x01, 0xC0, 0x06},
         {H::Lost, H::Lost, H::Lost, H::Lost, H::Lost, H::Lost, H::Slot, H::Slot},
         {0, 0, 0, 0, 0, 0, 0x40, 0x3F}},
        {"room made on the stack through A between the pushes",
         {0xC0, 0x07, 0xE5, 0x81, 0x24, 0x04, 0xF5, 0x81, 0xC0, 0x06},
         {H::Lost, H::Lost, H::Lost, H::Lost, H::Lost, H::Lost, H::Slot, H::Slot},
         {0, 0, 0, 0, 0, 0, 0x40, 0x3B}},
        {"nothing pushed",
         {0xE4},
         {H::Lost, H::Lost, H::Lost, H::Lost, H::Lost, H::Lost, H::Lost, H::Lost},
         {}},
    };
    for (const auto &c : cases) {
        Code code;
        uint32_t at = code.put(0x140, {0x00}); // a line starts here
        for (uint8_t b : c.before) code.bytes[at++] = b;
        at = code.put(at, {kLcallF[0], kLcallF[1], kLcallF[2]});
        const FrameRegisters r = frameRegisters(info, at, true, 0x40, code.reader());
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(r.home[i], c.home[i]) << c.what << ": r" << i;
            if (c.home[i] == H::Slot) {
                EXPECT_EQ(r.slot[i], c.slot[i]) << c.what << ": r" << i;
            }
        }
    }
}

TEST(FrameRegisters, FrameZeroAtAReturnAddressAndOnThroughThePops) {
    const DebugInfo info = twoFunctions();
    Code code;
    uint32_t at = code.put(0x140, {0xC0, 0x07, 0xC0, 0x06}); // push ar7; push ar6
    const uint32_t back = code.put(at, {kLcallF[0], kLcallF[1], kLcallF[2]});
    const uint32_t afterFirstPop = code.put(back, {0xD0, 0x06});              // pop ar6
    const uint32_t afterBoth = code.put(afterFirstPop, {0xD0, 0x07});         // pop ar7
    const uint32_t loop = code.put(afterBoth, {0xEE, 0x2F});                   // mov a,r6; add a,r7
    code.put(loop, {0x80, 0xFE});                                              // sjmp $

    FrameRegisters r = frameRegisters(info, back, false, 0x30, code.reader());
    EXPECT_EQ(r.home[7], H::Slot);
    EXPECT_EQ(r.slot[7], 0x2F);
    EXPECT_EQ(r.home[6], H::Slot);
    EXPECT_EQ(r.slot[6], 0x30);
    EXPECT_EQ(r.home[0], H::Lost); // the callee may have changed it

    r = frameRegisters(info, afterFirstPop, false, 0x2F, code.reader());
    EXPECT_EQ(r.home[6], H::Live);
    EXPECT_EQ(r.home[7], H::Slot);
    EXPECT_EQ(r.slot[7], 0x2F);

    r = frameRegisters(info, afterBoth, false, 0x2E, code.reader());
    EXPECT_EQ(r.home[6], H::Live);
    EXPECT_EQ(r.home[7], H::Live);
    EXPECT_EQ(r.home[1], H::Lost);

    // Where no call came before on the line, every register is itself, unless it holds
    // nothing kept: untouched since the entry, and the call ahead may change it before
    // anything reads it.
    r = frameRegisters(info, 0x142, false, 0x30, code.reader());
    EXPECT_EQ(r.home[6], H::Live); // pushed ahead
    EXPECT_EQ(r.home[7], H::Live); // pushed just before: still what was pushed
    for (size_t i : {0, 1, 2, 3, 4, 5}) EXPECT_EQ(r.home[i], H::Dead) << "r" << i;
    // A return address that a jump also reaches: the way there is not known.
    code.put(0x150, {0x80, static_cast<uint8_t>(back - 0x152)}); // sjmp back
    r = frameRegisters(info, back, false, 0x30, code.reader());
    for (H h : r.home) EXPECT_EQ(h, H::Lost);
}

// SDCC's support routines (no debug information) leave alone what the caller reads
// after them; the caller relies on it, and so does the frame.
TEST(FrameRegisters, RegistersTheCodeReadsAfterACallAreKept) {
    const DebugInfo info = twoFunctions();
    Code code;
    const uint32_t back = code.put(0x140, {0x12, 0x03, 0x00}); // lcall __gptrput (no lines)
    code.put(back, {0x74, 0x01, 0x2D, 0x8F, 0x04, 0x7E, 0x00}); // mov a,#1; add a,r5; mov ar4,r7; mov r6,#0
    const FrameRegisters r = frameRegisters(info, back, false, 0x30, code.reader());
    EXPECT_EQ(r.home[5], H::Live);
    EXPECT_EQ(r.home[7], H::Live);
    EXPECT_EQ(r.home[6], H::Lost); // written before it is read: the routine may have used it
    EXPECT_EQ(r.home[4], H::Lost);
}

class Target : public TargetAccess {
public:
    std::array<uint8_t, 256> ram{}, sfr{};
    bool read(Space space, uint32_t address, uint8_t *bytes, uint32_t count, std::string &) override {
        for (uint32_t i = 0; i < count; ++i) bytes[i] = space == Space::Sfr ? sfr[address + i] : ram[address + i];
        return true;
    }
    bool write(Space space, uint32_t address, const uint8_t *bytes, uint32_t count, std::string &) override {
        for (uint32_t i = 0; i < count; ++i) (space == Space::Sfr ? sfr : ram)[address + i] = bytes[i];
        return true;
    }
    bool readRegister(const std::string &name, uint8_t &value, std::string &) override {
        value = ram[static_cast<size_t>(registerIndex(name))];
        return true;
    }
    bool writeRegister(const std::string &name, uint8_t value, std::string &) override {
        ram[static_cast<size_t>(registerIndex(name))] = value;
        return true;
    }
    bool framePointer(uint8_t &value, std::string &) override {
        value = 0;
        return true;
    }
};

TEST(FrameAccess, ReadsAndWritesRegistersWhereTheFrameKeepsThem) {
    Target target;
    target.ram[5] = 64;    // r5: what the callee left
    target.ram[6] = 99;    // r6: live
    target.ram[0x3F] = 15; // r7's slot
    FrameRegisters registers;
    registers.home[5] = H::Lost;
    registers.home[7] = H::Slot;
    registers.slot[7] = 0x3F;
    FrameAccess frame(target, registers);
    uint8_t value = 0;
    std::string error;
    EXPECT_TRUE(frame.readRegister("r7", value, error));
    EXPECT_EQ(value, 15);
    EXPECT_TRUE(frame.readRegister("R6", value, error));
    EXPECT_EQ(value, 99);
    EXPECT_FALSE(frame.registerKnown("r5"));
    EXPECT_TRUE(frame.registerKnown("r7"));
    EXPECT_FALSE(frame.readRegister("r5", value, error));
    EXPECT_NE(error.find("unavailable"), std::string::npos);
    EXPECT_FALSE(frame.writeRegister("r5", 1, error));
    EXPECT_EQ(target.ram[5], 64);
    EXPECT_TRUE(frame.writeRegister("r7", 3, error)); // into the slot the caller pops
    EXPECT_EQ(target.ram[0x3F], 3);
    EXPECT_EQ(target.ram[7], 0);

    // Frame 0's register that holds nothing kept.
    registers.home[4] = H::Dead;
    FrameAccess top(target, registers);
    EXPECT_FALSE(top.registerKnown("r4"));
    EXPECT_FALSE(top.readRegister("r4", value, error));
    EXPECT_NE(error.find("holds nothing kept here"), std::string::npos) << error;
    EXPECT_FALSE(top.writeRegister("r4", 1, error));
}

// SDCC's register for a local holds it only from the store that sets it to its last
// read: where every way on sets r7 before reading it, r7 is no variable's value.
TEST(RegisterLiveness, ARegisterIsNeededWhereSomeWayOnReadsItBeforeSettingIt) {
    const DebugInfo info = twoFunctions();
    const Function &main = *info.function("main");
    struct Case {
        const char *what;
        std::vector<uint8_t> code; // at 0x150; NOPs after it run out of the function
        bool needed;
    };
    const std::vector<Case> cases = {
        {"read next", {0xEF}, true},                                      // mov a,r7
        {"set first", {0x7F, 0x01, 0xEF}, false},                         // mov r7,#1; mov a,r7
        {"set through its direct address", {0x86, 0x07, 0xEF}, false},    // mov ar7,@r0
        {"read through its direct address", {0xC0, 0x07}, true},          // push ar7
        {"changed in place: read first", {0x0F, 0x22}, true},             // inc r7; ret
        {"read on the branch's other way", {0x60, 0x02, 0x7F, 0x00, 0xEF}, true}, // jz; mov r7,#0; mov a,r7
        {"set on both ways", {0x60, 0x03, 0x7F, 0x00, 0x22, 0x7F, 0x01, 0x22}, false},
        {"a call into the program may change it", {0x12, 0x02, 0x00, 0xEF}, false}, // lcall f
        {"a support routine is stepped over", {0x12, 0x03, 0x00, 0xEF}, true},      // lcall 0x300
        {"returns without reading it", {0x22}, false},
        {"a loop that never reads it", {0x80, 0xFE}, false},                // sjmp $
        {"an indirect jump goes anywhere", {0x73}, true},                   // jmp @a+dptr
        {"another bank's address is another register", {0x75, 0x0F, 0x01, 0xEF}, true},
    };
    for (const Case &c : cases) {
        Code code;
        uint32_t at = 0x150;
        for (uint8_t b : c.code) code.bytes[at++] = b;
        EXPECT_EQ(registersStillNeeded(info, main, 0x150, code.reader())[7], c.needed) << c.what;
    }
}

// A register the code does not need again still holds what the function last put in it
// or read from it; only where a way in comes from a call into the program (or from the
// entry) untouched does it hold what somebody else left.
TEST(RegisterLiveness, ARegisterIsLeftFromOutsideWhereAWayInComesFromACallUntouched) {
    const DebugInfo info = twoFunctions();
    const Function &main = *info.function("main");
    struct Case {
        const char *what;
        std::vector<uint8_t> code; // at 0x150, the stop just after it
        bool outside;
    };
    const std::vector<Case> cases = {
        {"read last", {0xEF}, false},                                        // mov a,r7
        {"set last: may be the variable's own store", {0xEF, 0x7F, 0x01}, false},
        {"a call into the program after the read", {0xEF, 0x12, 0x02, 0x00}, true},
        {"a support routine after the read", {0xEF, 0x12, 0x03, 0x00}, false},
        {"a call on one way in", {0xEF, 0x60, 0x03, 0x12, 0x02, 0x00}, true}, // jz over lcall f
        {"never touched since the entry", {0x00}, true},
    };
    for (const Case &c : cases) {
        Code code;
        uint32_t at = 0x150;
        for (uint8_t b : c.code) code.bytes[at++] = b;
        EXPECT_EQ(registersLeftFromOutside(info, main, at, code.reader())[7], c.outside) << c.what;
    }
    // A stop inside an instruction cannot be laid out: nothing is claimed.
    Code code;
    code.put(0x150, {0x12, 0x02, 0x00});
    EXPECT_FALSE(registersLeftFromOutside(info, main, 0x152, code.reader())[7]);
}

TEST(RegisterOwner, ALineAssignsAVariableWhenItIsTheTargetOfAnAssignment) {
    const struct {
        const char *line;
        const char *name;
        bool assigns;
    } cases[] = {
        {"    for (i = 0; i < 3; i++)", "i", true},
        {"    sum += table[i];", "sum", true},
        {"    sum += table[i];", "i", false},
        {"    --depth;", "depth", true},
        {"    if (i == 3) return;", "i", false},
        {"    unsigned char k = 4;", "k", true},
        {"    p->i = 1;", "i", false},         // a member of the same name
        {"    s.i++;", "i", false},
        {"    index = 2;", "i", false},        // a longer name
        {"    x <<= 1;", "x", true},
        {"    y = x < 1;", "x", false},
    };
    for (const auto &c : cases) EXPECT_EQ(lineAssigns(c.line, c.name), c.assigns) << c.line << " / " << c.name;
}

// i and k both in r7: the register holds whichever the line of its last store assigns,
// followed back through the pushes and pops around a call.
TEST(RegisterOwner, TheLineOfTheLastStoreTellsWhoseValueASharedRegisterHolds) {
    const DebugInfo info = readCdb("M:t\n"
                                   "F:G$main$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
                                   "F:G$f$0_0$0({2}DF,SC:U),C,0,0,0,0,0\n"
                                   "S:Lt.main$i$1_0$1({1}SC:U),R,0,0,[r7]\n"
                                   "S:Lt.main$k$1_0$1({1}SC:U),R,0,0,[r7]\n"
                                   "L:G$main$0$0:100\nL:C$t.c$3$1_0$1:100\nL:C$t.c$4$1_0$1:102\n"
                                   "L:C$t.c$3$1_0$1:10A\nL:C$t.c$5$1_0$1:110\nL:C$t.c$6$1_0$1:115\n"
                                   "L:XG$main$0$0:11F\nL:G$f$0$0:200\nL:C$t.c$9$1_0$3:200\nL:XG$f$0$0:20F\n");
    Code code;
    code.put(0x100, {0x7F, 0x00});                                  // 3: mov r7,#0
    code.put(0x102, {0xC0, 0x07, 0x12, 0x02, 0x00, 0xD0, 0x07});    // 4: push ar7; lcall f; pop ar7
    code.put(0x10A, {0x0F, 0xBF, 0x03, 0x00, 0x40, 0xF2});          // 3: inc r7; cjne r7,#3; jc 0x102
    code.put(0x110, {0x12, 0x02, 0x00, 0xAF, 0x82});                // 5: lcall f; mov r7,dpl
    code.put(0x115, {0xEF, 0xF5, 0x30, 0x22});                      // 6: mov a,r7; mov 0x30,a; ret
    code.put(0x200, {0x22});
    std::map<uint32_t, std::string> text = {
        {3, "    for (i = 0; i < 3; i++)"}, {4, "        g(i);"}, {5, "    k = f();"}, {6, "    out = k;"}};
    const LineText lines = [&text](const std::string &, uint32_t line) -> std::optional<std::string> {
        const auto it = text.find(line);
        return it == text.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    const Function &main = *info.function("main");
    EXPECT_EQ(registerOwner(info, main, 0x102, 7, false, code.reader(), lines), "i"); // from the entry or the loop
    EXPECT_EQ(registerOwner(info, main, 0x107, 7, true, code.reader(), lines), "i");  // the return address
    EXPECT_EQ(registerOwner(info, main, 0x115, 7, false, code.reader(), lines), "k");
    EXPECT_EQ(registerOwner(info, main, 0x113, 7, false, code.reader(), lines), ""); // what f left
    EXPECT_EQ(registerOwner(info, main, 0x10B, 7, false, code.reader(), lines), ""); // inside the line that stored
    EXPECT_EQ(registerOwner(info, main, 0x115, 7, false, code.reader(), {}), "");    // no source to read
    text[5] = "    k = i = f();"; // a line that assigns both does not say
    EXPECT_EQ(registerOwner(info, main, 0x115, 7, false, code.reader(), lines), "");

    // Through the frame: the owner shows unmarked, the other is unavailable and not written.
    text[5] = "    k = f();";
    Target target;
    target.ram[7] = 9;
    const FrameRegisters registers = frameRegisters(info, 0x115, false, 0x30, code.reader(), lines);
    FrameAccess frame(target, registers);
    Evaluator evaluator(info, frame, 0x115);
    Value value;
    std::string error;
    ASSERT_TRUE(evaluator.evaluate("k", value, error)) << error;
    EXPECT_EQ(evaluator.format(value, Format::Natural), "9 '\\t'");
    ASSERT_TRUE(evaluator.evaluate("i", value, error)) << error;
    EXPECT_EQ(evaluator.format(value, Format::Natural), "<unavailable>");
    EXPECT_FALSE(evaluator.assign("i = 1", value, error));
    EXPECT_NE(error.find("holds k here"), std::string::npos) << error;
    // Without the source the two are shown marked, and neither is written.
    FrameAccess unsure(target, frameRegisters(info, 0x115, false, 0x30, code.reader()));
    Evaluator marked(info, unsure, 0x115);
    ASSERT_TRUE(marked.evaluate("k", value, error)) << error;
    EXPECT_EQ(marked.format(value, Format::Natural), "9 '\\t' <i has the same register>");
    EXPECT_FALSE(marked.assign("k = 1", value, error));
    EXPECT_EQ(target.ram[7], 9);
}

// A reentrant function saves its caller's frame pointer on entry (push _bp; mov _bp,sp):
// the caller's locals on the stack are found from the saved one, not from _bp now.
TEST(CallStack, CallerFramesOfAReentrantFunctionUseTheFramePointerItSaved) {
    const DebugInfo info = twoFunctions();
    Code code;
    code.put(0x140, {kLcallF[0], kLcallF[1], kLcallF[2]});        // main: lcall f
    code.put(0x200, {0xC0, 0x09, 0x85, 0x81, 0x09});              // f: push _bp; mov _bp,sp
    code.put(0x208, {kLcallF[0], kLcallF[1], kLcallF[2]});        // f calls itself
    std::vector<uint8_t> idata(0x100);
    // main -> f (saved _bp 0x00 at 0x0A) -> f (saved _bp 0x0A at 0x0D)
    idata[0x08] = 0x43, idata[0x09] = 0x01, idata[0x0A] = 0x00;
    idata[0x0B] = 0x0B, idata[0x0C] = 0x02, idata[0x0D] = 0x0A;
    const std::vector<Frame> frames = unwindStack(info, 0x206, 0x0D, idata, code.reader());
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].registers.framePointer, FramePointerHome::Current);
    EXPECT_EQ(frames[1].registers.framePointer, FramePointerHome::Slot);
    EXPECT_EQ(frames[1].registers.framePointerSlot, 0x0D);
    EXPECT_EQ(frames[2].registers.framePointer, FramePointerHome::Slot);
    EXPECT_EQ(frames[2].registers.framePointerSlot, 0x0A);

    // Stopped on f's first instruction: nothing saved yet, the caller's is _bp itself.
    const std::vector<Frame> atEntry = unwindStack(info, 0x200, 0x0C, idata, code.reader());
    ASSERT_GE(atEntry.size(), 2u);
    EXPECT_EQ(atEntry[1].registers.framePointer, FramePointerHome::Current);

    // Read through the frame: the caller's saved pointer, not the current one.
    Target target;
    target.ram[0x0D] = 0x0A;
    FrameAccess caller(target, frames[1].registers);
    uint8_t bp = 0;
    std::string error;
    ASSERT_TRUE(caller.framePointer(bp, error)) << error;
    EXPECT_EQ(bp, 0x0A);
}

// A caller is still inside its call: where the call ends its line (or its function), the
// return address belongs to the next line (or function), so a caller's line and function
// are those of the byte before it.
TEST(CallStack, ACallersLineAndFunctionAreThoseOfItsCall) {
    const DebugInfo info = twoFunctions();
    struct Case {
        uint32_t callAt;
        const char *function;
        uint32_t line;
    };
    for (const Case c : {Case{0x13D, "main", 3}, Case{0x140, "main", 4}, Case{0x1FD, "main", 4}}) {
        Code code;
        code.put(c.callAt, {kLcallF[0], kLcallF[1], kLcallF[2]});
        std::vector<uint8_t> idata(0x100);
        idata[0x08] = static_cast<uint8_t>(c.callAt + 3), idata[0x09] = static_cast<uint8_t>((c.callAt + 3) >> 8);
        const std::vector<Frame> frames = unwindStack(info, 0x200, 0x09, idata, code.reader());
        ASSERT_EQ(frames.size(), 2u) << std::hex << c.callAt;
        EXPECT_EQ(frames[0].linePc(), 0x200u);
        EXPECT_EQ(frames[1].pc, c.callAt + 3);
        ASSERT_NE(frames[1].function, nullptr) << std::hex << c.callAt;
        EXPECT_EQ(frames[1].function->name, c.function) << std::hex << c.callAt;
        const auto place = info.placeAt(frames[1].linePc());
        ASSERT_TRUE(place.has_value()) << std::hex << c.callAt;
        EXPECT_EQ(place->line, c.line) << std::hex << c.callAt;
    }
}

// How deep a function has taken the stack, from its code: pushes and pops around a call,
// SDCC's reentrant frame (push _bp; mov _bp,sp; room for locals; mov sp,_bp; pop _bp) and
// its `mov a,sp; add a,#n; mov sp,a`; none where two ways in disagree or SP takes a value
// the walk does not know.
TEST(StackDepth, FollowsEveryWayThroughTheFunctionsCode) {
    const DebugInfo info = twoFunctions();
    const Function &f = *info.function("f");
    struct Case {
        const char *shape;
        std::vector<uint8_t> code; // at f's entry, 0x200
        uint32_t at;
        std::optional<int> depth;
    };
    const std::vector<Case> cases = {
        {"entry", {0x00}, 0x200, 0},
        {"pushes around a call", {0xC0, 0x07, 0xC0, 0x06, 0x12, 0x03, 0x00, 0xD0, 0x06, 0x00}, 0x207, 2},
        {"after the pops", {0xC0, 0x07, 0xC0, 0x06, 0x12, 0x03, 0x00, 0xD0, 0x06, 0xD0, 0x07, 0x00}, 0x20B, 0},
        {"reentrant locals", {0xC0, 0x30, 0x85, 0x81, 0x30, 0x05, 0x81, 0x05, 0x81, 0x00}, 0x209, 3},
        {"frame released", {0xC0, 0x30, 0x85, 0x81, 0x30, 0x05, 0x81, 0x85, 0x30, 0x81, 0x00}, 0x20A, 1},
        {"mov a,sp; add a,#4; mov sp,a", {0xE5, 0x81, 0x24, 0x04, 0xF5, 0x81, 0x00}, 0x206, 4},
        {"add a,#0xFD releases 3", {0xC0, 0xE0, 0xC0, 0xE0, 0xC0, 0xE0, 0xE5, 0x81, 0x24, 0xFD, 0xF5, 0x81, 0x00},
         0x20C, 0},
        // JZ over a push: the two ways into 0x205 disagree.
        {"branches that disagree", {0x60, 0x02, 0xC0, 0xE0, 0x00, 0x00}, 0x205, std::nullopt},
        {"branches that agree", {0x60, 0x04, 0xC0, 0xE0, 0xD0, 0xE0, 0x00}, 0x206, 0},
        {"SP from A", {0xF5, 0x81, 0x00}, 0x202, std::nullopt},
        {"SP from a constant", {0x75, 0x81, 0x50, 0x00}, 0x203, std::nullopt},
        {"not an instruction's start", {0xC0, 0x07, 0x00}, 0x201, std::nullopt},
    };
    for (const Case &c : cases) {
        Code code;
        for (size_t i = 0; i < c.code.size(); ++i) code.bytes[0x200 + i] = c.code[i];
        EXPECT_EQ(stackDepthAt(f, code.reader(), c.at), c.depth) << c.shape;
    }
}

// Four nested calls of a reentrant function whose stack locals look like a return address
// into it: the chain is read where the code puts each return address, and shows exactly
// the five frames there are.
TEST(CallStack, AReentrantChainShowsOnlyTheFramesItHas) {
    const DebugInfo info = readCdb("M:t\n"
                                   "F:G$main$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
                                   "F:G$f$0_0$0({2}DF,SV:S),C,0,0,0,1,0\n"
                                   "L:G$main$0$0:100\nL:C$t.c$3$1_0$1:100\nL:XG$main$0$0:1FF\n"
                                   "L:G$f$0$0:200\nL:C$t.c$9$1_0$3:200\nL:XG$f$0$0:211\n");
    Code code;
    code.put(0x105, {0x12, 0x02, 0x00});                         // main: lcall f
    code.put(0x200, {0xC0, 0x30, 0x85, 0x81, 0x30, 0x05, 0x81, 0x05, 0x81}); // push _bp; mov _bp,sp; two locals
    code.put(0x209, {0x12, 0x02, 0x00});                         // lcall f: returns to 0x20C
    code.put(0x20C, {0x85, 0x30, 0x81, 0xD0, 0x30, 0x22});       // mov sp,_bp; pop _bp; ret
    std::vector<uint8_t> idata(0x100);
    uint8_t sp = 0x3F, bp = 0;
    auto call = [&](uint32_t ret) {
        idata[++sp] = static_cast<uint8_t>(ret), idata[++sp] = static_cast<uint8_t>(ret >> 8);
        idata[++sp] = bp, bp = sp;
        idata[++sp] = 0x0C, idata[++sp] = 0x02; // locals that read as 0x020C, just after the call
    };
    call(0x108);
    for (int level = 0; level < 3; ++level) call(0x20C);
    const std::vector<Frame> frames = unwindStack(info, 0x209, sp, idata, code.reader());
    ASSERT_EQ(frames.size(), 5u);
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(frames[i].pc, 0x20Cu) << i;
        EXPECT_FALSE(frames[i].guessed) << i;
    }
    EXPECT_EQ(frames[4].pc, 0x108u);
    EXPECT_EQ(frames[4].function->name, "main");
    EXPECT_EQ(frames[4].stackAfterReturn, 0x3F);
}

TEST(EntryCode, ABreakpointOnAFunctionStopsAfterItsParameterStores) {
    const struct {
        const char *what;
        const char *lines; // line records of f (at 0x200 unless said)
        std::vector<uint8_t> code;
        uint32_t body;
    } cases[] = {
        {"a pointer into r5..r7 (fill)", "L:C$t.c$30$1_0$6:200\nL:C$t.c$32$1_0$6:200\n",
         {0xAD, 0x82, 0xAE, 0x83, 0xAF, 0xF0, 0xE5, 0x30}, 0x206},
        {"through A (factorial_depth)", "L:C$t.c$19$0_0$3:200\nL:C$t.c$22$1_0$3:200\n",
         {0xE5, 0x82, 0xFF, 0x24, 0xFE}, 0x203},
        {"A loaded for the body, not a store", "L:C$t.c$19$0_0$3:200\nL:C$t.c$22$1_0$3:200\n",
         {0xE5, 0x82, 0x24, 0x03, 0xFF}, 0x200},
        {"a reentrant frame", "L:C$t.c$7$1_0$12:200\nL:C$t.c$7$1_0$12:20B\n",
         {0xC0, 0x10, 0x85, 0x81, 0x10, 0xAE, 0x82, 0xAF, 0x83, 0xE5, 0x10}, 0x209},
        {"into memory", "L:C$t.c$5$1_0$6:200\nL:C$t.c$6$1_0$6:200\n", {0x85, 0x82, 0x30, 0x85, 0x83, 0x31, 0x00}, 0x206},
        {"the header line alone at the entry", "L:C$t.c$37$1_0$8:200\nL:C$t.c$39$2_0$8:206\n",
         {0xAD, 0x82, 0xAE, 0x83, 0xAF, 0xF0, 0xE4}, 0x206},
        {"no parameters", "L:C$t.c$5$1_0$6:200\nL:C$t.c$6$1_0$6:200\n", {0xE4, 0xF5, 0x30}, 0x200},
        {"the stores never run past the next line", "L:C$t.c$5$1_0$6:200\nL:C$t.c$5$1_0$6:202\n",
         {0xAF, 0x82, 0xAE, 0x83}, 0x202},
    };
    for (const auto &c : cases) {
        const DebugInfo info = readCdb(std::string("M:t\nF:G$f$0_0$0({2}DF,SV:S),C,0,0,0,0,0\nL:G$f$0$0:200\n") +
                                       c.lines + "L:XG$f$0$0:21F\n");
        Code code;
        uint32_t at = 0x200;
        for (uint8_t b : c.code) code.bytes[at++] = b;
        ASSERT_NE(info.function("f"), nullptr);
        EXPECT_EQ(bodyStart(info, *info.function("f"), code.reader()), c.body) << c.what;
    }
}

TEST(ReturnValue, FromSdccsReturnRegistersByTheFunctionsType) {
    const struct {
        const char *type;
        std::vector<uint8_t> bytes; // DPL, DPH, B, A as they are
        std::vector<uint8_t> value;
        bool carry;
    } cases[] = {
        {"SC:U", {0x78, 1, 2, 3}, {0x78}, false},
        {"SI:S", {0x34, 0x12, 2, 3}, {0x34, 0x12}, false},
        {"SL:U", {1, 2, 3, 4}, {1, 2, 3, 4}, false},
        {"SF:S", {0, 0, 0x20, 0x40}, {0, 0, 0x20, 0x40}, false},
        {"DG,SC:S", {0x10, 0x00, 0x40, 9}, {0x10, 0x00, 0x40}, false},
        {"SB0$1:U", {0, 0, 0, 0}, {1}, true},
    };
    for (const auto &c : cases) {
        const DebugInfo info =
            readCdb(std::string("M:t\nF:G$f$0_0$0({2}DF,") + c.type + "),C,0,0,0,0,0\nL:G$f$0$0:200\n");
        Target target;
        target.sfr[0x82] = c.bytes[0], target.sfr[0x83] = c.bytes[1], target.sfr[0xF0] = c.bytes[2],
        target.sfr[0xE0] = c.bytes[3];
        target.sfr[0xD0] = c.carry ? 0x80 : 0x00;
        Value v;
        std::string error;
        ASSERT_TRUE(returnedValue(info, *info.function("f"), target, v, error)) << c.type << ": " << error;
        EXPECT_EQ(v.bytes, c.value) << c.type;
    }
    const DebugInfo info = readCdb("M:t\nF:G$f$0_0$0({2}DF,SV:S),C,0,0,0,0,0\nL:G$f$0$0:200\n");
    Target target;
    Value v;
    std::string error;
    EXPECT_FALSE(returnedValue(info, *info.function("f"), target, v, error));
    EXPECT_EQ(error, ""); // void: nothing to show, nothing wrong
}

} // namespace
} // namespace t51::program::debug
