// The POSIX serial device on a real pseudo-terminal pair.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "platform/serial_device.h"
#include "platform/serial_line_speed.h"
#include "platform/serial_names.h"
#include "tests/support/wait.h"

namespace t51 {
namespace {

using Clock = std::chrono::steady_clock;

// The far end of the line: a raw pseudo-terminal master; the device opens its slave
// through TETHER51_COM7.
class PtyPair : public ::testing::Test {
protected:
    void SetUp() override {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        termios t{};
        tcgetattr(master, &t);
        cfmakeraw(&t);
        tcsetattr(master, TCSANOW, &t);
        setenv("TETHER51_COM7", ptsname(master), 1);
    }
    void TearDown() override {
        unsetenv("TETHER51_COM7");
        if (master >= 0) close(master);
    }
    std::unique_ptr<SerialDevice> openConfigured() {
        auto device = openPlatformSerialDevice("\\\\.\\COM7");
        if (!device) return nullptr;
        LineSettings line;
        device->getLineSettings(line);
        line.baudRate = 115200;
        line.binary = true;
        device->setLineSettings(line);
        SerialTimeouts t;
        t.readTotalMultiplierMs = 10;
        t.writeTotalConstantMs = 5000;
        device->setTimeouts(t);
        return device;
    }
    std::vector<uint8_t> readMaster(size_t n) {
        std::vector<uint8_t> got;
        while (got.size() < n) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            uint8_t b[512];
            const ssize_t k = ::read(master, b, std::min(sizeof b, n - got.size()));
            if (k <= 0) break;
            got.insert(got.end(), b, b + k);
        }
        return got;
    }
    int master = -1;
};

// Reads on a helper thread, so that a read that does not return fails the test instead
// of hanging it. Returns the count read, or -1 when the read was still waiting at the bound.
long readWithin(SerialDevice &device, uint8_t *buffer, size_t n, std::chrono::seconds bound) {
    std::atomic<long> got{-1};
    std::thread reader([&] { got = static_cast<long>(device.read(buffer, n)); });
    t51::test::waitUntil([&] { return got >= 0; }, bound);
    const long seen = got;
    reader.join();
    return seen;
}

// A read returns as soon as all its bytes are in; it does not wait out its time-out (here
// far longer than the bound). How fast it returns is a figure of bench_link_exchange.
TEST_F(PtyPair, ReadReturnsOnceAllBytesAreIn) {
    auto device = openConfigured();
    ASSERT_NE(device, nullptr);
    SerialTimeouts t;
    t.readTotalMultiplierMs = 10;
    t.readTotalConstantMs = 30000;
    device->setTimeouts(t);
    const uint8_t reply[7] = {0x06, 0, 0, 0, 0, 0, 0x04};
    ASSERT_EQ(::write(master, reply, sizeof reply), 7);
    uint8_t buffer[7] = {};
    EXPECT_EQ(readWithin(*device, buffer, 7, std::chrono::seconds(10)), 7) << "all bytes were in: no need to wait";
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 7), std::vector<uint8_t>(reply, reply + 7));
}

// A read that gets fewer bytes than it asked for waits out its time-out, 10 ms per byte
// asked for, and returns what came. The lower bound follows from the clock, not from the
// machine's speed; the upper one is a bound on a hang.
TEST_F(PtyPair, SilentReadWaitsTenMillisecondsPerByteAndReturnsWhatCame) {
    auto device = openConfigured();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(::write(master, "\x02", 1), 1);
    uint8_t buffer[5] = {};
    const auto begin = Clock::now();
    EXPECT_EQ(readWithin(*device, buffer, 5, std::chrono::seconds(10)), 1);
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(48)); // the read rounds its last wait down to whole ms
    EXPECT_EQ(buffer[0], 0x02);
}

TEST_F(PtyPair, SecondOpenerIsRefused) {
    auto first = openConfigured();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(openPlatformSerialDevice("\\\\.\\COM7"), nullptr);
    first.reset();
    EXPECT_NE(openPlatformSerialDevice("\\\\.\\COM7"), nullptr) << "free again once closed";
}

TEST_F(PtyPair, RandomBytesRoundTripUntouched) {
    auto device = openConfigured();
    ASSERT_NE(device, nullptr);
    std::mt19937 random(51);
    std::vector<uint8_t> bytes(256);
    for (auto &b : bytes) b = static_cast<uint8_t>(random());
    bytes[0] = 0x11; // XON, XOFF, CR, LF and ^C must all pass in binary mode
    bytes[1] = 0x13;
    bytes[2] = 0x0D;
    bytes[3] = 0x0A;
    bytes[4] = 0x03;
    ASSERT_EQ(device->write(bytes.data(), bytes.size()), bytes.size());
    EXPECT_EQ(readMaster(bytes.size()), bytes);
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), 256);
    std::vector<uint8_t> back(256);
    size_t got = 0;
    for (int call = 0; call < 10 && got < back.size(); ++call) got += device->read(back.data() + got, back.size() - got);
    EXPECT_EQ(back, bytes);
}

// The rate is read back from the far end of the line: a pseudo-terminal's master reports
// the settings its slave runs with.
TEST_F(PtyPair, EveryRateIsReallySetAndAnImpossibleOneFails) {
    auto device = openConfigured();
    ASSERT_NE(device, nullptr);
    for (uint32_t baud : {300u, 2400u, 115200u, 250000u, 1000000u}) {
        LineSettings line;
        ASSERT_TRUE(device->getLineSettings(line));
        line.baudRate = baud;
        EXPECT_TRUE(device->setLineSettings(line)) << baud;
        EXPECT_EQ(lineSpeed(master), baud) << "the line runs at the rate asked for";
        LineSettings back;
        ASSERT_TRUE(device->getLineSettings(back));
        EXPECT_EQ(back.baudRate, baud);
    }
    LineSettings line;
    ASSERT_TRUE(device->getLineSettings(line));
    line.baudRate = 0; // no line runs at 0 baud: to a serial port it means "hang up"
    EXPECT_FALSE(device->setLineSettings(line));
    EXPECT_EQ(lineSpeed(master), 1000000u) << "the old rate stays, and the caller knows";
}

// Once the far end has gone, the device says so at once instead of waiting out each
// time-out as if the line were only silent.
TEST_F(PtyPair, HungUpLineFailsAtOnce) {
    auto device = openConfigured();
    ASSERT_NE(device, nullptr);
    // A time-out far longer than the bound: only a read that gives up on the hang-up
    // comes back within it.
    SerialTimeouts t;
    t.readTotalMultiplierMs = 10;
    t.readTotalConstantMs = 30000;
    device->setTimeouts(t);
    close(master);
    master = -1;
    uint8_t buffer[100] = {};
    EXPECT_EQ(readWithin(*device, buffer, 100, std::chrono::seconds(10)), 0) << "a silent line would wait 31 s";
    EXPECT_EQ(device->write(buffer, 1), 0u);
}

TEST(SerialNames, ComNumbersMapWithoutCodeChanges) {
    unsetenv("TETHER51_COM3");
    unsetenv("TETHER51_PORT_DIR");
    EXPECT_EQ(serialDevicePath("\\\\.\\COM3"), "/dev/ttyS2");
    setenv("TETHER51_PORT_DIR", "/tmp/ports", 1);
    EXPECT_EQ(serialDevicePath("\\\\.\\COM3"), "/tmp/ports/com3");
    setenv("TETHER51_COM3", "/dev/ttyUSB0", 1);
    EXPECT_EQ(serialDevicePath("\\\\.\\COM3"), "/dev/ttyUSB0");
    unsetenv("TETHER51_COM3");
    unsetenv("TETHER51_PORT_DIR");
    // Every port number the driver can name, not only the first 999.
    EXPECT_EQ(serialDevicePath("\\\\.\\COM1000"), "/dev/ttyS999");
    EXPECT_EQ(serialDevicePath("\\\\.\\COM2147483647"), "/dev/ttyS2147483646");
    for (const char *bad : {"\\\\.\\COM0", "COM1", "\\\\.\\COMx", "\\\\.\\COM", "\\\\.\\COM2147483648",
                            "\\\\.\\COM-3", "\\\\.\\COM5x"})
        EXPECT_EQ(serialDevicePath(bad), "") << bad;
}

} // namespace
} // namespace t51
