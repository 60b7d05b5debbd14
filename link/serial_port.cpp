#include <cstdio>

#include "driver/driver_state.h"
#include "link/monitor_link.h"
#include "platform/serial_device.h"

namespace t51 {

std::string comDeviceName(int comPort) {
    char name[32];
    std::snprintf(name, sizeof name, "\\\\.\\COM%d", comPort);
    return name;
}

int openPort() {
    closePort();
    DriverState &s = driverState();
    std::shared_ptr<SerialDevice> device = openSerialDevice(comDeviceName(s.comPort));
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

    std::lock_guard lock(s.portMutex);
    s.port = std::move(device);
    return 1;
}

void closePort() {
    DriverState &s = driverState();
    std::shared_ptr<SerialDevice> old;
    {
        std::lock_guard lock(s.portMutex);
        old.swap(s.port);
    }
    // The device closes when the last exchange that still holds it lets go.
}

} // namespace t51
