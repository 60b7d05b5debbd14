// launch and attach: the board, the driver, the download, the program's debug information.
#include "dap/adapter.h"

namespace t51::dap {

void Adapter::onLaunch(const Request &request) { connect(request, false); }

void Adapter::connect(const Request &request, bool attach) {
    if (session_) throw session::refused("a target is connected already");
    if (const std::string tool = namedTool(request.arguments); !tool.empty() && !policy_.toolPaths) {
        const std::string why = "'" + tool +
                                "' names a program or library to run, which a client on a socket may not "
                                "(dbg51 --dap-allow-tool-paths lets it)";
        return refuseClient(why, &request);
    }
    const LaunchArguments arguments = readLaunchArguments(request.arguments, attach);
    if (!arguments.program.empty() && !host::fileExists(arguments.program))
        throw session::notFound("no such file: " + arguments.program);
    session_ = makeSession_(static_cast<SessionEvents &>(*this), defaults_);
    linkLost_ = false;
    lostReason_.clear();
    std::string error;
    if (!session_->open(arguments, error)) {
        session_->close();
        session_.reset();
        throw session::targetError(error);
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
            throw session::targetError("download failed: " + error);
        }
    }
    if (!arguments.program.empty()) {
        session_->loadLabels(arguments.program);
        loadProgram(arguments.program, arguments.sourceDirectories);
    }
    stopOnEntry_ = arguments.stopOnEntry || attach;
    launched_ = true;
    started_ = false;
    terminatedSent_ = false; // a new session ends with its own terminated
    respond(request);
    event("initialized");
    if (configured_) startProgram();
}

} // namespace t51::dap
