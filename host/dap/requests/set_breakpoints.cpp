// setBreakpoints: the line breakpoints of one source file.
#include <cstdio>

#include "dap/adapter.h"
#include "program/mcs51/number.h"
#include "session/source_session.h"

namespace t51::dap {

void Adapter::onSetBreakpoints(const Request &request) {
    const Json &source = requireObject(request.arguments, "source");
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

} // namespace t51::dap
