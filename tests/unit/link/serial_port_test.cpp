#include <gtest/gtest.h>

#include "tests/support/driver_fixture.h"

namespace t51::test {
namespace {

class SerialPort : public DriverTest {};

TEST_F(SerialPort, OpensByWindowsNameWithTheFixedSettings) {
    driverState().comPort = 12;
    driverState().baudRate = 9600;
    ASSERT_EQ(openPort(), 1);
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
    setSerialOpener([this, &closedBeforeOpen](const std::string &) -> std::unique_ptr<SerialDevice> {
        closedBeforeOpen.push_back(port->closes);
        return std::make_unique<ScriptedSerialDevice>(port);
    });
    ASSERT_EQ(openPort(), 1);
    ASSERT_EQ(openPort(), 1);
    EXPECT_EQ(closedBeforeOpen, (std::vector<int>{0, 1}));
    EXPECT_EQ(port->opens, 2);
    EXPECT_EQ(port->closes, 1);
    closePort();
    closePort();
    EXPECT_EQ(port->closes, 2);
}

TEST_F(SerialPort, FailedOpenLeavesNoPortAndNothingIsSent) {
    portPresent = false;
    EXPECT_EQ(openPort(), 0);
    EXPECT_EQ(currentPort(), nullptr);
    uint8_t buffer[4];
    EXPECT_EQ(readMemory(buffer, 0, 4, MonitorSpace::Code), 0);
    EXPECT_EQ(syncMonitor(1), 0);
}

// A port left at another rate than the one asked for would talk past the monitor while
// reporting success.
TEST_F(SerialPort, RateThePortRefusesFailsTheOpen) {
    driverState().baudRate = 300;
    port->refusedBaudRate = 300;
    EXPECT_EQ(openPort(), 0);
    EXPECT_EQ(currentPort(), nullptr);
    EXPECT_EQ(port->closes, port->opens) << "the refused device is not kept open";
    EXPECT_EQ(syncMonitor(1), 0);
    EXPECT_TRUE(port->writes().empty());
}

} // namespace
} // namespace t51::test
