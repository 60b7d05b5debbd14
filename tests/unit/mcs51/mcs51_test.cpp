// The 8051's facts the hosts share: the opcode table, how instructions change the flow,
// address text, numbers and baud rates.
#include <gtest/gtest.h>

#include <vector>

#include "program/mcs51/baud.h"
#include "program/mcs51/flow.h"
#include "program/mcs51/location.h"
#include "program/mcs51/number.h"
#include "program/mcs51/opcodes.h"
#include "program/mcs51/sfr.h"

namespace t51::program::mcs51 {
namespace {

// Lengths follow from the operand forms; SDCC's assembler checks them byte for byte in the
// disassembler's tests.
TEST(OpcodeTable, EveryOpcodeHasAFormWhoseLengthMatchesItsOperands)
{
    for (unsigned op = 0; op < 256; ++op) {
        const OpcodeInfo &info = kOpcodes[op];
        ASSERT_NE(mnemonicName(info.mnemonic), nullptr) << op;
        unsigned bytes = 1;
        for (Operand o : info.operands)
            bytes += operandBytes(o);
        EXPECT_EQ(info.length, bytes) << std::hex << op;
        EXPECT_TRUE(info.cycles == 1 || info.cycles == 2 || info.cycles == 4) << std::hex << op;
    }
    unsigned fourCycles = 0;
    for (const OpcodeInfo &info : kOpcodes)
        fourCycles += info.cycles == 4;
    EXPECT_EQ(fourCycles, 2u); // MUL and DIV
}

// A bit address names a bit of RAM bytes 0x20-0x2F below 0x80, and of an SFR at an address
// ending in 0 or 8 from there on: the expression engine reads sbits through this, the
// disassembler names them.
TEST(Sfr, BitAddressesLandInTheirByte) {
    const struct {
        uint8_t bit;
        bool inSfr;
        uint32_t byte;
        unsigned index;
    } cases[] = {
        {0x00, false, 0x20, 0}, {0x0A, false, 0x21, 2},      {0x7F, false, 0x2F, 7},
        {0x80, true, sfr::kP0, 0}, {0xD7, true, sfr::kPsw, sfr::kPswCarryBit}, {0xE5, true, sfr::kAcc, 5},
        {0xFF, true, 0xF8, 7},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(sfr::isSfrBit(c.bit), c.inSfr) << std::hex << int{c.bit};
        EXPECT_EQ(sfr::byteOfBit(c.bit), c.byte) << std::hex << int{c.bit};
        EXPECT_EQ(sfr::bitInByte(c.bit), c.index) << std::hex << int{c.bit};
    }
    // The same 0x80 splits direct addresses (RAM, SFRs) and indirect ones (RAM, idata).
    EXPECT_FALSE(sfr::isSfr(0x7F));
    EXPECT_TRUE(sfr::isSfr(0x80));
    EXPECT_FALSE(sfr::isUpperRam(0x7F));
    EXPECT_TRUE(sfr::isUpperRam(0x80));
}

TEST(Flow, CallsReturnsJumpsAndBranchesWithTheirTargets) {
    const struct {
        uint16_t pc;
        std::vector<uint8_t> bytes;
        Flow flow;
        uint8_t length;
        std::optional<uint16_t> target;
    } cases[] = {
        {0x0100, {0x12, 0x12, 0x34}, Flow::Call, 3, 0x1234},   // LCALL
        {0x0100, {0x51, 0x23}, Flow::Call, 2, 0x0223},         // ACALL, page 0
        {0x07FE, {0x11, 0x05}, Flow::Call, 2, 0x0805},         // ACALL: the page after the call
        {0x0100, {0x22}, Flow::Return, 1, std::nullopt},       // RET
        {0x0100, {0x32}, Flow::Return, 1, std::nullopt},       // RETI
        {0x0100, {0x80, 0xFE}, Flow::Jump, 2, 0x0100},         // SJMP $
        {0x0100, {0x02, 0x00, 0x30}, Flow::Jump, 3, 0x0030},   // LJMP
        {0x0100, {0x73}, Flow::Jump, 1, std::nullopt},         // JMP @A+DPTR
        {0x0100, {0xB4, 0x05, 0xFD}, Flow::Branch, 3, 0x0100}, // CJNE A,#5,$
        {0x0100, {0xD8, 0xFE}, Flow::Branch, 2, 0x0100},       // DJNZ R0,$
        {0x0100, {0x10, 0x20, 0x03}, Flow::Branch, 3, 0x0106}, // JBC
        {0x0100, {0x90, 0x12, 0x34}, Flow::None, 3, std::nullopt}, // MOV DPTR,#data16: no code address
        {0x0100, {0x00}, Flow::None, 1, std::nullopt},
    };
    for (const auto &c : cases) {
        const FlowStep step = flowAt(c.pc, c.bytes);
        EXPECT_EQ(step.flow, c.flow) << std::hex << unsigned(c.bytes[0]);
        EXPECT_EQ(step.length, c.length) << std::hex << unsigned(c.bytes[0]);
        EXPECT_EQ(step.target, c.target) << std::hex << unsigned(c.bytes[0]);
    }
}

TEST(Location, ParsesSpacesLabelsAndLimits) {
    const SymbolTable labels = {{"_count", 0x30}, {"_big", 0x1234}};
    const struct {
        const char *text;
        Space space;
        uint32_t offset;
        const char *error; // empty: parses
    } cases[] = {
        {"C:0x0100", Space::Code, 0x100, ""},
        {"x:0xFFFF", Space::External, 0xFFFF, ""},
        {"D:0x81", Space::Direct, 0x81, ""},
        {"I:255", Space::Indirect, 255, ""},
        {"0x30", Space::Direct, 0x30, ""}, // the default space
        {"I:_count", Space::Indirect, 0x30, ""},
        {"D:0x100", Space::Code, 0, "lies outside its space (0 to 0xFF)"},
        {"D:_big", Space::Code, 0, "lies outside its space"},
        {"X:0x10000", Space::Code, 0, "lies outside its space (0 to 0xFFFF)"},
        {"Q:0x10", Space::Code, 0, "unknown memory class 'Q:'"},
        {"CODE:0x10", Space::Code, 0, "a class is one letter"},
        {"C:", Space::Code, 0, "missing address"},
        {"C:0x", Space::Code, 0, "numbers are decimal, or hex with 0x"},
        {"C:12z", Space::Code, 0, "numbers are decimal, or hex with 0x"},
        {"_nothing", Space::Code, 0, "unknown label '_nothing'"},
    };
    for (const auto &c : cases) {
        Location at;
        std::string error;
        const bool ok = parseLocation(c.text, Space::Direct, &labels, at, error);
        EXPECT_EQ(ok, *c.error == 0) << c.text << ": " << error;
        if (ok) {
            EXPECT_EQ(at.space, c.space) << c.text;
            EXPECT_EQ(at.offset, c.offset) << c.text;
            Location again;
            ASSERT_TRUE(parseLocation(formatLocation(at), Space::Code, nullptr, again, error)) << c.text;
            EXPECT_EQ(again.space, at.space);
            EXPECT_EQ(again.offset, at.offset);
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
        }
    }
    Location at;
    std::string error;
    EXPECT_FALSE(parseLocation("main", Space::Code, nullptr, at, error));
    EXPECT_NE(error.find("no map file loaded"), std::string::npos) << error;
    EXPECT_EQ(formatLocation({Space::Code, 0x12}), "C:0x0012");
    EXPECT_EQ(formatLocation({Space::Direct, 0x81}), "D:0x81");
}

TEST(Numbers, DecimalOrHexWithinThirtyTwoBits) {
    const struct {
        const char *text;
        bool ok;
        uint32_t value;
    } cases[] = {{"0", true, 0},          {"4294967295", true, 0xFFFFFFFF}, {"0xffffFFFF", true, 0xFFFFFFFF},
                 {"0x1F", true, 0x1F},    {"4294967296", false, 0},         {"0x100000000", false, 0},
                 {"", false, 0},          {"0x", false, 0},                 {"12 ", false, 0},
                 {"-1", false, 0},        {"1f", false, 0},                 {"0x1g", false, 0}};
    for (const auto &c : cases) {
        uint32_t value = 7;
        EXPECT_EQ(parseNumber(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// Counts take the same text up to 64 bits; one past the top must not wrap to a small count.
TEST(Numbers, SixtyFourBitCountsDoNotWrap) {
    const struct {
        const char *text;
        bool ok;
        uint64_t value;
    } cases[] = {{"010", true, 10},
                 {"4294967296", true, 0x100000000},
                 {"18446744073709551615", true, UINT64_MAX},
                 {"0xFFFFFFFFFFFFFFFF", true, UINT64_MAX},
                 {"18446744073709551616", false, 0},
                 {"0x10000000000000000", false, 0},
                 {" -1", false, 0}};
    for (const auto &c : cases) {
        uint64_t value = 7;
        EXPECT_EQ(parseNumber(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(Numbers, LineNumbersAreDecimalFromOneToTheLargestCLine) {
    const struct {
        const char *text;
        uint32_t line;   // 0: refused
        const char *why; // a part of the error
    } cases[] = {
        {"1", 1, ""},
        {"007", 7, ""},
        {"2147483647", 2147483647, ""},
        {"2147483648", 0, "line number '2147483648' is out of range (1 to 2147483647)"},
        {"4294967328", 0, "out of range"},           // would be line 32 if cut to 32 bits
        {"18446744073709551616", 0, "out of range"}, // 2^64
        {"999999999999999999999999999999999999999999999", 0, "'9999999999999999999999999999999999999999...'"},
        {"0", 0, "line number '0' is out of range"},
        {"", 0, "bad line number ''"},
        {"-1", 0, "bad line number '-1' (decimal digits, 1 to 2147483647)"},
        {"+1", 0, "bad line number"},
        {" 1", 0, "bad line number"},
        {"1 ", 0, "bad line number"},
        {"0x10", 0, "bad line number"},
        {"12a", 0, "bad line number"},
    };
    for (const auto &c : cases) {
        uint32_t line = 99;
        std::string error;
        EXPECT_EQ(parseLineNumber(c.text, line, error), c.line != 0) << c.text;
        if (c.line != 0) {
            EXPECT_EQ(line, c.line) << c.text;
        } else {
            EXPECT_EQ(line, 99u) << c.text;
            EXPECT_NE(error.find(c.why), std::string::npos) << c.text << ": " << error;
        }
    }
}

TEST(BaudRate, OneRangeForEveryTool) {
    uint32_t baud = 0;
    EXPECT_TRUE(parseBaudRate("50", baud));
    EXPECT_TRUE(parseBaudRate("12000000", baud));
    EXPECT_EQ(baud, 12000000u);
    for (const char *bad : {"49", "12000001", "0", "4294967295", "fast"})
        EXPECT_FALSE(parseBaudRate(bad, baud)) << bad;
    EXPECT_EQ(baudRateRange(), "50 to 12000000");
}

} // namespace
} // namespace t51::program::mcs51
