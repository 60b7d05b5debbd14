// Target memory through the driver's memory export, and the texts hosts give when the
// export fails.
#pragma once

#include <cstdint>
#include <string>

#include "harness/driver_library.h"
#include "harness/variable_memory.h"

namespace t51::host {

// The driver's own word for the last exchange that failed where it gives one, else `guess`.
std::string linkReason(const host::DriverExports &driver, const char *guess);

// Why AG_MemAcc answered `result` (anything but T51_DONE); with the driver's own word for
// the failed exchange where it gives one.
std::string memoryFailure(const DriverExports &driver, uint32_t result, const T51AccessAddress &address,
                          bool write);

class DriverMemory : public ClassMemory {
public:
    explicit DriverMemory(const DriverExports &driver) : driver_(driver) {}

    bool readMemory(uint8_t memoryClass, uint32_t offset, uint8_t *bytes, uint32_t count,
                    std::string &error) override;
    bool writeMemory(uint8_t memoryClass, uint32_t offset, const uint8_t *bytes, uint32_t count,
                     std::string &error) override;

private:
    bool access(uint32_t request, uint8_t memoryClass, uint32_t offset, uint8_t *bytes, uint32_t count,
                std::string &error);

    const DriverExports &driver_;
};

} // namespace t51::host
