// SDCC debug information from an untrusted file: the reader, the index and the questions a
// debugger asks of it, and printing every symbol over a memory of zeros, must neither
// crash nor hang.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "program/debug_info/call_stack.h"
#include "program/debug_info/expression.h"

namespace {

using namespace t51::program::debug;

class ZeroTarget : public TargetAccess {
public:
    bool read(Space, uint32_t, uint8_t *bytes, uint32_t count, std::string &) override {
        for (uint32_t i = 0; i < count; ++i) bytes[i] = 0xA5;
        return true;
    }
    bool write(Space, uint32_t, const uint8_t *, uint32_t, std::string &) override { return true; }
    bool readRegister(const std::string &, uint8_t &value, std::string &) override {
        value = 0x5A;
        return true;
    }
    bool writeRegister(const std::string &, uint8_t, std::string &) override { return true; }
    bool framePointer(uint8_t &value, std::string &) override {
        value = 0x40;
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const DebugInfo info = readCdb(std::string(reinterpret_cast<const char *>(data), size));
    for (const LineRecord &r : info.lines) {
        (void)info.placeAt(r.address);
        (void)info.addressesOf(r.file, r.line);
        (void)info.addressesOf(r.file, r.line + 1);
    }
    ZeroTarget target;
    const std::map<std::string, uint32_t> labels = {{"_start", 0}};
    for (const Function &f : info.functions) {
        if (!f.entry) continue;
        (void)codeAddressName(&info, labels, *f.entry + 1);
        Evaluator evaluator(info, target, *f.entry);
        for (const Symbol *s : info.localsOf(f)) {
            Value value;
            std::string error;
            if (evaluator.evaluate(s->name, value, error)) (void)evaluator.format(value, Format::Natural);
            if (evaluator.evaluate("*" + s->name, value, error)) (void)evaluator.format(value, Format::Hex);
        }
    }
    Evaluator evaluator(info, target, 0);
    for (const Symbol &s : info.symbols) {
        Value value;
        std::string error;
        if (evaluator.evaluate(s.name, value, error)) (void)evaluator.format(value, Format::Natural);
        (void)evaluator.evaluate("&" + s.name + "[1]", value, error);
        (void)evaluator.assign(s.name + " = 1", value, error);
    }
    std::vector<uint8_t> idata(256, 0x01);
    (void)unwindStack(info, 0x0101, 0xFF, idata, [](uint32_t, uint8_t *b, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) b[i] = 0x12;
        return true;
    });
    return 0;
}
