// The open port as the driver holds it: the platform's device behind a close that takes
// effect at once. An exchange on another thread may still hold the device when the port
// is closed (the run thread's poll, for one); from the close on, its reads and writes fail
// without waiting, so it lets go within one read call already in progress, and a start
// that follows can open the exclusive port again.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/serial_device.h"

namespace t51 {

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

    explicit ClosableDevice(std::unique_ptr<SerialDevice> device);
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
    std::atomic<bool> closed_{false};
    std::shared_ptr<Released> released_ = std::make_shared<Released>();
};

} // namespace t51
