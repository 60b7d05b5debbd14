// C expressions from an untrusted editor (a watch, a hover, a set var): parsing,
// evaluation, types-only evaluation and assignment over a small program must neither crash
// nor hang, whatever the text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "program/debug_info/expression.h"

namespace {

using namespace t51::program::debug;

const char kProgram[] = "M:f\n"
                        "F:G$main$0_0$0({2}DF,SV:S),C,0,0,0,0,0\n"
                        "T:Ff$pair[({0}S:S$a$0_0$0({1}SC:S),Z,0,0)({1}S:S$b$0_0$0({2}SB3$4:S),Z,0,0)"
                        "({3}S:S$next$0_0$0({3}DG,STpair:S),Z,0,0)]\n"
                        "S:G$p$0_0$0({3}DG,STpair:S),E,0,0\n"
                        "S:G$x$0_0$0({2}DX,SL:U),E,0,0\n"
                        "S:G$u$0_0$0({4}SL:U),E,0,0\n"
                        "S:G$f$0_0$0({4}SF:S),E,0,0\n"
                        "S:G$a$0_0$0({8000}DA4000d,SI:S),F,0,0\n"
                        "S:G$s$0_0$0({6}STpair:S),F,0,0\n"
                        "S:G$b$0_0$0({1}SB0$1:U),H,0,0\n"
                        "S:Lf.main$r$1_0$1({2}SI:U),R,0,0,[r6,r7]\n"
                        "S:Lf.main$k$1_0$1({2}SI:S),B,1,-3\n"
                        "L:G$p$0_0$0:30\nL:G$x$0_0$0:33\nL:G$u$0_0$0:35\nL:G$f$0_0$0:39\n"
                        "L:G$a$0_0$0:100\nL:G$s$0_0$0:20\nL:G$b$0_0$0:3\n"
                        "L:G$main$0$0:100\nL:C$f.c$3$1_0$1:100\nL:XG$main$0$0:10F\n";

class MemoryTarget : public TargetAccess {
public:
    std::array<uint8_t, 0x10000> memory{};
    bool read(Space, uint32_t address, uint8_t *bytes, uint32_t count, std::string &error) override {
        if (count > 0x10000) return error = "too many", false;
        for (uint32_t i = 0; i < count; ++i) bytes[i] = memory[(address + i) & 0xFFFF];
        return true;
    }
    bool write(Space, uint32_t address, const uint8_t *bytes, uint32_t count, std::string &) override {
        for (uint32_t i = 0; i < count && i < 0x10000; ++i) memory[(address + i) & 0xFFFF] = bytes[i];
        return true;
    }
    bool readRegister(const std::string &, uint8_t &value, std::string &) override {
        value = 0x5A;
        return true;
    }
    bool writeRegister(const std::string &, uint8_t, std::string &) override { return true; }
    bool framePointer(uint8_t &value, std::string &) override {
        value = 0x40;
        return true;
    }
    bool registerKnown(const std::string &name) const override { return name != "r7"; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const DebugInfo info = readCdb(kProgram);
    MemoryTarget target;
    for (size_t i = 0; i < target.memory.size(); ++i) target.memory[i] = static_cast<uint8_t>(i * 37);
    const std::string text(reinterpret_cast<const char *>(data), size);
    Evaluator evaluator(info, target, 0x100);
    Value value;
    Type type;
    std::string error, left;
    if (evaluator.evaluate(text, value, error)) {
        (void)evaluator.format(value, Format::Natural);
        (void)evaluator.format(value, Format::Hex);
        Value part;
        (void)evaluator.element(value, 3, part, error);
        (void)evaluator.member(value, "a", part, error);
    }
    (void)evaluator.typeOf(text, type, error);
    (void)evaluator.assign(text, value, error, &left);
    (void)evaluator.assign("u = " + text, value, error);
    return 0;
}
