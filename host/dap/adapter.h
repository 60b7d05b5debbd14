// The debug adapter: requests from the client, answered from the target session, and
// the events that tell the client what the target did. One thread handles every request;
// while the target runs, that thread keeps reading requests so that a pause reaches the
// driver as its stop, from a second thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "dap/channel.h"
#include "dap/client_policy.h"
#include "dap/connection.h"
#include "dap/request_rules.h"
#include "dap/requests.h"
#include "dap/session.h"
#include "program/debug_info/frame_registers.h"
#include "session/error.h"
#include "session/stepper.h"

namespace t51::session {
class SourceSession;
}
namespace t51::program::debug {
struct Function;
struct Type;
struct Value;
} // namespace t51::program::debug

namespace t51::dap {

// Variable references: the registers, one per peripheral panel, the locals of each frame,
// the globals, then the values the client may expand (renumbered at each stop).
namespace refs {
constexpr int64_t kRegisters = 1;
constexpr int64_t kFirstPanel = 100;
constexpr int64_t kFirstLocals = 1000;
constexpr int64_t kGlobals = 2000;
constexpr int64_t kFirstExpandable = 10000;
} // namespace refs

// "0x0345": `digits` at least, upper case.
std::string hexNumber(uint32_t value, int digits);
// The file name of a path, as the program's line records name it.
std::string baseName(const std::string &path);
// A Breakpoint record marked unverified, with why.
Json unverified(Json reply, const std::string &message);

class Adapter : private SessionEvents, private session::RunControl {
public:
    // Makes the target session for a launch or attach (the handler tests put a fake one).
    using SessionFactory =
        std::function<std::unique_ptr<TargetSession>(SessionEvents &events, const session::ToolPaths &defaults)>;
    Adapter(Channel &channel, const session::ToolPaths &defaults, ClientPolicy policy);
    Adapter(Connection &connection, const session::ToolPaths &defaults, SessionFactory makeSession,
            ClientPolicy policy = {});
    ~Adapter() override;
    // Serves the client until it disconnects or goes away, or until it is refused (exit
    // status 1; its connection is closed). Returns the exit status.
    int serve();
    // True once the client was refused before it was served.
    bool refusedClient() const { return refused_; }

private:
    friend const std::vector<RequestRule> &requestRules();

    // Messages
    void send(Json message);
    void respond(const Request &request, Json body = Json::object());
    // The one place an error becomes an error response.
    void respondError(const Request &request, const session::Error &error);
    void event(const std::string &name, Json body = Json::object());
    void output(const std::string &text, const char *category = "console");
    void handle(const Incoming &incoming);
    void dispatch(const Request &request);
    // The client's first message, by the policy: true when the client may go on.
    bool admit(const Incoming &incoming);
    // Ends the service of a client the policy refuses: `request`, when there is one, is
    // answered first. `why` goes to standard error and never holds the token.
    void refuseClient(const std::string &why, const Request *request);

    // SessionEvents (may come from the run thread)
    void driverText(const std::string &text, bool flash) override;
    void progress(const T51ProgressRecord &record) override;
    void linkLost() override { linkLost_ = true; }

    // Lifecycle (adapter.cpp, requests/)
    void onInitialize(const Request &request);
    void onLaunch(const Request &request);
    void onAttach(const Request &request);
    void connect(const Request &request, bool attach);
    void onConfigurationDone(const Request &request);
    // Starts the program of this launch, or shows where it stopped: once per launch.
    void startProgram();
    void onDisconnect(const Request &request);
    void onTerminate(const Request &request);
    void endSession(bool sendTerminated);
    // The board or the driver has gone: the client is told, the session ends, and later
    // requests that need a target are refused with `reason`.
    void loseTarget(const std::string &reason);
    void onThreads(const Request &request);

    // Run control (adapter_run.cpp, requests/)
    void onContinue(const Request &request);
    void onNext(const Request &request);
    void onStepIn(const Request &request);
    void onStepOut(const Request &request);
    void onPause(const Request &request);
    enum class StopReason { Step, Breakpoint, Pause, Entry };
    // Runs the target until it stops, answering requests meanwhile, then reports where.
    void runTarget(RunKind kind, uint32_t until, StopReason reason);
    // One run while polling the client; a lost board or driver ends the session here.
    StopInfo runOnce(RunKind kind, uint32_t until, bool &interrupted);
    // Takes the requests that came while the target runs, by their rules; true to stop it.
    // `interrupted`: one needs the target halted (it waits in deferred_).
    bool pollWhileRunning(bool &interrupted);
    // Answers the requests that waited for the target to halt, in the order they came.
    // True when one of them ended the session.
    bool runDeferred();
    void reportStop(StopReason reason, uint32_t pc);

    // Breakpoints (adapter_breakpoints.cpp)
    void onSetBreakpoints(const Request &request);
    void onSetFunctionBreakpoints(const Request &request);
    void onSetInstructionBreakpoints(const Request &request);
    // Each request replaces one group: the instruction breakpoints, the function
    // breakpoints, or the line breakpoints of one source file.
    struct Wanted {
        uint32_t address = 0;
        uint32_t passCount = 1;
        Json reply;   // the Breakpoint record so far (line, source, instructionReference)
        bool ok = true;
    };
    // Replaces the breakpoints of one group with `wanted`, keeping those unchanged; fills
    // each reply's verified, id and message.
    void applyBreakpoints(const std::string &group, std::vector<Wanted> &wanted);

    // Data (adapter_data.cpp)
    void onStackTrace(const Request &request);
    void onScopes(const Request &request);
    void onVariables(const Request &request);
    void onSetVariable(const Request &request);
    void onEvaluate(const Request &request);
    void onReadMemory(const Request &request);
    void onWriteMemory(const Request &request);
    std::string describeCode(uint32_t address) const;

    // Source level (adapter_source.cpp): the program's debug information, where its
    // sources are, the frames of the last stop and what the client may expand.
    // The C line whose code holds `pc`.
    bool linePlace(uint32_t pc, std::string &file, uint32_t &line) const;
    void loadProgram(const std::string &hexPath, const std::vector<std::string> &directories);
    bool hasLines() const;       // C line records for the program
    bool hasSymbols() const;     // C variables for the program
    bool lineAt(uint32_t pc) const;
    Json sourceOf(const std::string &file) const;
    struct FrameView {
        uint32_t pc = 0;
        const program::debug::Function *function = nullptr;
        uint8_t stackAfterReturn = 0; // callers: SP once the frame above has returned
        program::debug::FrameRegisters registers; // where the frame's r0 to r7 are
        uint32_t linePc = 0;                      // where its C line is looked up
        bool guessed = false;                     // found by its return address alone
    };
    std::vector<FrameView> unwind();
    // Which children of a variables list a request wants (its start and count).
    struct Page {
        uint32_t start = 0;
        std::optional<uint32_t> count; // unset: all, or the first kMaxElements of an array
        bool indexedOnly = false, namedOnly = false;
    };
    Json sourceVariables(int64_t reference, const Page &page);
    Json setSourceVariable(int64_t reference, const std::string &name, const std::string &value);
    bool evaluateSource(const std::string &expression, size_t frame, Json &body, std::string &error);
    Json describeValue(const std::string &name, const std::string &expression, size_t frame,
                       const program::debug::Value &value);
    // A structure or array too large to read at once: shown by its type, expanded by parts.
    Json describeLarge(const std::string &name, const std::string &expression, size_t frame,
                       const program::debug::Type &type, const std::string &why);
    Json expandableEntry(Json variable, const std::string &expression, size_t frame, const program::debug::Type &type);
    bool resolveFunction(const std::string &name, uint32_t &address) const;
    void forgetStop(); // frames and expandable values belong to one stop
    void onLoadedSources(const Request &request);
    void onDisassemble(const Request &request);
    // Steps (adapter_run.cpp): the stepper over the session, and the stop it ends at.
    void step(session::StepMode mode, std::optional<session::ReturnPoint> caller = std::nullopt);
    uint32_t pc() override { return session_->pc(); }
    std::optional<uint8_t> stackPointer() override;
    bool readCode(uint32_t address, std::span<uint8_t> bytes) override;
    session::Stop run(session::RunKind kind, uint32_t until) override;
    bool breakpointAt(uint32_t pc) override;
    std::optional<session::Stop> runToAny(std::span<const uint32_t> stops) override;

    // Shared, so that this header needs no more than the class's name.
    std::shared_ptr<session::SourceSession> source_;
    std::vector<FrameView> frames_;
    struct Expandable;
    // The frame a request names (frameId, 1 first), and its registers.
    size_t frameIndex(const Json &arguments);
    // After a step out: the function that returned (its value is shown with frame 0's locals).
    const program::debug::Function *returnedFrom_ = nullptr;

    std::vector<std::shared_ptr<Expandable>> expandables_;

    std::unique_ptr<Connection> ownConnection_; // the channel's, when given one
    Connection &channel_;
    SessionFactory makeSession_;
    const ClientPolicy policy_;
    bool admitted_ = false;
    bool refused_ = false;
    const session::ToolPaths defaults_;
    std::mutex sendMutex_;
    int64_t nextSeq_ = 1;
    std::unique_ptr<TargetSession> session_;
    std::atomic<bool> linkLost_{false};
    std::string lostReason_; // why the last session ended on its own; later requests hear it

    bool clientProgress_ = false;
    int progressNumber_ = 0;
    std::string progressId_; // of the download in progress, set on the run thread too
    std::mutex progressMutex_;

    bool configured_ = false;
    bool launched_ = false;
    bool stopOnEntry_ = false;
    bool started_ = false; // configurationDone has started (or shown) the program of this launch
    bool finished_ = false;
    bool terminatedSent_ = false;
    bool running_ = false;    // a run or a step is under way
    bool pauseAsked_ = false; // the client asked for a pause during it
    std::deque<Request> deferred_; // requests that came while the target ran
    // Breakpoints the client set, by group: address to the breakpoint list's id and count.
    std::map<std::string, std::map<uint32_t, std::pair<int, uint32_t>>> breakpoints_;
};

} // namespace t51::dap
