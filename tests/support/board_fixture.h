// Driver fixtures whose port is sim51's board (board_device.h): a real monitor over a real
// 8051 core, prepared through board() and looked at afterwards. A test that needs a fault
// at an exact request opens the scripted port instead, with the board answering behind it
// every request that the test does not silence.
#pragma once

#include <algorithm>
#include <functional>
#include <span>

#include "tests/support/board_device.h"
#include "tests/support/driver_fixture.h"

namespace t51::test {

// A request as the driver wrote it.
struct SentRequest {
    uint8_t command = 0;
    uint8_t space = 0;    // memory requests only
    uint16_t address = 0; // memory requests only
    uint8_t length = 0;   // memory requests only
    Bytes data;           // the bytes of a memory write
};

inline SentRequest decodeRequest(std::span<const uint8_t> w) {
    SentRequest r;
    if (w.empty()) return r;
    r.command = w[0];
    if ((r.command == 0x02 || r.command == 0x04) && w.size() >= 6) {
        r.space = w[1];
        r.address = static_cast<uint16_t>(w[2] << 8 | w[3]);
        r.length = w[4];
        if (r.command == 0x02 && w.size() >= 6u + r.length) r.data.assign(w.begin() + 5, w.begin() + 5 + r.length);
    }
    return r;
}

inline bool isRunFrame(const Bytes &w) { return w.size() == 10 && w[0] == 0x08 && w[1] == 0x00; }

// The board and the scripted port in front of it, for either fixture below.
class BoardPort {
protected:
    virtual ~BoardPort() = default;
    // The fixture's scripted port.
    virtual std::shared_ptr<ScriptedSerial> scriptedPort() const = 0;

    // The opener for the driver's link: the board, or the scripted port in front of it.
    SerialOpener boardOpener() {
        return [this](const std::string &) -> std::unique_ptr<SerialDevice> {
            if (behindScript) return std::make_unique<ScriptedSerialDevice>(scriptedPort());
            return std::make_unique<BoardDevice>(line);
        };
    }
    // Opens the board as the state's port, as after a successful start.
    void openBoardFor(DriverState &state) {
        behindScript = false;
        ASSERT_TRUE(state.link.open(state.portSettings()));
        line->clearWrites();
    }
    // Opens the scripted port, the board answering every request that silentFor lets through.
    void openBoardBehindScriptFor(DriverState &state) {
        behindScript = true;
        scriptedPort()->responder = [this](std::span<const uint8_t> w) -> Bytes {
            if (silentFor && silentFor(decodeRequest(w))) return {};
            return line->answer(w);
        };
        ASSERT_TRUE(state.link.open(state.portSettings()));
        scriptedPort()->clearWrites();
    }

    sim::InProcessBoard &board() { return line->board(); }

    // What the driver has written to whichever port is open.
    std::vector<Bytes> written() const { return behindScript ? scriptedPort()->writes() : line->writes(); }
    void clearWritten() {
        scriptedPort()->clearWrites();
        line->clearWrites();
    }
    std::vector<SentRequest> sentOf(uint8_t command) const {
        std::vector<SentRequest> out;
        for (const Bytes &w : written())
            if (!w.empty() && w[0] == command) out.push_back(decodeRequest(w));
        return out;
    }

    // What the monitor made of the requests it heard.
    int runsStarted() const {
        return line->countHeard([](const HeardRequest &r) { return isRunFrame(r.bytes) && !r.whileRunning; });
    }
    int pollsWhileRunning() const { return heardOfKind(sim::ParsedRequest::Kind::Sync, true); }
    int stopBytesWhileHalted() const { return heardOfKind(sim::ParsedRequest::Kind::Stop, false); }
    // Framed requests that reached a running program (each gets a busy acknowledgement).
    int busyReplies() const { return heardOfKind(sim::ParsedRequest::Kind::Frame, true); }

    std::shared_ptr<BoardLine> line = std::make_shared<BoardLine>();
    // Requests for which this returns true get no answer on the scripted port.
    std::function<bool(const SentRequest &)> silentFor;
    bool behindScript = false;

private:
    int heardOfKind(sim::ParsedRequest::Kind kind, bool whileRunning) const {
        return line->countHeard([=](const HeardRequest &r) { return r.kind == kind && r.whileRunning == whileRunning; });
    }
};

// DriverTest (the driver's one state) over the board.
class BoardDriverTest : public DriverTest, public BoardPort {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        setSerialOpener(boardOpener());
    }
    std::shared_ptr<ScriptedSerial> scriptedPort() const override { return port; }
    void openBoard() { openBoardFor(driverState()); }
    void openBoardBehindScript() { openBoardBehindScriptFor(driverState()); }
};

// StateTest (a driver state of the test's own) over the board.
class BoardStateTest : public ::testing::Test, public BoardPort {
protected:
    static constexpr unsigned kHostMessage = 0x8051;

    void SetUp() override { prepareHostSide(state, window, kHostMessage); }
    void openBoard() { openBoardFor(state); }
    void openBoardBehindScript() { openBoardBehindScriptFor(state); }
    std::shared_ptr<ScriptedSerial> scriptedPort() const override { return port; }

    std::shared_ptr<ScriptedSerial> port = std::make_shared<ScriptedSerial>();
    RecordingWindow window;
    DriverState state{boardOpener()};
};

} // namespace t51::test
