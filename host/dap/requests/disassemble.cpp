// disassemble: code from the target as instructions, with labels and C lines.
#include <algorithm>
#include <cstdio>

#include "dap/adapter.h"
#include "program/disasm/disassembler.h"
#include "program/mcs51/sfr.h"

namespace t51::dap {
namespace {

constexpr int64_t kMaxInstructions = 4096;
constexpr uint32_t kLongestInstruction = 3;
// Far past code memory either way; clamped to it, the sums below cannot overflow.
constexpr int64_t kFarOffset = int64_t{1} << 40;

std::string hex4(uint32_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value & 0xFFFF));
    return text;
}

} // namespace

// Instructions have no marked start on the 8051, so the ones before the reference are
// found by decoding from far enough back that the decoding falls into step with it.
void Adapter::onDisassemble(const Request &request) {
    const std::string text = requireString(request.arguments, "memoryReference");
    const int64_t byteOffset = std::clamp(optionalInteger(request.arguments, "offset", 0), -kFarOffset, kFarOffset);
    const int64_t instructionOffset = optionalInteger(request.arguments, "instructionOffset", 0);
    const int64_t count = requireInteger(request.arguments, "instructionCount");
    const bool symbols = optionalBool(request.arguments, "resolveSymbols", true);
    MemoryReference reference;
    if (!parseMemoryReference(text, reference) || reference.memoryClass != T51_CLASS_CODE)
        throw session::argumentError("'" + text + "' is not a code address");
    if (count < 0 || count > kMaxInstructions || instructionOffset < -kMaxInstructions ||
        instructionOffset > kMaxInstructions)
        throw session::argumentError("instructionCount and instructionOffset must lie within " +
                                     std::to_string(kMaxInstructions));
    const int64_t anchor = static_cast<int64_t>(reference.offset) + byteOffset;

    // Read a window of code around the anchor, as far as code memory goes.
    const int64_t before = instructionOffset < 0 ? -instructionOffset * kLongestInstruction : 0;
    const int64_t after = (std::max<int64_t>(count + instructionOffset, 0) + 1) * kLongestInstruction;
    const int64_t from = std::clamp<int64_t>(anchor - before, 0, 0x10000);
    const int64_t to = std::clamp<int64_t>(anchor + after, 0, 0x10000);
    std::vector<uint8_t> code(static_cast<size_t>(std::max<int64_t>(to - from, 0)));
    std::string error;
    if (!code.empty() &&
        !session_->readMemory(T51_CLASS_CODE, static_cast<uint32_t>(from), code.data(), static_cast<uint32_t>(code.size()), error))
        throw session::targetError(error);

    std::map<uint32_t, std::string> labels;
    for (const auto &[name, address] : session_->codeLabels()) labels.emplace(address & 0xFFFF, name);
    program::disasm::Style style;
    style.sfrName = &program::mcs51::sfr::classicName;
    if (symbols) style.labels = &labels;

    // Decode from each start in the window's first bytes; keep the first that steps onto
    // the anchor (a C line's start is a sure step when the line table has one).
    std::vector<program::disasm::Instruction> decoded;
    for (int64_t start = from; start <= std::min<int64_t>(from + kLongestInstruction, anchor); ++start) {
        std::vector<program::disasm::Instruction> run;
        bool hits = anchor < from || anchor >= to;
        for (int64_t at = start; at < to;) {
            const size_t index = static_cast<size_t>(at - from);
            run.push_back(program::disasm::disassemble(static_cast<uint16_t>(at),
                                                       std::span<const uint8_t>(code).subspan(index), style));
            if (at == anchor) hits = true;
            at += run.back().length;
        }
        if (hits || start == std::min<int64_t>(from + kLongestInstruction, anchor)) {
            decoded = std::move(run);
            break;
        }
    }
    // Where the anchor is in the decoded run (or where it would be).
    int64_t anchorIndex = 0;
    while (anchorIndex < static_cast<int64_t>(decoded.size()) && decoded[anchorIndex].address < anchor) ++anchorIndex;

    Json instructions = Json::array();
    std::string lastFile;
    uint32_t lastLine = 0;
    for (int64_t i = 0; i < count; ++i) {
        const int64_t index = anchorIndex + instructionOffset + i;
        if (index < 0 || index >= static_cast<int64_t>(decoded.size())) {
            // Outside code memory: placeholders keep the count the client asked for.
            const int64_t address = index < 0 ? anchor + index : anchor + index * kLongestInstruction;
            instructions.push_back({{"address", hex4(static_cast<uint32_t>(std::clamp<int64_t>(address, 0, 0xFFFF)))},
                                    {"instruction", "??"},
                                    {"presentationHint", "invalid"}});
            continue;
        }
        const program::disasm::Instruction &ins = decoded[static_cast<size_t>(index)];
        Json entry = {{"address", hex4(ins.address)},
                      {"instructionBytes", program::disasm::hexBytes(ins)},
                      {"instruction", ins.text}};
        if (const auto label = labels.find(ins.address); symbols && label != labels.end()) entry["symbol"] = label->second;
        std::string file;
        uint32_t line = 0;
        if (linePlace(ins.address, file, line)) {
            if (file != lastFile || line != lastLine) {
                entry["location"] = sourceOf(file);
                entry["line"] = line;
            }
            lastFile = file;
            lastLine = line;
        }
        instructions.push_back(std::move(entry));
    }
    respond(request, {{"instructions", instructions}});
}

} // namespace t51::dap
