// stackTrace: frame 0 at the program counter, then each caller found on the stack.
#include <algorithm>
#include <cstdio>

#include "dap/adapter.h"
#include "session/source_session.h"

namespace t51::dap {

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
                      {"name", (f.function ? f.function->name : describeCode(f.pc)) + (f.guessed ? " (guessed)" : "")},
                      {"line", 0},
                      {"column", 0},
                      {"instructionPointerReference", ip}};
        if (source_) {
            if (const auto place = source_->info().placeAt(f.linePc)) {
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

} // namespace t51::dap
