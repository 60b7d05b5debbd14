#include "harness/driver_memory.h"

#include <algorithm>
#include <vector>

#include "harness/memory_location.h"

namespace t51::host {
namespace {
// The most one request asks of the driver.
constexpr uint32_t kPiece = 4096;
} // namespace

std::string linkReason(const host::DriverExports &driver, const char *guess) {
    // A driver that keeps the reason says what it was; otherwise the likeliest is given.
    const char *reason = driver.linkFailure ? driver.linkFailure() : nullptr;
    return reason ? reason : guess;
}

std::string memoryFailure(const host::DriverExports &driver, uint32_t result, const T51AccessAddress &address,
                          bool write) {
    switch (result) {
    case T51_REFUSED: return "the driver refused: the target is running or the driver is not connected";
    case T51_READ_FAILED:
        return "read failed at " + formatLocation(address.errorAddress) + ": " +
               linkReason(driver, "no answer from the target");
    case T51_WRITE_FAILED:
        return "write failed at " + formatLocation(address.errorAddress) + ": " +
               linkReason(driver, "the target did not acknowledge it");
    case T51_NOT_HANDLED: return "the driver does not handle this request";
    default: return std::string(write ? "write" : "read") + " failed (driver result " + std::to_string(result) + ")";
    }
}

bool DriverMemory::access(uint32_t request, uint8_t memoryClass, uint32_t offset, uint8_t *bytes, uint32_t count,
                          std::string &error) {
    for (uint32_t done = 0; done < count; done += kPiece) {
        T51AccessAddress address{T51_ADDRESS(memoryClass, offset + done), 0};
        const uint32_t length = std::min(kPiece, count - done);
        const uint32_t result = driver_.memAcc(request, bytes + done, &address, length);
        if (result != T51_DONE) {
            error = memoryFailure(driver_, result, address, request == T51_MEM_WRITE);
            return false;
        }
    }
    return true;
}

bool DriverMemory::readMemory(uint8_t memoryClass, uint32_t offset, uint8_t *bytes, uint32_t count,
                              std::string &error) {
    return access(T51_MEM_READ, memoryClass, offset, bytes, count, error);
}

bool DriverMemory::writeMemory(uint8_t memoryClass, uint32_t offset, const uint8_t *bytes, uint32_t count,
                               std::string &error) {
    std::vector<uint8_t> copy(bytes, bytes + count); // the export takes a writable buffer
    return access(T51_MEM_WRITE, memoryClass, offset, copy.data(), count, error);
}

} // namespace t51::host
