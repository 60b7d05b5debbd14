#include "link/closable_device.h"

#include <algorithm>
#include <cstdint>

namespace t51 {

void ClosableDevice::Released::signal() {
    std::lock_guard lock(mutex_);
    released_ = true;
    done_.notify_all();
}

bool ClosableDevice::Released::waitFor(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, bound, [this] { return released_; });
}

ClosableDevice::ClosableDevice(std::unique_ptr<SerialDevice> device, uint32_t readMsPerByte)
    : device_(std::move(device)),
      bytesPerReadCall_(readMsPerByte == 0 ? SIZE_MAX : std::max<size_t>(1, kLongestReadCallMs / readMsPerByte)) {}

ClosableDevice::~ClosableDevice() {
    device_.reset();
    released_->signal();
}

bool ClosableDevice::setQueueSizes(uint32_t inBytes, uint32_t outBytes) {
    return !closed_ && device_->setQueueSizes(inBytes, outBytes);
}
bool ClosableDevice::getLineSettings(LineSettings &settings) { return !closed_ && device_->getLineSettings(settings); }
bool ClosableDevice::setLineSettings(const LineSettings &settings) {
    return !closed_ && device_->setLineSettings(settings);
}
bool ClosableDevice::setTimeouts(const SerialTimeouts &timeouts) { return !closed_ && device_->setTimeouts(timeouts); }
bool ClosableDevice::purge() { return !closed_ && device_->purge(); }
bool ClosableDevice::purgeReceive() { return !closed_ && device_->purgeReceive(); }
// Each piece waits at most its own bytes' time, and a piece that times out has used up
// exactly that; the pieces together ask for n bytes' time, as one call for n would.
size_t ClosableDevice::read(uint8_t *buffer, size_t n) {
    size_t got = 0;
    for (size_t timeLeft = n; got < n && timeLeft > 0 && !closed_;) {
        const size_t asked = std::min({n - got, timeLeft, bytesPerReadCall_});
        got += device_->read(buffer + got, asked);
        timeLeft -= asked;
    }
    return got;
}
size_t ClosableDevice::write(const uint8_t *buffer, size_t n) { return closed_ ? 0 : device_->write(buffer, n); }

} // namespace t51
