// The driver's state record: the flags two host threads share, the register record, the
// code cache, what the host handed over, and the link to the monitor. The exports hold the
// one the host talks to; tests build their own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "link/monitor_link.h"
#include "platform/host_window.h"
#include "tether51/host.h"

namespace t51 {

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
    // An exit on one host thread and the closing checkLink of a run it interrupted can both
    // release the blocks, and a memory export on another thread may be reading or filling
    // them meanwhile: lookups and stores hold the lock too, so a release waits for them and
    // nothing frees twice.
    std::mutex lock;

    CodeCacheBlocks() = default;
    CodeCacheBlocks(const CodeCacheBlocks &) = delete;
    CodeCacheBlocks &operator=(const CodeCacheBlocks &) = delete;
    ~CodeCacheBlocks() { release(); }
    void release();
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

    // The port and every exchange with the monitor.
    MonitorLink link;
    // Keeps every touch of the RegisterRecord whole when two host threads meet (the end of
    // a run and a stop request, or a register window on its own thread). A step or run
    // claims the target under it, so a register export that found nothing running finishes
    // its exchanges before the target moves. Taken before the link's exchange lock.
    std::recursive_mutex registerLock;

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

    explicit DriverState(SerialOpener opener = {}) : link(std::move(opener)) {}
    DriverState(const DriverState &) = delete;
    DriverState &operator=(const DriverState &) = delete;

    PortSettings portSettings() const { return {comPort, baudRate}; }
    // True when a host request that needs the target is refused: the target runs, the
    // driver is not active, or the host has not handed over its window yet.
    bool refusesHost() const { return executing || !connected || hostWindow == nullptr; }
    // Puts the record back to its values at load: closes the port, frees the cache.
    void reset();
};

} // namespace t51
