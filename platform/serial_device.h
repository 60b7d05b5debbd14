// The serial device seam: exactly what the monitor link needs of a COM port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace t51 {

enum class Parity : uint8_t { None, Odd, Even, Mark, Space };
enum class StopBits : uint8_t { One, OneAndHalf, Two };

// The line settings the driver changes; everything else the port reported is kept by the
// implementation and written back unchanged.
struct LineSettings {
    uint32_t baudRate = 0;
    bool binary = false;
    uint8_t dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
};

struct SerialTimeouts {
    uint32_t readIntervalMs = 0;
    uint32_t readTotalMultiplierMs = 0;
    uint32_t readTotalConstantMs = 0;
    uint32_t writeTotalMultiplierMs = 0;
    uint32_t writeTotalConstantMs = 0;
};

class SerialDevice {
public:
    virtual ~SerialDevice() = default;

    virtual bool setQueueSizes(uint32_t inBytes, uint32_t outBytes) = 0;
    virtual bool getLineSettings(LineSettings &settings) = 0;
    // False only when the port is known not to run at these settings afterwards.
    virtual bool setLineSettings(const LineSettings &settings) = 0;
    virtual bool setTimeouts(const SerialTimeouts &timeouts) = 0;
    // Aborts pending transfers and empties both queues.
    virtual bool purge() = 0;
    // Empties the receive queue only.
    virtual bool purgeReceive() = 0;
    // Reads up to n bytes; returns what arrived when all n are in or the total time-out
    // (multiplier x n + constant) has expired. Returns 0 on failure.
    virtual size_t read(uint8_t *buffer, size_t n) = 0;
    // Writes n bytes within the write time-out; returns the count written.
    virtual size_t write(const uint8_t *buffer, size_t n) = 0;
};

// Opens a device by its Windows name ("\\.\COMn") for exclusive read and write, or
// returns null. On Windows the name is used as it is; elsewhere COMn is mapped to a
// device path (see serial_names.h).
std::unique_ptr<SerialDevice> openPlatformSerialDevice(const std::string &name);

using SerialOpener = std::function<std::unique_ptr<SerialDevice>(const std::string &name)>;

// The opener the driver uses; tests install a fake here. Passing an empty function
// restores the platform's.
void setSerialOpener(SerialOpener opener);
std::unique_ptr<SerialDevice> openSerialDevice(const std::string &name);

} // namespace t51
