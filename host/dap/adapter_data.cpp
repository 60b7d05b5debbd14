// stackTrace, scopes, variables, setVariable, evaluate, readMemory, writeMemory.
#include <algorithm>
#include <cstdio>

#include "dap/adapter.h"
#include "session/source_session.h"
#include "session/text.h"

namespace t51::dap {
namespace {

// A readMemory asks for at most this much at once.
constexpr int64_t kMaxReadCount = 0x10000;

std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}

} // namespace

// "fill+0x12 (0x0345)": the C function there, else the nearest code label below.
std::string Adapter::describeCode(uint32_t address) const {
    const std::string at = hex(address, 4);
    if (!session_) return at;
    const std::string name =
        program::debug::codeAddressName(source_ ? &source_->info() : nullptr, session_->codeLabels(), address);
    return name.empty() ? at : name + " (" + at + ")";
}

void Adapter::onVariables(const Request &request) {
    const int64_t reference = requireInteger(request.arguments, "variablesReference");
    Json variables = Json::array();
    if (reference == refs::kRegisters) {
        for (const host::RegisterValue &r : session_->registers())
            variables.push_back({{"name", r.name}, {"value", r.text}, {"variablesReference", 0}});
    } else if (reference >= refs::kFirstPanel && reference < refs::kFirstLocals) {
        Panel panel;
        if (!session_->readPanel(static_cast<size_t>(reference - refs::kFirstPanel), panel)) {
            fail(request, "no such variables reference");
            return;
        }
        for (const PanelCell &cell : panel.cells) {
            std::string name = cell.label;
            while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
            variables.push_back({{"name", name},
                                 {"value", cell.value},
                                 {"variablesReference", 0},
                                 {"presentationHint", {{"attributes", Json::array({"readOnly"})}}}});
        }
    } else {
        std::string error;
        variables = sourceVariables(reference, error);
        if (!error.empty()) {
            fail(request, error);
            return;
        }
    }
    respond(request, {{"variables", variables}});
}

void Adapter::onSetVariable(const Request &request) {
    const int64_t reference = requireInteger(request.arguments, "variablesReference");
    const std::string name = requireString(request.arguments, "name");
    const std::string value = requireString(request.arguments, "value");
    std::string error;
    if (reference != refs::kRegisters) {
        Json body;
        if (!setSourceVariable(reference, name, value, body, error)) {
            fail(request, error);
            return;
        }
        respond(request, body);
        return;
    }
    if (!session_->setRegister(name, value, error)) {
        fail(request, error);
        return;
    }
    for (const host::RegisterValue &r : session_->registers())
        if (session::lowerCase(r.name) == session::lowerCase(name)) {
            respond(request, {{"value", r.text}, {"variablesReference", 0}});
            return;
        }
    respond(request, {{"value", value}, {"variablesReference", 0}});
}

// A C expression over the program's debug information; else a register by name, or a
// byte of memory at a location as dbg51 reads one ("X:0x0100", "D:0x81", a map label).
void Adapter::onEvaluate(const Request &request) {
    const std::string expression = requireString(request.arguments, "expression");
    const std::string wanted = session::lowerCase(expression);
    // C first, as print reads it; then what works without debug information.
    std::string sourceError;
    if (hasSymbols()) {
        Json body;
        if (evaluateSource(expression, framePc(request.arguments), body, sourceError)) {
            respond(request, body);
            return;
        }
    }
    for (const host::RegisterValue &r : session_->registers())
        if (session::lowerCase(r.name) == wanted) {
            respond(request, {{"result", r.text}, {"variablesReference", 0}});
            return;
        }
    host::MemoryLocation location;
    std::string error;
    if (!host::parseLocation(expression, T51_CLASS_DIRECT_DATA, &session_->labels(), location, error)) {
        fail(request, sourceError.empty() ? error : sourceError);
        return;
    }
    uint8_t byte = 0;
    if (!session_->readMemory(location.memoryClass, location.offset, &byte, 1, error)) {
        fail(request, error);
        return;
    }
    respond(request, {{"result", hex(byte, 2)},
                      {"variablesReference", 0},
                      {"memoryReference", formatMemoryReference(location.memoryClass, location.offset)}});
}

void Adapter::onReadMemory(const Request &request) {
    const std::string text = requireString(request.arguments, "memoryReference");
    const int64_t offset = optionalInteger(request.arguments, "offset", 0);
    const int64_t count = requireInteger(request.arguments, "count");
    MemoryReference reference;
    if (!parseMemoryReference(text, reference)) {
        fail(request, "'" + text + "' is not a memory reference (C:, X:, D: or I: and an address)");
        return;
    }
    if (count < 0 || count > kMaxReadCount) {
        fail(request, "count must be 0 to " + std::to_string(kMaxReadCount));
        return;
    }
    const int64_t space = host::spaceSize(reference.memoryClass);
    const int64_t first = static_cast<int64_t>(reference.offset) + offset;
    // Bytes outside the class's space are unreadable; what lies inside is read.
    const int64_t from = std::clamp<int64_t>(first, 0, space);
    const int64_t to = std::clamp<int64_t>(first + count, 0, space);
    if (from >= to) {
        respond(request, {{"address", hex(static_cast<uint32_t>(std::clamp<int64_t>(first, 0, 0xFFFFFF)), 4)},
                          {"unreadableBytes", count}});
        return;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(to - from));
    std::string error;
    if (!session_->readMemory(reference.memoryClass, static_cast<uint32_t>(from), bytes.data(),
                              static_cast<uint32_t>(bytes.size()), error)) {
        fail(request, error);
        return;
    }
    Json body = {{"address", hex(static_cast<uint32_t>(from), 4)}, {"data", toBase64(bytes.data(), bytes.size())}};
    if (count - static_cast<int64_t>(bytes.size()) > 0) body["unreadableBytes"] = count - static_cast<int64_t>(bytes.size());
    respond(request, body);
}

void Adapter::onWriteMemory(const Request &request) {
    const std::string text = requireString(request.arguments, "memoryReference");
    const int64_t offset = optionalInteger(request.arguments, "offset", 0);
    const std::string data = requireString(request.arguments, "data");
    MemoryReference reference;
    if (!parseMemoryReference(text, reference)) {
        fail(request, "'" + text + "' is not a memory reference (C:, X:, D: or I: and an address)");
        return;
    }
    std::vector<uint8_t> bytes;
    if (!fromBase64(data, bytes)) {
        fail(request, "data is not base64");
        return;
    }
    const int64_t first = static_cast<int64_t>(reference.offset) + offset;
    if (first < 0 || first + static_cast<int64_t>(bytes.size()) > host::spaceSize(reference.memoryClass)) {
        fail(request, "the bytes run past the end of their space");
        return;
    }
    std::string error;
    if (!bytes.empty() && !session_->writeMemory(reference.memoryClass, static_cast<uint32_t>(first), bytes.data(),
                                                 static_cast<uint32_t>(bytes.size()), error)) {
        fail(request, error);
        return;
    }
    respond(request, {{"offset", offset}, {"bytesWritten", bytes.size()}});
}

} // namespace t51::dap
