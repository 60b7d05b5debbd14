#include "dap/adapter.h"

#include "tether51_version.h"

#include <cstdio>

namespace t51::dap {
namespace {
// How long the idle loop waits for a request before it hands the driver's queued window
// messages on (texts it posted).
constexpr int kIdleWaitMs = 50;
} // namespace

const std::map<std::string, Adapter::Command> &Adapter::commands() {
    static const std::map<std::string, Command> table = {
        {"initialize", {"initialize", &Adapter::onInitialize, false}},
        {"launch", {"launch", &Adapter::onLaunch, false}},
        {"attach", {"attach", &Adapter::onAttach, false}},
        {"configurationDone", {"configurationDone", &Adapter::onConfigurationDone, false}},
        {"disconnect", {"disconnect", &Adapter::onDisconnect, false}},
        {"terminate", {"terminate", &Adapter::onTerminate, false}},
        {"threads", {"threads", &Adapter::onThreads, false}},
        {"setBreakpoints", {"setBreakpoints", &Adapter::onSetBreakpoints, true}},
        {"setFunctionBreakpoints", {"setFunctionBreakpoints", &Adapter::onSetFunctionBreakpoints, true}},
        {"setInstructionBreakpoints", {"setInstructionBreakpoints", &Adapter::onSetInstructionBreakpoints, true}},
        {"continue", {"continue", &Adapter::onContinue, true}},
        {"next", {"next", &Adapter::onNext, true}},
        {"stepIn", {"stepIn", &Adapter::onStepIn, true}},
        {"stepOut", {"stepOut", &Adapter::onStepOut, true}},
        {"pause", {"pause", &Adapter::onPause, true}},
        {"stackTrace", {"stackTrace", &Adapter::onStackTrace, true}},
        {"scopes", {"scopes", &Adapter::onScopes, true}},
        {"variables", {"variables", &Adapter::onVariables, true}},
        {"setVariable", {"setVariable", &Adapter::onSetVariable, true}},
        {"evaluate", {"evaluate", &Adapter::onEvaluate, true}},
        {"readMemory", {"readMemory", &Adapter::onReadMemory, true}},
        {"writeMemory", {"writeMemory", &Adapter::onWriteMemory, true}},
        {"disassemble", {"disassemble", &Adapter::onDisassemble, true}},
        {"loadedSources", {"loadedSources", &Adapter::onLoadedSources, true}},
    };
    return table;
}

int Adapter::serve() {
    channel_.start();
    while (!finished_) {
        if (std::optional<Incoming> incoming = channel_.take(kIdleWaitMs)) handle(*incoming);
        else if (channel_.ended()) break;
        if (session_) session_->pumpMessages();
        if (linkLost_ && session_) {
            output("the link to the target is lost; the driver has stopped\n", "stderr");
            endSession(true);
        }
    }
    // The client went away without a disconnect: the target stays halted, and the driver
    // still ends cleanly.
    if (session_) endSession(false);
    return 0;
}

void Adapter::send(Json message) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    message["seq"] = nextSeq_++;
    // The driver's texts are not always UTF-8: replace what is not, rather than fail.
    channel_.write(message.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Adapter::respond(const Request &request, Json body) {
    Json message = {{"type", "response"}, {"request_seq", request.seq}, {"success", true}, {"command", request.command}};
    if (!body.empty()) message["body"] = std::move(body);
    send(std::move(message));
}

void Adapter::fail(const Request &request, const std::string &text) {
    send({{"type", "response"},
          {"request_seq", request.seq},
          {"success", false},
          {"command", request.command},
          {"message", text},
          {"body", {{"error", {{"id", 1}, {"format", text}, {"showUser", false}}}}}});
}

void Adapter::event(const std::string &name, Json body) {
    Json message = {{"type", "event"}, {"event", name}};
    if (!body.empty()) message["body"] = std::move(body);
    send(std::move(message));
}

void Adapter::output(const std::string &text, const char *category) {
    event("output", {{"category", category}, {"output", text}});
}

void Adapter::handle(const Incoming &incoming) {
    if (incoming.kind != Incoming::Kind::Message) {
        std::fprintf(stderr, "dbg51: skipped a message: %s\n", incoming.text.c_str());
        if (incoming.seq > 0) fail({incoming.seq, incoming.command, Json::object()}, incoming.text);
        return;
    }
    Request request;
    std::string error;
    switch (parseMessage(incoming.text, request, error)) {
    case MessageKind::Request: dispatch(request); return;
    case MessageKind::Other: return;
    case MessageKind::Invalid:
        // With a seq and a command the client can match an error response to its request;
        // without, all it can be told is on standard error.
        std::fprintf(stderr, "dbg51: skipped a message: %s\n", error.c_str());
        if (request.seq > 0 && !request.command.empty()) fail(request, error);
        return;
    }
}

void Adapter::dispatch(const Request &request) {
    const auto found = commands().find(request.command);
    if (found == commands().end()) {
        fail(request, "unknown request '" + request.command + "'");
        return;
    }
    if (found->second.needsTarget && !session_) {
        fail(request, "no target: launch or attach first");
        return;
    }
    try {
        (this->*found->second.handler)(request);
    } catch (const ArgumentError &e) {
        fail(request, e.message);
    } catch (const Json::exception &e) {
        fail(request, std::string("bad arguments: ") + e.what());
    }
}

void Adapter::driverText(const std::string &text, bool) {
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) output(line + "\n");
}

void Adapter::progress(const T51ProgressRecord &record) {
    if (!clientProgress_) return;
    std::lock_guard<std::mutex> lock(progressMutex_);
    const std::string title = record.text ? record.text : "Download";
    switch (record.job) {
    case T51_PROGRESS_START:
        progressId_ = "tether51-" + std::to_string(++progressNumber_);
        event("progressStart", {{"progressId", progressId_}, {"title", title}, {"percentage", 0}});
        break;
    case T51_PROGRESS_POSITION:
        if (!progressId_.empty())
            event("progressUpdate", {{"progressId", progressId_}, {"percentage", record.percent}, {"message", title}});
        break;
    case T51_PROGRESS_END:
        if (!progressId_.empty()) event("progressEnd", {{"progressId", progressId_}});
        progressId_.clear();
        break;
    default: break;
    }
}

void Adapter::onInitialize(const Request &request) {
    clientProgress_ = optionalBool(request.arguments, "supportsProgressReporting", false);
    respond(request, {
                         {"supportsConfigurationDoneRequest", true},
                         {"supportsFunctionBreakpoints", true},
                         {"supportsHitConditionalBreakpoints", true},
                         {"supportsInstructionBreakpoints", true},
                         {"supportsSteppingGranularity", true},
                         {"supportsSetVariable", true},
                         {"supportsReadMemoryRequest", true},
                         {"supportsWriteMemoryRequest", true},
                         {"supportsTerminateRequest", true},
                         {"supportTerminateDebuggee", true},
                         {"supportsDisassembleRequest", true},
                         {"supportsLoadedSourcesRequest", true},
                         {"supportsEvaluateForHovers", true},
                         // Not in the protocol's capabilities; clients ignore them, and a user's
                         // log shows which adapter answered.
                         {"adapterName", "dbg51"},
                         {"adapterVersion", T51_VERSION},
                     });
}

void Adapter::onLaunch(const Request &request) { connect(request, false); }
void Adapter::onAttach(const Request &request) { connect(request, true); }

void Adapter::connect(const Request &request, bool attach) {
    if (session_) {
        fail(request, "a target is connected already");
        return;
    }
    const LaunchArguments arguments = readLaunchArguments(request.arguments, attach);
    if (!arguments.program.empty() && !host::fileExists(arguments.program)) {
        fail(request, "no such file: " + arguments.program);
        return;
    }
    session_ = std::make_unique<TargetSession>(static_cast<SessionEvents &>(*this), defaults_);
    linkLost_ = false;
    std::string error;
    if (!session_->open(arguments, error)) {
        session_->close();
        session_.reset();
        fail(request, error);
        return;
    }
    const std::string where = arguments.port == "sim" ? "sim51" : arguments.port;
    output("connected to the target on " + where + " at " + std::to_string(arguments.baud) + " baud\n");
    // A serial board is flashed on launch unless told otherwise; sim51 starts with the
    // program in its code memory.
    const bool download = !attach && arguments.download.value_or(arguments.port != "sim");
    if (download) {
        output("downloading " + arguments.program + "\n");
        if (!session_->download(arguments.program, error)) {
            output(error + "\n", "stderr");
            session_->close();
            session_.reset();
            fail(request, "download failed: " + error);
            return;
        }
    }
    if (!arguments.program.empty()) {
        session_->loadLabels(arguments.program);
        loadProgram(arguments.program, arguments.sourceDirectories);
    }
    stopOnEntry_ = arguments.stopOnEntry || attach;
    launched_ = true;
    respond(request);
    event("initialized");
    if (configured_) onConfigurationDone({0, "configurationDone", Json::object()});
}

void Adapter::onConfigurationDone(const Request &request) {
    configured_ = true;
    if (request.seq) respond(request);
    if (!launched_ || !session_) return;
    // The client has set its breakpoints: the program starts, or shows where it is.
    if (stopOnEntry_) {
        reportStop(StopReason::Entry, session_->pc());
        return;
    }
    event("continued", {{"threadId", 1}, {"allThreadsContinued", true}});
    runTarget(RunKind::Go, 0, StopReason::Pause);
}

void Adapter::onThreads(const Request &request) {
    respond(request, {{"threads", Json::array({{{"id", 1}, {"name", "8051"}}})}});
}

void Adapter::endSession(bool sendTerminated) {
    if (session_) {
        const bool clean = !linkLost_;
        const std::string options = session_->close();
        session_.reset();
        if (!options.empty()) output("driver settings written back: " + options + "\n");
        event("exited", {{"exitCode", clean ? 0 : 1}});
    }
    launched_ = false;
    if (sendTerminated && !terminatedSent_) {
        terminatedSent_ = true;
        event("terminated");
    }
}

void Adapter::onTerminate(const Request &request) {
    endSession(true);
    respond(request);
}

void Adapter::onDisconnect(const Request &request) {
    endSession(false);
    respond(request);
    finished_ = true;
}

} // namespace t51::dap
