// The program at source level: stack frames with their C lines, Locals and Globals, C
// expressions for watch and hover, line and function breakpoints, loaded sources.
#include <algorithm>
#include <cstdio>

#include "dap/adapter.h"
#include "session/source_session.h"
#include "program/debug_info/call_stack.h"
#include "program/debug_info/frame_access.h"
#include "program/debug_info/return_value.h"
#include "program/mcs51/number.h"
#include "program/mcs51/sfr.h"

namespace t51::dap {

using program::debug::DebugInfo;
using program::debug::Evaluator;
using program::debug::FrameAccess;
using program::debug::Format;
using program::debug::Symbol;
using program::debug::TypeKind;
using program::debug::Value;

std::string baseName(const std::string &path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// An array expanded without a count shows this many elements; the client pages the rest.
constexpr uint32_t kMaxElements = 256;

bool expandable(const program::debug::Type &type) {
    if (type.empty()) return false;
    const TypeKind kind = type.head().kind;
    return kind == TypeKind::Struct || kind == TypeKind::Array;
}

} // namespace

// A value the client may expand: found again by its expression at its frame's program
// counter, its children named from its type (so that a value too large to read at once
// still shows its parts).
struct Adapter::Expandable {
    std::string expression;
    uint32_t pc = 0;
    size_t frame = 0; // whose registers its register-held parts are read through
    program::debug::Type type;
};

Adapter::Adapter(Channel &channel, const session::ToolPaths &defaults, ClientPolicy policy)
    : Adapter(*new ChannelConnection(channel), defaults, nullptr, std::move(policy)) {
    ownConnection_.reset(&channel_);
}

Adapter::Adapter(Connection &connection, const session::ToolPaths &defaults, SessionFactory makeSession,
                 ClientPolicy policy)
    : channel_(connection), makeSession_(std::move(makeSession)), policy_(std::move(policy)), defaults_(defaults) {
    if (!makeSession_)
        makeSession_ = [](SessionEvents &events, const session::ToolPaths &paths) {
            return std::make_unique<TargetSession>(events, paths);
        };
}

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
    if (!source_ || source_->info().functions.empty()) return {{pc, nullptr, 0, {}}};
    uint8_t sp = 0;
    std::string error;
    std::vector<uint8_t> idata;
    if (session_->readMemory(T51_CLASS_DIRECT_DATA, program::mcs51::sfr::kSp, &sp, 1, error)) {
        idata.resize(static_cast<size_t>(sp) + 1);
        if (!session_->readMemory(T51_CLASS_INDIRECT_DATA, 0, idata.data(), static_cast<uint32_t>(idata.size()), error))
            idata.clear();
    }
    if (idata.empty()) return {{pc, source_->info().functionAt(pc), 0, {}, pc}};
    const auto code = [this](uint32_t address, uint8_t *bytes, uint32_t count) {
        std::string ignored;
        return session_->readMemory(T51_CLASS_CODE, address, bytes, count, ignored);
    };
    const program::debug::LineText lineText = [this](const std::string &file, uint32_t line) {
        return source_->sourceLine(file, line);
    };
    for (const program::debug::Frame &f :
         program::debug::unwindStack(source_->info(), pc, sp, idata, code, program::debug::kMaxFrames, lineText))
        frames.push_back({f.pc, f.function, f.stackAfterReturn, f.registers, f.linePc(), f.guessed});
    if (frames.empty()) frames.push_back({pc, source_->info().functionAt(pc), 0, {}, pc});
    return frames;
}

void Adapter::forgetStop() {
    frames_.clear();
    expandables_.clear();
    returnedFrom_ = nullptr;
}

size_t Adapter::frameIndex(const Json &arguments) {
    const int64_t id = optionalInteger(arguments, "frameId", 1);
    if (frames_.empty()) frames_ = unwind();
    if (id >= 1 && static_cast<size_t>(id) <= frames_.size()) return static_cast<size_t>(id - 1);
    return 0;
}

Json Adapter::expandableEntry(Json variable, const std::string &expression, size_t frame,
                             const program::debug::Type &type) {
    expandables_.push_back(std::make_shared<Expandable>(Expandable{expression, frames_[frame].pc, frame, type}));
    variable["variablesReference"] = refs::kFirstExpandable + static_cast<int64_t>(expandables_.size()) - 1;
    if (type.head().kind == TypeKind::Array) variable["indexedVariables"] = type.head().count;
    return variable;
}

Json Adapter::describeValue(const std::string &name, const std::string &expression, size_t frame, const Value &value) {
    if (frames_.empty()) frames_ = unwind();
    frame = std::min(frame, frames_.size() - 1);
    const uint32_t pc = frames_[frame].pc;
    host::VariableMemory memory(*session_, session_->labels());
    Evaluator evaluator(source_->info(), memory, pc);
    Json variable = {{"name", name},
                     {"value", evaluator.format(value, Format::Natural)},
                     {"type", program::debug::typeName(value.type)},
                     {"evaluateName", expression},
                     {"variablesReference", 0}};
    if (!expandable(value.type)) return variable;
    return expandableEntry(std::move(variable), expression, frame, value.type);
}

Json Adapter::describeLarge(const std::string &name, const std::string &expression, size_t frame,
                            const program::debug::Type &type, const std::string &why) {
    Json variable = {{"name", name},
                     {"value", "<" + why + ">"},
                     {"type", program::debug::typeName(type)},
                     {"evaluateName", expression},
                     {"variablesReference", 0}};
    if (!expandable(type)) return variable;
    return expandableEntry(std::move(variable), expression, frame, type);
}

Json Adapter::sourceVariables(int64_t reference, const Page &page) {
    Json variables = Json::array();
    if (!source_) throw session::notFound("no such variables reference");
    const DebugInfo &info = source_->info();
    host::VariableMemory memory(*session_, session_->labels());
    if (frames_.empty()) frames_ = unwind();
    // One variable by its expression, read through its frame's registers; one that cannot
    // be read whole is shown by its type.
    auto add = [&](const std::string &name, const std::string &expression, const program::debug::Type &type,
                   size_t frame) {
        FrameAccess access(memory, frames_[frame].registers);
        Evaluator evaluator(info, access, frames_[frame].pc);
        Value value;
        std::string why;
        if (evaluator.evaluate(expression, value, why)) variables.push_back(describeValue(name, expression, frame, value));
        else variables.push_back(describeLarge(name, expression, frame, type, why));
    };
    // Named lists (locals, globals, members) are paged after they are made.
    auto named = [&] {
        Json all = std::move(variables);
        variables = Json::array();
        if (page.indexedOnly) return;
        const size_t end = page.count ? std::min<size_t>(all.size(), size_t{page.start} + *page.count) : all.size();
        for (size_t i = page.start; i < end; ++i) variables.push_back(std::move(all[i]));
    };
    if (reference >= refs::kFirstLocals && reference < refs::kGlobals) {
        if (frames_.empty()) frames_ = unwind();
        const size_t index = static_cast<size_t>(reference - refs::kFirstLocals);
        if (index >= frames_.size() || frames_[index].function == nullptr)
            throw session::notFound("no such variables reference");
        Value returned;
        std::string why;
        if (index == 0 && returnedFrom_ && program::debug::returnedValue(info, *returnedFrom_, memory, returned, why))
            variables.push_back(describeValue("(Return Value)", "", 0, returned));
        // By name at the frame's program counter: the frame's own symbol, loaded.
        for (const Symbol *symbol : info.localsOf(*frames_[index].function))
            add(symbol->name, symbol->name, symbol->type, index);
        named();
    } else if (reference == refs::kGlobals) {
        for (const Symbol &symbol : info.symbols)
            if (symbol.scope != program::debug::ScopeKind::Local && !symbol.type.empty() &&
                symbol.type.head().kind != TypeKind::Function && symbol.address)
                add(symbol.name, symbol.name, symbol.type, 0);
        named();
    } else if (reference >= refs::kFirstExpandable &&
               static_cast<size_t>(reference - refs::kFirstExpandable) < expandables_.size()) {
        // Held by value: adding children may grow the list.
        const std::shared_ptr<Expandable> parent = expandables_[static_cast<size_t>(reference - refs::kFirstExpandable)];
        const program::debug::Type &type = parent->type;
        const size_t frame = std::min(parent->frame, frames_.size() - 1);
        if (type.head().kind == TypeKind::Array) {
            if (page.namedOnly) return variables;
            const uint32_t total = type.head().count;
            const uint32_t first = std::min(page.start, total);
            const uint32_t wanted = page.count ? *page.count : kMaxElements;
            const uint32_t last = first + std::min(wanted, total - first);
            const program::debug::Type element = type.inner();
            for (uint32_t i = first; i < last; ++i)
                add("[" + std::to_string(i) + "]", parent->expression + "[" + std::to_string(i) + "]", element, frame);
        } else if (const auto *structure = info.structure(type.head().structName)) {
            for (const auto &member : structure->members)
                add(member.name, parent->expression + "." + member.name, member.type, frame);
            named();
        }
    } else {
        throw session::notFound("no such variables reference");
    }
    return variables;
}

Json Adapter::setSourceVariable(int64_t reference, const std::string &name, const std::string &value) {
    if (!source_ || reference < refs::kFirstLocals) throw session::refused("'" + name + "' is read-only here");
    std::string expression = name;
    if (frames_.empty()) frames_ = unwind();
    size_t frame = 0;
    if (reference >= refs::kFirstLocals && reference < refs::kGlobals) {
        const size_t index = static_cast<size_t>(reference - refs::kFirstLocals);
        if (index < frames_.size()) frame = index;
    } else if (reference >= refs::kFirstExpandable &&
               static_cast<size_t>(reference - refs::kFirstExpandable) < expandables_.size()) {
        const Expandable &parent = *expandables_[static_cast<size_t>(reference - refs::kFirstExpandable)];
        expression = parent.expression + (name.rfind('[', 0) == 0 ? name : "." + name);
        frame = std::min(parent.frame, frames_.size() - 1);
    } else if (reference != refs::kGlobals) {
        throw session::notFound("no such variables reference");
    }
    host::VariableMemory memory(*session_, session_->labels());
    // A caller's register that nobody saved cannot be written.
    FrameAccess access(memory, frames_[frame].registers);
    Evaluator evaluator(source_->info(), access, frames_[frame].pc);
    Value written;
    std::string error;
    if (!evaluator.assign(expression + " = " + value, written, error)) throw session::argumentError(error);
    return {{"value", evaluator.format(written, Format::Natural)},
            {"type", program::debug::typeName(written.type)},
            {"variablesReference", 0}};
}

bool Adapter::evaluateSource(const std::string &expression, size_t frame, Json &body, std::string &error) {
    host::VariableMemory memory(*session_, session_->labels());
    FrameAccess access(memory, frames_[frame].registers);
    Evaluator evaluator(source_->info(), access, frames_[frame].pc);
    Value value;
    if (!evaluator.evaluate(expression, value, error)) return false;
    const Json variable = describeValue(expression, expression, frame, value);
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
            address = source_->functionBreakAddress(*f) & 0xFFFF;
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



} // namespace t51::dap
