// The driver's one module-level state record.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/host_window.h"
#include "tether51/host.h"

namespace t51 {

class SerialDevice;
class ClosableDevice;

// The driver's copy of the 8051 register set, valid while registersValid is set.
struct RegisterRecord {
    uint8_t r[8] = {};
    uint32_t pc = 0; // host address, code class form after a refresh
    uint8_t sp = 0;
    uint8_t psw = 0;
    uint8_t b = 0;
    uint8_t acc = 0;
    uint8_t dpl = 0;
    uint8_t dph = 0;
};

// Shadow image of the 64 KB code memory plus one attribute word per address; both
// blocks hold 8 spare entries past 0xFFFF.
struct CodeCacheBlocks {
    static constexpr uint32_t kEntries = 65544;
    uint8_t *image = nullptr;
    uint16_t *attributes = nullptr;
};

struct DriverState {
    // Flags that two host threads share (the run thread and the stop thread) are atomics.
    std::atomic<int> connected{1};
    std::atomic<int> executing{0};
    std::atomic<int> stopRequested{0};
    std::atomic<int> flashMode{0};
    std::atomic<int> registersValid{0};
    // Set when the last register refresh failed: the record holds older values, and the
    // reads that answer from it say so. Cleared by the next refresh that works.
    std::atomic<int> registersStale{0};
    std::atomic<uint32_t> currentPc{0};

    // The open port (portHandle); null while no port is open. Guarded by portMutex so a
    // stop byte written from another thread never sees a device that is being closed.
    std::shared_ptr<ClosableDevice> port;
    std::mutex portMutex;
    // Keeps two threads' exchanges apart on the port; the stop byte passes without it.
    std::mutex exchangeMutex;

    int comPort = 0;
    int baudRate = 0;
    int optionO = 0;

    T51ProgressRecord progress{};
    RegisterRecord registers{};
    CodeCacheBlocks codeCache{};

    HostWindowHandle hostWindow = nullptr;
    void **hostActiveWindowSlot = nullptr;
    uint32_t hostMessage = 0;
    T51HostService hostService = nullptr;
    T51BreakpointRecord **hostBreakpointList = nullptr;
    uint32_t *hostPcSlot = nullptr;
    uint8_t *hostTargetRecord = nullptr;
    uint32_t activeBreakpoints = 0;
};

DriverState &driverState();

// Puts the state back to its values at load (closes the port, frees the cache); for tests.
void resetDriverStateForTest();

std::shared_ptr<SerialDevice> currentPort();

} // namespace t51
