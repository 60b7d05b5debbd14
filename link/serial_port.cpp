#include <cstdio>

#include "driver/driver_state.h"
#include "link/closable_device.h"
#include "link/monitor_link.h"
#include "platform/serial_device.h"

namespace t51 {
namespace {

// How long a close waits for an exchange on another thread to let go of the device. Once
// closed, the device fails every call at once, so the exchange leaves within the read
// call it is in: 10 ms per byte asked for, at most 1.3 s for a 128-byte read.
constexpr auto kReleaseBound = std::chrono::milliseconds(2000);

} // namespace

std::string comDeviceName(int comPort) {
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", comPort);
    return name;
}

int openPort() {
    closePort();
    DriverState &s = driverState();
    std::unique_ptr<SerialDevice> device = openSerialDevice(comDeviceName(s.comPort));
    if (!device) return 0;

    // A port that refuses the line settings (a rate it cannot run at) is no link: kept
    // open, it would stay at its old rate and every exchange would talk past the
    // monitor. The other settings' outcomes are not looked at.
    device->setQueueSizes(8192, 8192);
    LineSettings line;
    device->getLineSettings(line);
    line.baudRate = static_cast<uint32_t>(s.baudRate);
    line.binary = true;
    line.dataBits = 8;
    line.parity = Parity::None;
    line.stopBits = StopBits::One;
    if (!device->setLineSettings(line)) return 0;
    SerialTimeouts timeouts;
    timeouts.readTotalMultiplierMs = 10;
    timeouts.writeTotalConstantMs = 5000;
    device->setTimeouts(timeouts);
    device->purge();

    auto open = std::make_shared<ClosableDevice>(std::move(device));
    std::lock_guard lock(s.portMutex);
    s.port = std::move(open);
    return 1;
}

void closePort() {
    DriverState &s = driverState();
    std::shared_ptr<ClosableDevice> old;
    {
        std::lock_guard lock(s.portMutex);
        old.swap(s.port);
    }
    if (!old) return;
    // The port is exclusive: until the last exchange that holds the device lets go, nobody
    // (a start that follows at once included) can open it again.
    old->close();
    const std::shared_ptr<ClosableDevice::Released> released = old->released();
    old.reset();
    released->waitFor(kReleaseBound);
}

} // namespace t51
