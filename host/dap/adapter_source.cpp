// The program at source level: stack frames with their C lines, Locals and Globals, C
// expressions for watch and hover, line and function breakpoints, loaded sources.
#include <cstdio>

#include "dap/adapter.h"
#include "session/source_session.h"
#include "program/debug_info/call_stack.h"
#include "program/mcs51/number.h"
#include "program/mcs51/sfr.h"

namespace t51::dap {

using program::debug::DebugInfo;
using program::debug::Evaluator;
using program::debug::Format;
using program::debug::Symbol;
using program::debug::TypeKind;
using program::debug::Value;

namespace {

// An array shows at most this many elements when expanded.
constexpr uint32_t kMaxElements = 256;

std::string baseName(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool expandable(const Value &value) {
    if (value.type.empty()) return false;
    const TypeKind kind = value.type.head().kind;
    return kind == TypeKind::Struct || kind == TypeKind::Array;
}

} // namespace

Adapter::Adapter(Channel &channel, const session::ToolPaths &defaults) : channel_(channel), defaults_(defaults) {}

Adapter::~Adapter() {
    if (session_) session_->close();
}

bool Adapter::hasLines() const { return source_ && source_->hasLines(); }
bool Adapter::hasSymbols() const { return source_ && !source_->info().symbols.empty(); }
bool Adapter::linePlace(uint32_t pc, std::string &file, uint32_t &line) const {
    if (!source_) return false;
    const auto place = source_->info().placeAt(pc);
    if (!place) return false;
    file = place->file;
    line = place->line;
    return true;
}
bool Adapter::lineAt(uint32_t pc) const { return hasLines() && source_->info().placeAt(pc).has_value(); }

void Adapter::loadProgram(const std::string &hexPath, const std::vector<std::string> &directories) {
    source_ = std::make_unique<session::SourceSession>();
    for (const std::string &d : directories) source_->addDirectory(d);
    std::vector<std::string> notes;
    source_->load(hexPath, notes);
    for (const std::string &note : notes) output(note + "\n");
}

Json Adapter::sourceOf(const std::string &file) const {
    const std::string path = source_ ? source_->findSource(file) : std::string();
    Json source = {{"name", baseName(file)}};
    if (!path.empty()) source["path"] = path;
    else source["presentationHint"] = "deemphasize";
    return source;
}

// Frame 0 at the program counter, then each caller found on the stack.
std::vector<Adapter::FrameView> Adapter::unwind() {
    const uint32_t pc = session_->pc();
    std::vector<FrameView> frames;
    if (!source_ || source_->info().functions.empty()) return {{pc, nullptr, 0}};
    uint8_t sp = 0;
    std::string error;
    std::vector<uint8_t> idata;
    if (session_->readMemory(T51_CLASS_DIRECT_DATA, program::mcs51::sfr::kSp, &sp, 1, error)) {
        idata.resize(static_cast<size_t>(sp) + 1);
        if (!session_->readMemory(T51_CLASS_INDIRECT_DATA, 0, idata.data(), static_cast<uint32_t>(idata.size()), error))
            idata.clear();
    }
    if (idata.empty()) return {{pc, source_->info().functionAt(pc), 0}};
    const auto code = [this](uint32_t address, uint8_t *bytes, uint32_t count) {
        std::string ignored;
        return session_->readMemory(T51_CLASS_CODE, address, bytes, count, ignored);
    };
    for (const program::debug::Frame &f : program::debug::unwindStack(source_->info(), pc, sp, idata, code))
        frames.push_back({f.pc, f.function, f.stackAfterReturn});
    if (frames.empty()) frames.push_back({pc, source_->info().functionAt(pc), 0});
    return frames;
}

void Adapter::forgetStop() {
    frames_.clear();
    expandables_.clear();
}

uint32_t Adapter::framePc(const Json &arguments) {
    const int64_t id = optionalInteger(arguments, "frameId", 1);
    if (frames_.empty()) frames_ = unwind();
    if (id >= 1 && static_cast<size_t>(id) <= frames_.size()) return frames_[static_cast<size_t>(id - 1)].pc;
    return frames_.front().pc;
}

void Adapter::onStackTrace(const Request &request) {
    frames_ = unwind();
    const int64_t start = std::max<int64_t>(0, optionalInteger(request.arguments, "startFrame", 0));
    const int64_t levels = optionalInteger(request.arguments, "levels", 0);
    Json stackFrames = Json::array();
    for (size_t i = static_cast<size_t>(start); i < frames_.size(); ++i) {
        if (levels > 0 && static_cast<int64_t>(stackFrames.size()) >= levels) break;
        const FrameView &f = frames_[i];
        char ip[8];
        std::snprintf(ip, sizeof ip, "0x%04X", static_cast<unsigned>(f.pc));
        Json frame = {{"id", static_cast<int64_t>(i) + 1},
                      {"name", f.function ? f.function->name : describeCode(f.pc)},
                      {"line", 0},
                      {"column", 0},
                      {"instructionPointerReference", ip}};
        if (source_) {
            if (const auto place = source_->info().placeAt(f.pc)) {
                frame["source"] = sourceOf(place->file);
                frame["line"] = place->line;
                frame["column"] = 1;
            } else {
                frame["presentationHint"] = "subtle";
            }
        }
        stackFrames.push_back(std::move(frame));
    }
    respond(request, {{"stackFrames", stackFrames}, {"totalFrames", frames_.size()}});
}

void Adapter::onScopes(const Request &request) {
    const int64_t frameId = requireInteger(request.arguments, "frameId");
    if (frames_.empty()) frames_ = unwind();
    Json scopes = Json::array();
    const size_t index = frameId >= 1 && static_cast<size_t>(frameId) <= frames_.size() ? frameId - 1 : 0;
    if (source_ && frames_[index].function)
        scopes.push_back({{"name", "Locals"},
                          {"presentationHint", "locals"},
                          {"variablesReference", refs::kFirstLocals + static_cast<int64_t>(index)},
                          {"expensive", false}});
    if (source_ && !source_->info().symbols.empty())
        scopes.push_back({{"name", "Globals"}, {"variablesReference", refs::kGlobals}, {"expensive", false}});
    scopes.push_back({{"name", "Registers"},
                      {"presentationHint", "registers"},
                      {"variablesReference", refs::kRegisters},
                      {"expensive", false}});
    const std::vector<std::string> panels = session_->panelNames();
    for (size_t i = 0; i < panels.size(); ++i)
        scopes.push_back({{"name", panels[i]},
                          {"variablesReference", refs::kFirstPanel + static_cast<int64_t>(i)},
                          {"expensive", true}});
    respond(request, {{"scopes", scopes}});
}

Json Adapter::describeValue(const std::string &name, const std::string &expression, uint32_t pc, const Value &value) {
    host::VariableMemory memory(*session_, session_->labels());
    Evaluator evaluator(source_->info(), memory, pc);
    Json variable = {{"name", name},
                     {"value", evaluator.format(value, Format::Natural)},
                     {"type", program::debug::typeName(value.type)},
                     {"evaluateName", expression},
                     {"variablesReference", 0}};
    if (expandable(value)) {
        expandables_.push_back({expression, pc});
        variable["variablesReference"] = refs::kFirstExpandable + static_cast<int64_t>(expandables_.size()) - 1;
        if (value.type.head().kind == TypeKind::Array) variable["indexedVariables"] = value.type.head().count;
    }
    return variable;
}

Json Adapter::sourceVariables(int64_t reference, std::string &error) {
    Json variables = Json::array();
    if (!source_) {
        error = "no such variables reference";
        return variables;
    }
    const DebugInfo &info = source_->info();
    host::VariableMemory memory(*session_, session_->labels());
    auto add = [&](const Symbol &symbol, uint32_t pc) {
        Evaluator evaluator(info, memory, pc);
        Value value;
        std::string why;
        // By name at the frame's program counter: the frame's own symbol, loaded.
        if (evaluator.evaluate(symbol.name, value, why)) variables.push_back(describeValue(symbol.name, symbol.name, pc, value));
        else variables.push_back({{"name", symbol.name}, {"value", "<" + why + ">"}, {"variablesReference", 0}});
    };
    if (reference >= refs::kFirstLocals && reference < refs::kGlobals) {
        if (frames_.empty()) frames_ = unwind();
        const size_t index = static_cast<size_t>(reference - refs::kFirstLocals);
        if (index >= frames_.size() || frames_[index].function == nullptr) {
            error = "no such variables reference";
            return variables;
        }
        for (const Symbol *symbol : info.localsOf(*frames_[index].function)) add(*symbol, frames_[index].pc);
    } else if (reference == refs::kGlobals) {
        const uint32_t pc = frames_.empty() ? session_->pc() : frames_.front().pc;
        for (const Symbol &symbol : info.symbols)
            if (symbol.scope != program::debug::ScopeKind::Local && !symbol.type.empty() &&
                symbol.type.head().kind != TypeKind::Function && symbol.address)
                add(symbol, pc);
    } else if (reference >= refs::kFirstExpandable &&
               static_cast<size_t>(reference - refs::kFirstExpandable) < expandables_.size()) {
        const Expandable parent = expandables_[static_cast<size_t>(reference - refs::kFirstExpandable)];
        Evaluator evaluator(info, memory, parent.pc);
        Value value;
        if (!evaluator.evaluate(parent.expression, value, error)) return variables;
        std::vector<std::pair<std::string, std::string>> children; // name, expression
        if (value.type.head().kind == TypeKind::Array) {
            const uint32_t count = std::min(value.type.head().count, kMaxElements);
            for (uint32_t i = 0; i < count; ++i)
                children.emplace_back("[" + std::to_string(i) + "]", parent.expression + "[" + std::to_string(i) + "]");
        } else if (const auto *structure = info.structure(value.type.head().structName)) {
            for (const auto &member : structure->members)
                children.emplace_back(member.name, parent.expression + "." + member.name);
        }
        for (const auto &[name, expression] : children) {
            Value child;
            std::string why;
            if (evaluator.evaluate(expression, child, why)) variables.push_back(describeValue(name, expression, parent.pc, child));
            else variables.push_back({{"name", name}, {"value", "<" + why + ">"}, {"variablesReference", 0}});
        }
    } else {
        error = "no such variables reference";
    }
    return variables;
}

bool Adapter::setSourceVariable(int64_t reference, const std::string &name, const std::string &value, Json &body,
                                std::string &error) {
    if (!source_ || reference < refs::kFirstLocals) {
        error = "'" + name + "' is read-only here";
        return false;
    }
    std::string expression = name;
    uint32_t pc = frames_.empty() ? session_->pc() : frames_.front().pc;
    if (reference >= refs::kFirstLocals && reference < refs::kGlobals) {
        const size_t index = static_cast<size_t>(reference - refs::kFirstLocals);
        if (index < frames_.size()) pc = frames_[index].pc;
    } else if (reference >= refs::kFirstExpandable &&
               static_cast<size_t>(reference - refs::kFirstExpandable) < expandables_.size()) {
        const Expandable &parent = expandables_[static_cast<size_t>(reference - refs::kFirstExpandable)];
        expression = parent.expression + (name.rfind('[', 0) == 0 ? name : "." + name);
        pc = parent.pc;
    } else if (reference != refs::kGlobals) {
        error = "no such variables reference";
        return false;
    }
    host::VariableMemory memory(*session_, session_->labels());
    Evaluator evaluator(source_->info(), memory, pc);
    Value written;
    if (!evaluator.assign(expression + " = " + value, written, error)) return false;
    body = {{"value", evaluator.format(written, Format::Natural)},
            {"type", program::debug::typeName(written.type)},
            {"variablesReference", 0}};
    return true;
}

bool Adapter::evaluateSource(const std::string &expression, uint32_t pc, Json &body, std::string &error) {
    host::VariableMemory memory(*session_, session_->labels());
    Evaluator evaluator(source_->info(), memory, pc);
    Value value;
    if (!evaluator.evaluate(expression, value, error)) return false;
    const Json variable = describeValue(expression, expression, pc, value);
    body = {{"result", variable["value"]},
            {"type", variable["type"]},
            {"variablesReference", variable["variablesReference"]}};
    if (variable.contains("indexedVariables")) body["indexedVariables"] = variable["indexedVariables"];
    if (value.place.kind == program::debug::Place::Kind::Memory) {
        uint8_t memoryClass = 0;
        switch (value.place.space) {
        case program::debug::Space::Code: memoryClass = T51_CLASS_CODE; break;
        case program::debug::Space::Xdata: memoryClass = T51_CLASS_EXTERNAL_DATA; break;
        case program::debug::Space::Data: memoryClass = T51_CLASS_DIRECT_DATA; break;
        case program::debug::Space::Idata: memoryClass = T51_CLASS_INDIRECT_DATA; break;
        default: break;
        }
        if (memoryClass && value.place.address < host::spaceSize(memoryClass))
            body["memoryReference"] = formatMemoryReference(memoryClass, value.place.address);
    }
    return true;
}

bool Adapter::resolveFunction(const std::string &name, uint32_t &address) const {
    if (source_)
        if (const program::debug::Function *f = source_->info().function(name); f && f->entry) {
            address = *f->entry & 0xFFFF;
            return true;
        }
    // C names carry SDCC's underscore in the map file.
    const program::SymbolTable &labels = session_->codeLabels();
    auto found = labels.find(name);
    if (found == labels.end()) found = labels.find("_" + name);
    if (found == labels.end()) return false;
    address = found->second & 0xFFFF;
    return true;
}

void Adapter::onSetBreakpoints(const Request &request) {
    const Json &source = request.arguments.at("source");
    if (!source.is_object()) throw ArgumentError{"argument 'source' must be an object"};
    const std::string path = optionalString(source, "path", optionalString(source, "name"));
    const Json lines =
        request.arguments.contains("breakpoints") ? requireArray(request.arguments, "breakpoints") : Json::array();
    std::vector<Wanted> wanted;
    for (const Json &b : lines) {
        Wanted w;
        const int64_t line = requireInteger(b, "line");
        w.reply = {{"line", line}, {"source", source}};
        uint32_t checked = 0;
        std::string lineError;
        const bool lineOk = program::mcs51::parseLineNumber(b.at("line").dump(), checked, lineError);
        const auto found = lineOk && hasLines() ? source_->info().addressesOf(baseName(path), checked) : std::nullopt;
        if (!hasLines()) {
            w.ok = false;
            w.reply["verified"] = false;
            w.reply["message"] = "no line information for this program (build it with sdcc --debug)";
        } else if (!lineOk) {
            w.ok = false;
            w.reply["verified"] = false;
            w.reply["message"] = lineError;
        } else if (!found || found->addresses.empty()) {
            w.ok = false;
            w.reply["verified"] = false;
            w.reply["message"] = "no code on or after line " + std::to_string(line) + " in " + baseName(path);
        } else if (!parsePassCount(optionalString(b, "hitCondition"), w.passCount)) {
            w.ok = false;
            w.reply["verified"] = false;
            w.reply["message"] = "the hit condition must be a number of hits (1 to 65535)";
        } else {
            w.address = found->addresses.front() & 0xFFFF;
            w.reply["line"] = found->line;
            char ip[8];
            std::snprintf(ip, sizeof ip, "0x%04X", static_cast<unsigned>(w.address));
            w.reply["instructionReference"] = ip;
            if (found->moved)
                w.reply["message"] = "line " + std::to_string(line) + " has no code: moved to line " +
                                     std::to_string(found->line);
        }
        wanted.push_back(std::move(w));
    }
    applyBreakpoints("source " + path, wanted);
    Json replies = Json::array();
    for (Wanted &w : wanted) replies.push_back(std::move(w.reply));
    respond(request, {{"breakpoints", replies}});
}

void Adapter::onLoadedSources(const Request &request) {
    Json sources = Json::array();
    if (source_)
        for (const std::string &file : source_->info().files()) sources.push_back(sourceOf(file));
    respond(request, {{"sources", sources}});
}

} // namespace t51::dap
