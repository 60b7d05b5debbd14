#include "dap/adapter.h"

#include <cstdio>
#include <new>

namespace t51::dap {
namespace {
// How long the idle loop waits for a request before it hands the driver's queued window
// messages on (texts it posted).
constexpr int kIdleWaitMs = 50;
} // namespace

int Adapter::serve() {
    channel_.start();
    while (!finished_) {
        if (std::optional<Incoming> incoming = channel_.take(kIdleWaitMs)) handle(*incoming);
        else if (channel_.ended()) break;
        if (session_) session_->pumpMessages();
        // A board that goes away while the target is halted is noticed here too.
        if (session_ && (linkLost_ || !session_->boardAlive()))
            loseTarget(linkLost_ ? "the link to the target is lost; the driver has stopped"
                                 : "the board on " + session_->deviceLabel() + " is gone: the session has ended");
    }
    // The client went away without a disconnect: the target stays halted, and the driver
    // still ends cleanly.
    if (session_) endSession(false);
    if (refused_) channel_.hangUp();
    return refused_ ? 1 : 0;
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

void Adapter::respondError(const Request &request, const session::Error &error) {
    send({{"type", "response"},
          {"request_seq", request.seq},
          {"success", false},
          {"command", request.command},
          {"message", error.message},
          {"body", {{"error", {{"id", static_cast<int>(error.kind) + 1}, {"format", error.message}, {"showUser", false}}}}}});
}

void Adapter::event(const std::string &name, Json body) {
    Json message = {{"type", "event"}, {"event", name}};
    if (!body.empty()) message["body"] = std::move(body);
    send(std::move(message));
}

void Adapter::output(const std::string &text, const char *category) {
    event("output", {{"category", category}, {"output", text}});
}

void Adapter::refuseClient(const std::string &why, const Request *request) {
    std::fprintf(stderr, "dbg51: closed the connection: %s\n", why.c_str());
    if (request) respondError(*request, session::refused("the connection is closed: " + why));
    refused_ = true;
    finished_ = true;
}

bool Adapter::admit(const Incoming &incoming) {
    if (policy_.token.empty()) return admitted_ = true;
    Request request;
    std::string error;
    if (incoming.kind != Incoming::Kind::Message ||
        parseMessage(incoming.text, request, error) != MessageKind::Request) {
        refuseClient("the first message is not a request", nullptr);
        return false;
    }
    if (request.command != "initialize") {
        refuseClient("the first request is not initialize", &request);
        return false;
    }
    const auto token = request.arguments.find(kTokenArgument);
    if (token == request.arguments.end() || !token->is_string()) {
        refuseClient(std::string("initialize does not carry the adapter's token (") + kTokenArgument + ")", &request);
        return false;
    }
    if (!sameToken(token->get_ref<const std::string &>(), policy_.token)) {
        refuseClient("initialize carries a wrong token", &request);
        return false;
    }
    return admitted_ = true;
}

void Adapter::handle(const Incoming &incoming) {
    if (incoming.kind == Incoming::Kind::Fatal) return refuseClient(incoming.text, nullptr);
    if (!admitted_ && !admit(incoming)) return;
    if (incoming.kind != Incoming::Kind::Message) {
        std::fprintf(stderr, "dbg51: skipped a message: %s\n", incoming.text.c_str());
        if (incoming.seq > 0) respondError({incoming.seq, incoming.command, Json::object()}, session::argumentError(incoming.text));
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
        if (request.seq > 0 && !request.command.empty()) respondError(request, session::argumentError(error));
        return;
    }
}

void Adapter::dispatch(const Request &request) {
    try {
        const RequestRule *rule = findRequest(request.command);
        if (!rule) throw session::notFound("unknown request '" + request.command + "'");
        if (rule->needsTarget && !session_)
            throw session::refused(lostReason_.empty() ? "no target: launch or attach first" : lostReason_);
        (this->*rule->handler)(request);
    } catch (const session::Error &error) {
        respondError(request, error);
    } catch (const Json::exception &) {
        // The library's own text names its internals; the client is told what it sent wrong.
        respondError(request, session::argumentError("the request's arguments do not have the expected form"));
    } catch (const std::bad_alloc &) {
        respondError(request, session::targetError("not enough memory to answer the request"));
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

void Adapter::endSession(bool sendTerminated) {
    if (session_) {
        const bool clean = !linkLost_;
        const std::string options = session_->close();
        session_.reset();
        if (!options.empty()) output("driver settings written back: " + options + "\n");
        event("exited", {{"exitCode", clean ? 0 : 1}});
    }
    launched_ = false;
    started_ = false;
    configured_ = false; // a new launch waits for its own configurationDone
    if (sendTerminated && !terminatedSent_) {
        terminatedSent_ = true;
        event("terminated");
    }
}

void Adapter::loseTarget(const std::string &reason) {
    deferred_.clear();
    linkLost_ = true;
    lostReason_ = reason;
    output(reason + "\n", "stderr");
    endSession(true);
}

} // namespace t51::dap
