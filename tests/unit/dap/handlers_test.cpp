// The adapter's request handlers one by one, over a scripted client and a fake target: no
// driver, no board. Each test queues requests (and actions between them), serves them,
// then reads what the adapter sent.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <regex>
#include <variant>

#include "dap/adapter.h"
#include "dap/connection.h"
#include "dap/request_rules.h"

namespace t51::dap {
namespace {

// The client: requests queued in advance, with actions that run when they are reached.
class ScriptedClient : public Connection {
public:
    using Step = std::variant<Json, std::function<void()>>;
    void request(int64_t seq, const std::string &command, Json arguments = Json::object()) {
        script_.push_back(Json{{"seq", seq}, {"type", "request"}, {"command", command}, {"arguments", arguments}});
    }
    void then(std::function<void()> action) { script_.push_back(std::move(action)); }

    void start() override {}
    // An action ends a take with nothing, as a quiet moment on the wire would.
    std::optional<Incoming> take(int) override {
        if (script_.empty()) return std::nullopt;
        Step step = std::move(script_.front());
        script_.pop_front();
        if (auto *message = std::get_if<Json>(&step)) return Incoming{Incoming::Kind::Message, message->dump(), 0, {}};
        std::get<std::function<void()>>(step)();
        return std::nullopt;
    }
    bool ended() const override { return script_.empty(); }
    bool write(const std::string &body) override {
        sent.push_back(Json::parse(body));
        return true;
    }

    const Json &response(int64_t seq) const {
        for (const Json &m : sent)
            if (m["type"] == "response" && m["request_seq"] == seq) return m;
        static const Json none;
        ADD_FAILURE() << "no response to " << seq;
        return none;
    }
    std::vector<Json> events(const std::string &name) const {
        std::vector<Json> found;
        for (const Json &m : sent)
            if (m["type"] == "event" && m["event"] == name) found.push_back(m);
        return found;
    }
    std::vector<Json> sent;

private:
    std::deque<Step> script_;
};

// What the fake target holds and how its runs end.
struct Board {
    std::map<uint8_t, std::vector<uint8_t>> memory = {
        {T51_CLASS_DIRECT_DATA, std::vector<uint8_t>(0x100)},
        {T51_CLASS_INDIRECT_DATA, std::vector<uint8_t>(0x100)},
        {T51_CLASS_EXTERNAL_DATA, std::vector<uint8_t>(0x10000)},
        {T51_CLASS_CODE, std::vector<uint8_t>(0x10000)},
    };
    uint32_t pc = 0x0100;
    bool alive = true;
    // Each run: how it ends. A run with none left polls the client until it asks to stop.
    std::deque<session::RunEnd> runs;
    int runCount = 0;
};

class FakeTarget : public TargetSession {
public:
    FakeTarget(SessionEvents &events, const session::ToolPaths &paths, Board &board)
        : TargetSession(events, paths), board_(board) {}
    bool open(const LaunchArguments &, std::string &) override { return true; }
    void loadLabels(const std::string &) override {}
    bool readMemory(uint8_t memoryClass, uint32_t offset, uint8_t *bytes, uint32_t count, std::string &error) override {
        const std::vector<uint8_t> &space = board_.memory.at(memoryClass);
        if (offset > space.size() || count > space.size() - offset) return error = "outside", false;
        std::memcpy(bytes, space.data() + offset, count);
        return true;
    }
    bool writeMemory(uint8_t memoryClass, uint32_t offset, const uint8_t *bytes, uint32_t count,
                     std::string &error) override {
        std::vector<uint8_t> &space = board_.memory.at(memoryClass);
        if (offset > space.size() || count > space.size() - offset) return error = "outside", false;
        std::memcpy(space.data() + offset, bytes, count);
        return true;
    }
    std::vector<host::RegisterValue> registers() override { return {}; }
    uint32_t pc() override { return board_.pc; }
    StopInfo run(RunKind, uint32_t, const std::function<bool()> &stopWanted) override {
        ++board_.runCount;
        if (!board_.runs.empty()) {
            const session::RunEnd end = board_.runs.front();
            board_.runs.pop_front();
            return {board_.pc, end};
        }
        while (!stopWanted()) {
        }
        return {board_.pc, session::RunEnd::StopAsked};
    }
    std::vector<std::string> panelNames() const override { return {}; }
    // An empty list: looking breakpoints up needs no driver (setting them would).
    host::BreakpointList &breakpoints() override { return breakpoints_; }
    bool boardAlive() const override { return board_.alive; }
    std::string close() override { return {}; }

private:
    Board &board_;
    host::DriverExports noDriver_;
    host::BreakpointList breakpoints_{noDriver_};
};

struct Served {
    ScriptedClient client;
    Board board;
    // Serves the script to its end.
    void serve() {
        Adapter adapter(client, {}, [this](SessionEvents &events, const session::ToolPaths &paths) {
            return std::make_unique<FakeTarget>(events, paths, board);
        });
        adapter.serve();
    }
    // initialize, attach (which stops on entry) and configurationDone: seqs 1 to 3.
    void attached() {
        client.request(1, "initialize");
        client.request(2, "attach", {{"port", "sim"}});
        client.request(3, "configurationDone");
    }
};

std::string base64(std::initializer_list<uint8_t> bytes) {
    const std::vector<uint8_t> v(bytes);
    return toBase64(v.data(), v.size());
}

TEST(Handlers, InitializeAnnouncesTheCapabilitiesOfTheTable) {
    Served s;
    s.client.request(1, "initialize");
    s.serve();
    const Json &body = s.client.response(1)["body"];
    for (const RequestRule &rule : requestRules())
        for (const char *capability : rule.capabilities) EXPECT_EQ(body.value(capability, false), true) << capability;
    EXPECT_EQ(body["adapterName"], "dbg51");
}

TEST(Handlers, WriteMemoryPlacesEveryByteInsideItsSpaceOrNone) {
    const struct {
        std::string reference;
        Json offset;
        bool ok;
    } cases[] = {
        {"D:0x30", 0, true},
        {"D:0x30", -0x30, true},
        {"D:0x30", INT64_MAX - 0x30, false}, // the signed sum would wrap past the end
        {"D:0x30", INT64_MAX, false},
        {"D:0x30", INT64_MIN, false},
        {"D:0x30", UINT64_MAX, false}, // not a signed integer at all
        {"X:0xFFFF", 1, false},
        {"I:0xFF", 0, true},
    };
    for (const auto &c : cases) {
        Served s;
        s.attached();
        s.client.request(4, "writeMemory", {{"memoryReference", c.reference}, {"offset", c.offset}, {"data", base64({0x5A})}});
        s.serve();
        const Json &response = s.client.response(4);
        EXPECT_EQ(response["success"], c.ok) << c.reference << " + " << c.offset.dump() << ": " << response.dump();
        size_t written = 0;
        for (const auto &[memoryClass, bytes] : s.board.memory)
            for (uint8_t b : bytes) written += b == 0x5A;
        EXPECT_EQ(written, c.ok ? 1u : 0u) << c.reference << " + " << c.offset.dump();
    }
}

TEST(Handlers, ErrorsAreWordedForTheUser) {
    const struct {
        const char *command;
        Json arguments;
        const char *message;
    } cases[] = {
        {"setBreakpoints", {{"breakpoints", Json::array({{{"line", 3}}})}}, "argument 'source' is missing"},
        {"setBreakpoints", {{"source", 7}}, "argument 'source' must be an object"},
        {"fly", Json::object(), "unknown request 'fly'"},
        {"variables", {{"variablesReference", 1}, {"count", -2}}, "argument 'count' is out of range"},
        {"readMemory", {{"memoryReference", "Q:1"}, {"count", 1}}, "is not a memory reference"},
    };
    for (const auto &c : cases) {
        Served s;
        s.attached();
        s.client.request(4, c.command, c.arguments);
        s.serve();
        const Json &response = s.client.response(4);
        EXPECT_EQ(response["success"], false) << c.command;
        const std::string message = response.value("message", "");
        EXPECT_NE(message.find(c.message), std::string::npos) << c.command << ": " << message;
        EXPECT_EQ(message.find("json"), std::string::npos) << message;
    }
}

TEST(Handlers, ConfigurationDoneStartsTheProgramOncePerLaunch) {
    Served s;
    s.attached();
    s.client.request(4, "configurationDone");
    s.client.request(5, "configurationDone");
    s.serve();
    EXPECT_EQ(s.client.response(5)["success"], true);
    EXPECT_EQ(s.client.events("stopped").size(), 1u);
    EXPECT_EQ(s.board.runCount, 0);
}

TEST(Handlers, EachSessionEndsWithItsOwnTerminated) {
    Served s;
    s.attached();
    s.client.request(4, "terminate");
    s.client.request(5, "attach", {{"port", "sim"}});
    s.client.request(6, "terminate");
    s.client.request(7, "terminate"); // no session: nothing more to end
    s.serve();
    EXPECT_EQ(s.client.response(5)["success"], true);
    EXPECT_EQ(s.client.events("terminated").size(), 2u);
    EXPECT_EQ(s.client.events("exited").size(), 2u);
}

// A board lost during a run, or while halted: the client hears exited and terminated, and
// later requests that need the target are refused with the reason.
TEST(Handlers, ALostBoardEndsTheSessionAndLaterRequestsHearWhy) {
    const struct {
        const char *when;
        std::function<void(Served &)> lose;
        const char *reason;
    } cases[] = {
        {"during a run",
         [](Served &s) {
             s.board.runs.push_back(session::RunEnd::BoardGone);
             s.client.request(4, "continue");
         },
         "is gone"},
        {"when the driver stops",
         [](Served &s) {
             s.board.runs.push_back(session::RunEnd::DriverStopped);
             s.client.request(4, "continue");
         },
         "the driver stopped"},
        {"while halted", [](Served &s) { s.client.then([&s] { s.board.alive = false; }); }, "is gone"},
    };
    for (const auto &c : cases) {
        Served s;
        s.attached();
        c.lose(s);
        s.client.request(10, "stackTrace");
        s.client.request(11, "pause");
        s.serve();
        ASSERT_EQ(s.client.events("exited").size(), 1u) << c.when;
        EXPECT_EQ(s.client.events("exited")[0]["body"]["exitCode"], 1) << c.when;
        EXPECT_EQ(s.client.events("terminated").size(), 1u) << c.when;
        for (int seq : {10, 11}) {
            const Json &response = s.client.response(seq);
            EXPECT_EQ(response["success"], false) << c.when;
            EXPECT_NE(response.value("message", "").find(c.reason), std::string::npos)
                << c.when << ": " << response.dump();
        }
    }
}

// While the target runs, each request is answered, held until the target halts, or
// refused, as its rule says; only a pause ends the run with a stop.
TEST(Handlers, RequestsDuringARunFollowTheirRules) {
    const struct {
        const char *command;
        Json arguments;
        WhileRunning rule;
    } cases[] = {
        {"threads", Json::object(), WhileRunning::Answer},
        {"evaluate", {{"expression", "A"}}, WhileRunning::Refuse},
        {"readMemory", {{"memoryReference", "D:0"}, {"count", 1}}, WhileRunning::Refuse},
        {"setInstructionBreakpoints", {{"breakpoints", Json::array()}}, WhileRunning::HaltFirst},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(findRequest(c.command)->whileRunning, c.rule) << c.command;
        Served s;
        s.attached();
        // A quiet moment after each request ends that poll of the client.
        const auto quiet = [] {};
        s.client.request(4, "continue");
        s.client.request(5, c.command, c.arguments);
        s.client.then(quiet);
        s.client.request(6, "pause");
        s.client.then(quiet);
        s.client.request(7, "threads");
        s.serve();
        const Json &response = s.client.response(5);
        if (c.rule == WhileRunning::Refuse) {
            EXPECT_EQ(response["success"], false) << c.command;
            EXPECT_EQ(response.value("message", ""), "the target is running: pause it first");
        } else {
            EXPECT_EQ(response["success"], true) << c.command << ": " << response.dump();
        }
        // The entry stop, then the pause: a request held for the halt runs on after it.
        const std::vector<Json> stops = s.client.events("stopped");
        ASSERT_EQ(stops.size(), 2u) << c.command;
        EXPECT_EQ(stops[1]["body"]["reason"], "pause") << c.command;
        EXPECT_EQ(s.board.runCount, c.rule == WhileRunning::HaltFirst ? 2 : 1) << c.command;
    }
}

} // namespace
} // namespace t51::dap
