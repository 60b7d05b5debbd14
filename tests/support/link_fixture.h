// A test's own monitor link over the scripted port: no driver state involved.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "link/monitor_link.h"
#include "tests/support/scripted_serial.h"

namespace t51::test {

class LinkTest : public ::testing::Test {
protected:
    // Opens the scripted port, as after a successful start.
    void openScriptedPort(PortSettings settings = {1, 115200}) {
        ASSERT_TRUE(link.open(settings));
        port->clearWrites();
    }

    std::shared_ptr<ScriptedSerial> port = std::make_shared<ScriptedSerial>();
    bool portPresent = true;
    std::vector<std::string> openedNames;
    MonitorLink link{[this](const std::string &name) -> std::unique_ptr<SerialDevice> {
        openedNames.push_back(name);
        if (!portPresent) return nullptr;
        return std::make_unique<ScriptedSerialDevice>(port);
    }};
};

} // namespace t51::test
