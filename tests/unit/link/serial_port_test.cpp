#include <gtest/gtest.h>

#include "tests/support/link_fixture.h"

namespace t51::test {
namespace {

class SerialPort : public LinkTest {};

TEST_F(SerialPort, OpensByWindowsNameWithTheFixedSettings) {
    ASSERT_TRUE(link.open({12, 9600}));
    ASSERT_EQ(openedNames.size(), 1u);
    EXPECT_EQ(openedNames[0], "\\\\.\\COM12");
    EXPECT_EQ(port->line.baudRate, 9600u);
    EXPECT_TRUE(port->line.binary);
    EXPECT_EQ(port->line.dataBits, 8);
    EXPECT_EQ(port->line.parity, Parity::None);
    EXPECT_EQ(port->line.stopBits, StopBits::One);
    EXPECT_EQ(port->timeouts.readIntervalMs, 0u);
    EXPECT_EQ(port->timeouts.readTotalMultiplierMs, 10u);
    EXPECT_EQ(port->timeouts.readTotalConstantMs, 0u);
    EXPECT_EQ(port->timeouts.writeTotalMultiplierMs, 0u);
    EXPECT_EQ(port->timeouts.writeTotalConstantMs, 5000u);
    EXPECT_EQ(port->purges, 1);
    EXPECT_EQ(port->inQueue, 8192u);
    EXPECT_EQ(port->outQueue, 8192u);
}

TEST_F(SerialPort, ReopenClosesTheOldPortAndCloseIsIdempotent) {
    // A COM port opens exclusively: the old one must be closed before the new one opens.
    std::vector<int> closedBeforeOpen;
    MonitorLink reopened([this, &closedBeforeOpen](const std::string &) -> std::unique_ptr<SerialDevice> {
        closedBeforeOpen.push_back(port->closes);
        return std::make_unique<ScriptedSerialDevice>(port);
    });
    ASSERT_TRUE(reopened.open({1, 115200}));
    ASSERT_TRUE(reopened.open({1, 115200}));
    EXPECT_EQ(closedBeforeOpen, (std::vector<int>{0, 1}));
    EXPECT_EQ(port->opens, 2);
    EXPECT_EQ(port->closes, 1);
    reopened.close();
    reopened.close();
    EXPECT_EQ(port->closes, 2);
}

TEST_F(SerialPort, FailedOpenLeavesNoPortAndNothingIsSent) {
    portPresent = false;
    EXPECT_EQ(link.open({1, 115200}).error, LinkError::NoPort);
    EXPECT_FALSE(link.isOpen());
    uint8_t buffer[4];
    EXPECT_FALSE(link.readMemory(buffer, 0, 4, MonitorSpace::Code));
    EXPECT_FALSE(link.sync(1));
}

// A port left at another rate than the one asked for would talk past the monitor while
// reporting success.
TEST_F(SerialPort, RateThePortRefusesFailsTheOpen) {
    port->refusedBaudRate = 300;
    EXPECT_FALSE(link.open({1, 300}));
    EXPECT_FALSE(link.isOpen());
    EXPECT_EQ(port->closes, port->opens) << "the refused device is not kept open";
    EXPECT_FALSE(link.sync(1));
    EXPECT_TRUE(port->writes().empty());
}

} // namespace
} // namespace t51::test
