// The adapter without the debug information reader (program/debug_info): frames,
// breakpoints and steps by instruction and the map file's labels; no C variables. CMake
// picks this file only when that library is missing.
#include <cstdio>

#include "dap/adapter.h"

namespace t51::dap {

Adapter::Adapter(Channel &channel) : channel_(channel) {}

Adapter::~Adapter() {
    if (session_) session_->close();
}

bool Adapter::sourceLevelBuilt() { return false; }
bool Adapter::hasLines() const { return false; }
bool Adapter::hasSymbols() const { return false; }
bool Adapter::lineAt(uint32_t) const { return false; }
bool Adapter::linePlace(uint32_t, std::string &, uint32_t &) const { return false; }
Json Adapter::sourceOf(const std::string &file) const { return {{"name", file}}; }
void Adapter::loadProgram(const std::string &, const std::vector<std::string> &) {}
void Adapter::forgetStop() { frames_.clear(); }

std::vector<Adapter::FrameView> Adapter::unwind() { return {{session_->pc(), nullptr, 0}}; }

uint32_t Adapter::framePc(const Json &) { return session_->pc(); }

bool Adapter::evaluateSource(const std::string &, uint32_t, Json &, std::string &) { return false; }

bool Adapter::resolveFunction(const std::string &name, uint32_t &address) const {
    // C names carry SDCC's underscore in the map file.
    const dbg51::SymbolTable &labels = session_->codeLabels();
    auto found = labels.find(name);
    if (found == labels.end()) found = labels.find("_" + name);
    if (found == labels.end()) return false;
    address = found->second & 0xFFFF;
    return true;
}

void Adapter::onStackTrace(const Request &request) {
    const uint32_t pc = session_->pc();
    char ip[8];
    std::snprintf(ip, sizeof ip, "0x%04X", static_cast<unsigned>(pc));
    const Json frame = {
        {"id", 1}, {"name", describeCode(pc)}, {"line", 0}, {"column", 0}, {"instructionPointerReference", ip}};
    const int64_t start = optionalInteger(request.arguments, "startFrame", 0);
    respond(request, {{"stackFrames", start == 0 ? Json::array({frame}) : Json::array()}, {"totalFrames", 1}});
}

void Adapter::onScopes(const Request &request) {
    requireInteger(request.arguments, "frameId");
    Json scopes = Json::array();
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

Json Adapter::sourceVariables(int64_t, std::string &error) {
    error = "no such variables reference";
    return Json::array();
}

bool Adapter::setSourceVariable(int64_t, const std::string &name, const std::string &, Json &, std::string &error) {
    error = "'" + name + "' is read-only here";
    return false;
}

void Adapter::stepLine(LineStep) {}

void Adapter::onSetBreakpoints(const Request &request) {
    const Json &source = request.arguments.at("source");
    if (!source.is_object()) throw ArgumentError{"argument 'source' must be an object"};
    const Json lines =
        request.arguments.contains("breakpoints") ? requireArray(request.arguments, "breakpoints") : Json::array();
    Json replies = Json::array();
    for (const Json &b : lines)
        replies.push_back({{"line", requireInteger(b, "line")},
                           {"source", source},
                           {"verified", false},
                           {"message", "this dbg51 is built without C line information"}});
    respond(request, {{"breakpoints", replies}});
}

void Adapter::onLoadedSources(const Request &request) { respond(request, {{"sources", Json::array()}}); }

} // namespace t51::dap
