#include <gtest/gtest.h>

#include "platform/serial_comm_state.h"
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

// A Win32 COM port as its driver behaves: GetCommState and SetCommState answer as the case
// says, and a refused SetCommState leaves the port's state as it was.
class FakeCommPort final : public SerialDevice, CommStateCalls {
public:
    FakeCommPort(std::shared_ptr<ScriptedSerial> line, bool readWorks, bool writeWorks)
        : inner_(std::move(line)), readWorks_(readWorks), writeWorks_(writeWorks) {}

    CommState state{9600, true, 7, Parity::Even, StopBits::Two, true, true};
    std::vector<CommState> written;

    bool setQueueSizes(uint32_t in, uint32_t out) override { return inner_.setQueueSizes(in, out); }
    bool getLineSettings(LineSettings &l) override { return getCommLine(*this, l); }
    bool setLineSettings(const LineSettings &l) override { return setCommLine(*this, l); }
    bool setTimeouts(const SerialTimeouts &t) override { return inner_.setTimeouts(t); }
    bool purge() override { return inner_.purge(); }
    bool purgeReceive() override { return inner_.purgeReceive(); }
    size_t read(uint8_t *b, size_t n) override { return inner_.read(b, n); }
    size_t write(const uint8_t *b, size_t n) override { return inner_.write(b, n); }

private:
    bool readState(CommState &s) override {
        s = readWorks_ ? state : CommState{};
        return readWorks_;
    }
    bool writeState(const CommState &s) override {
        written.push_back(s);
        // Windows refuses a rate of 0; this driver refuses everything.
        if (!writeWorks_ || s.baudRate == 0) return false;
        state = s;
        return true;
    }

    ScriptedSerialDevice inner_;
    bool readWorks_, writeWorks_;
};

// The Win32 port does not look at the outcome of its line settings: virtual COM drivers
// that refuse GetCommState or SetCommState still carry data, and a rate the port refuses
// (0 from the setup dialog) leaves the line as it was. The port opens in every case, asks
// once for the monitor's line with XON/XOFF off, and carries the exchanges.
TEST_F(SerialPort, Win32PortOpensWhateverItsLineSettingsAnswer) {
    const struct {
        const char *what;
        bool readWorks, writeWorks;
        int baud;
        uint32_t rateAfter; // what the port runs at afterwards
    } cases[] = {
        {"both calls work", true, true, 115200, 115200},
        {"SetCommState fails", true, false, 115200, 9600},
        {"GetCommState fails", false, true, 115200, 115200},
        {"both fail", false, false, 115200, 9600},
        {"rate 0 from the setup dialog", true, true, 0, 9600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeCommPort *fake = nullptr;
        MonitorLink win32([&](const std::string &) -> std::unique_ptr<SerialDevice> {
            auto device = std::make_unique<FakeCommPort>(port, c.readWorks, c.writeWorks);
            fake = device.get();
            return device;
        });
        ASSERT_TRUE(win32.open({3, c.baud}));
        ASSERT_NE(fake, nullptr);
        ASSERT_EQ(fake->written.size(), 1u);
        const CommState &asked = fake->written[0];
        EXPECT_EQ(asked.baudRate, static_cast<uint32_t>(c.baud));
        EXPECT_TRUE(asked.binary);
        EXPECT_EQ(asked.byteSize, 8);
        EXPECT_EQ(asked.parity, Parity::None);
        EXPECT_EQ(asked.stopBits, StopBits::One);
        EXPECT_FALSE(asked.outX) << "XON/XOFF would swallow reply bytes 0x11 and 0x13";
        EXPECT_FALSE(asked.inX);
        EXPECT_EQ(fake->state.baudRate, c.rateAfter);
        port->responder = [](std::span<const uint8_t>) { return ack(); };
        EXPECT_TRUE(win32.sendStartFlag(true)) << "the open port carries the exchanges";
        port->responder = nullptr;
    }
}

} // namespace
} // namespace t51::test
