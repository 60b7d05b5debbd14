// A test fixture that puts the driver back to its load state, hands it a scripted port
// and a host window that records every message.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver_instance.h"
#include "driver/requests.h"
#include "link/monitor_link.h"
#include "tests/support/scripted_serial.h"
#include "tether51/host.h"

namespace t51::test {

struct HostMessage {
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
    bool posted;
    std::string text; // for text messages (wParam 6 and 12)
};

struct RecordingWindow : HostWindowRecord {
    std::vector<HostMessage> messages;
    RecordingWindow() {
        send = [](HostWindowRecord *self, unsigned m, uintptr_t w, intptr_t l) -> intptr_t {
            auto *r = static_cast<RecordingWindow *>(self);
            std::string text;
            if ((w == T51_MSG_TEXT || w == T51_MSG_FLASH_TEXT) && l) text = reinterpret_cast<const char *>(l);
            r->messages.push_back({m, w, l, false, text});
            return 0;
        };
        post = [](HostWindowRecord *self, unsigned m, uintptr_t w, intptr_t l) {
            static_cast<RecordingWindow *>(self)->messages.push_back({m, w, l, true, {}});
        };
    }
    int count(uintptr_t wParam) const {
        int n = 0;
        for (const auto &m : messages) n += m.wParam == wParam;
        return n;
    }
};

class DriverTest : public ::testing::Test {
protected:
    static constexpr unsigned kHostMessage = 0x8051;

    void SetUp() override {
        resetDriverStateForTest();
        port = std::make_shared<ScriptedSerial>();
        setSerialOpener([this](const std::string &name) -> std::unique_ptr<SerialDevice> {
            openedNames.push_back(name);
            if (!portPresent) return nullptr;
            return std::make_unique<ScriptedSerialDevice>(port);
        });
        DriverState &s = driverState();
        s.comPort = 1;
        s.baudRate = 115200;
    }
    void TearDown() override {
        resetDriverStateForTest();
        setSerialOpener({});
    }

    // Hands the driver the host window and message number, as a host does before start.
    void attachHostWindow() {
        DriverState &s = driverState();
        s.hostWindow = &window;
        s.hostMessage = kHostMessage;
    }
    // Opens the scripted port directly (no sync), as after a successful start.
    void openScriptedPort() {
        DriverState &s = driverState();
        ASSERT_TRUE(s.link.open(s.portSettings()));
        port->clearWrites();
    }

    std::shared_ptr<ScriptedSerial> port;
    bool portPresent = true;
    std::vector<std::string> openedNames;
    RecordingWindow window;
};

// What a host has handed a driver state by the time it starts: the port settings, its
// window and its message number.
inline void prepareHostSide(DriverState &s, RecordingWindow &window, unsigned hostMessage) {
    s.comPort = 1;
    s.baudRate = 115200;
    s.hostWindow = &window;
    s.hostMessage = hostMessage;
}

// A driver state of the test's own over the scripted port, with the recording window: for
// tests of target code that do not go through the exports, so nothing of the driver's one
// state is involved.
class StateTest : public ::testing::Test {
protected:
    static constexpr unsigned kHostMessage = 0x8051;

    void SetUp() override { prepareHostSide(state, window, kHostMessage); }
    void openScriptedPort() {
        ASSERT_TRUE(state.link.open(state.portSettings()));
        port->clearWrites();
    }

    std::shared_ptr<ScriptedSerial> port = std::make_shared<ScriptedSerial>();
    RecordingWindow window;
    DriverState state{[this](const std::string &) -> std::unique_ptr<SerialDevice> {
        return std::make_unique<ScriptedSerialDevice>(port);
    }};
};

} // namespace t51::test
