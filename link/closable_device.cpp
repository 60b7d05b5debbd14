#include "link/closable_device.h"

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

ClosableDevice::ClosableDevice(std::unique_ptr<SerialDevice> device) : device_(std::move(device)) {}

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
size_t ClosableDevice::read(uint8_t *buffer, size_t n) { return closed_ ? 0 : device_->read(buffer, n); }
size_t ClosableDevice::write(const uint8_t *buffer, size_t n) { return closed_ ? 0 : device_->write(buffer, n); }

} // namespace t51
