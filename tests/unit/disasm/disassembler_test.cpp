// The disassembler: names and targets, and an independent check of it and the opcode
// table it reads against SDCC's assembler.
#include "program/disasm/disassembler.h"
#include "program/mcs51/sfr.h"
#include "program/intel_hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace t51::program::disasm {
namespace {

std::string disassembleBytes(uint16_t address, std::vector<uint8_t> bytes, const Style &style = {})
{
    return disassemble(address, bytes, style).text;
}

struct TextCase {
    uint16_t address;
    std::vector<uint8_t> bytes;
    const char *numeric; // without names
    const char *named;   // with the classic SFR names and the label table below
};

const TextCase kTexts[] = {
    {0x0000, {0x85, 0x30, 0x81}, "MOV 0x81,0x30", "MOV SP,0x30"},  // source byte first
    {0x0000, {0x75, 0x98, 0x50}, "MOV 0x98,#0x50", "MOV SCON,#0x50"},
    {0x0000, {0x90, 0x12, 0x34}, "MOV DPTR,#0x1234", "MOV DPTR,#0x1234"},
    {0x0100, {0x80, 0xFE}, "SJMP 0x0100", "SJMP loop"},              // jump to itself
    {0x0100, {0x80, 0x7F}, "SJMP 0x0181", "SJMP 0x0181"},
    {0x0100, {0x80, 0x80}, "SJMP 0x0082", "SJMP 0x0082"},
    {0x07FE, {0x21, 0x10}, "AJMP 0x0910", "AJMP 0x0910"},            // page of the next instruction
    {0x0100, {0x12, 0x01, 0x00}, "LCALL 0x0100", "LCALL loop"},
    {0x0100, {0x20, 0xE7, 0x03}, "JB 0xE7,0x0106", "JB ACC.7,0x0106"},
    {0x0100, {0xB0, 0xD7}, "ANL C,/0xD7", "ANL C,/PSW.7"},
    {0x0100, {0xD2, 0x0A}, "SETB 0x0A", "SETB 0x0A"},                // RAM bits stay numbers
    {0x0100, {0xB5, 0xF0, 0xFD}, "CJNE A,0xF0,0x0100", "CJNE A,B,loop"},
    {0x0100, {0xDA, 0xFE}, "DJNZ R2,0x0100", "DJNZ R2,loop"},
    {0x0100, {0xD5, 0x30, 0x00}, "DJNZ 0x30,0x0103", "DJNZ 0x30,0x0103"},
    {0x0100, {0xA7, 0x35}, "MOV @R1,0x35", "MOV @R1,0x35"},
    {0x0100, {0x93}, "MOVC A,@A+DPTR", "MOVC A,@A+DPTR"},
    {0x0100, {0x84}, "DIV AB", "DIV AB"},
    {0x0100, {0xA5}, "DB 0xA5", "DB 0xA5"},
    {0xFFFF, {0x80}, "SJMP 0x0001", "SJMP 0x0001"},                  // missing byte reads 0, address wraps
};

TEST(Disassembler, OperandsNamesAndTargets)
{
    const std::map<uint32_t, std::string> labels = {{0x0100, "loop"}};
    const Style named{t51::program::mcs51::sfr::classicName, &labels};
    for (const TextCase &c : kTexts) {
        EXPECT_EQ(disassembleBytes(c.address, c.bytes), c.numeric);
        EXPECT_EQ(disassembleBytes(c.address, c.bytes, named), c.named);
    }
}

TEST(Disassembler, TargetAndBytes)
{
    const std::vector<uint8_t> bytes = {0x02, 0x12, 0x34};
    Instruction in = disassemble(0x0040, bytes);
    EXPECT_EQ(in.length, 3);
    ASSERT_TRUE(in.target);
    EXPECT_EQ(*in.target, 0x1234);
    EXPECT_EQ(hexBytes(in), "02 12 34");
    EXPECT_EQ(hexBytes(disassemble(0, std::vector<uint8_t>{0xE4})), "E4      ");
    EXPECT_FALSE(disassemble(0, std::vector<uint8_t>{0xE4}).target);
}

// "sjmp .+0x12" in the source means the address of the instruction plus 0x12.
std::string expectedText(const std::string &line, uint16_t address)
{
    std::string text;
    bool blank = false;
    for (char ch : line) {
        if (ch == ' ' || ch == '\t') {
            blank = !text.empty();
            continue;
        }
        if (blank && ch != ',')
            text += ' ';
        blank = false;
        text += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    size_t dot = text.find(".+");
    if (dot == std::string::npos)
        dot = text.find(".-");
    if (dot != std::string::npos) {
        long offset = std::stol(text.substr(dot + 1), nullptr, 16);
        char target[8];
        std::snprintf(target, sizeof target, "0X%04X", static_cast<unsigned>((address + offset) & 0xFFFF));
        text = text.substr(0, dot) + target;
    }
    return text;
}

std::string upper(std::string s)
{
    for (char &ch : s)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

TEST(Disassembler, ReadsBackWhatSdccsAssemblerMadeOfEveryForm)
{
    HexImage image;
    HexError error;
    ASSERT_TRUE(readIntelHexFile(T51_ALL_FORMS_IHX, image, error)) << error.message;
    ASSERT_EQ(image.ranges.size(), 1u);
    const std::vector<uint8_t> &code = image.ranges[0].bytes;
    ASSERT_EQ(image.ranges[0].start, 0u);

    std::ifstream source(T51_ALL_FORMS_ASM);
    ASSERT_TRUE(source);
    std::string line;
    size_t offset = 0;
    std::bitset<256> seen;
    unsigned compared = 0;
    while (std::getline(source, line)) {
        std::string body = line.substr(0, line.find(';'));
        if (body.find_first_not_of(" \t") == std::string::npos || body.find('.') == body.find_first_not_of(" \t"))
            continue; // comments and directives
        ASSERT_LT(offset, code.size()) << "code ends before " << line;
        const uint16_t address = static_cast<uint16_t>(offset);
        Instruction in = disassemble(address, std::span(code).subspan(offset));
        EXPECT_EQ(upper(in.text), expectedText(body, address)) << "at 0x" << std::hex << address;
        seen.set(in.opcode);
        offset += in.length;
        ++compared;
    }
    EXPECT_EQ(offset, code.size());
    EXPECT_EQ(compared, 255u);
    EXPECT_EQ(seen.count(), 255u) << "every opcode but 0xA5 appears once";
    EXPECT_FALSE(seen.test(0xA5));
}

} // namespace
} // namespace t51::program::disasm
