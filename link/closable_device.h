// The open port as the driver holds it: the platform's device behind a close that takes
// effect at once. An exchange on another thread may still hold the device when the port
// is closed (the run thread's poll, for one); from the close on, its reads and writes fail
// without waiting, so it lets go within one read call already in progress, and a start
// that follows can open the exclusive port again. A read's time-out grows with the bytes
// asked for and with a slow line's byte time, so a long read goes to the device in pieces
// of at most kLongestReadCallMs each, with the same window in all: a close waits for one
// piece at most, whatever the rate.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/serial_device.h"

namespace t51 {

// The longest one read call on the platform's device may wait (a single byte's time on a
// line slower than 1 byte in this time takes longer: 200 ms at the slowest rate, 50 baud).
inline constexpr uint32_t kLongestReadCallMs = 500;

class ClosableDevice final : public SerialDevice {
public:
    // Tells the closer when the platform's device is really closed.
    class Released {
    public:
        void signal();
        // True once the device is closed; false when the bound ran out first.
        bool waitFor(std::chrono::milliseconds bound);

    private:
        std::mutex mutex_;
        std::condition_variable done_;
        bool released_ = false;
    };

    // `readMsPerByte`: the device's read time-out per byte asked for (0: reads are not cut).
    ClosableDevice(std::unique_ptr<SerialDevice> device, uint32_t readMsPerByte);
    ~ClosableDevice() override;

    // Makes every read and write from now on fail at once.
    void close() { closed_ = true; }
    std::shared_ptr<Released> released() const { return released_; }

    bool setQueueSizes(uint32_t inBytes, uint32_t outBytes) override;
    bool getLineSettings(LineSettings &settings) override;
    bool setLineSettings(const LineSettings &settings) override;
    bool setTimeouts(const SerialTimeouts &timeouts) override;
    bool purge() override;
    bool purgeReceive() override;
    size_t read(uint8_t *buffer, size_t n) override;
    size_t write(const uint8_t *buffer, size_t n) override;

private:
    std::unique_ptr<SerialDevice> device_;
    size_t bytesPerReadCall_;
    std::atomic<bool> closed_{false};
    std::shared_ptr<Released> released_ = std::make_shared<Released>();
};

} // namespace t51
