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
    std::atomic<uint32_t> currentPc{0};
    // What is known of a target that an exit left running (the exit sends it nothing).
    enum class LeftRunning : int {
        No,
        AtExit,             // an exit came while a step or run was in progress
        SilentAtStart,      // and a start since found the monitor silent
    };
    std::atomic<LeftRunning> targetLeftRunning{LeftRunning::No};

    // The port and every exchange with the monitor.
    MonitorLink link;
    // Keeps the register record's exchanges whole when two host threads meet (the end of a
    // run and a stop request, a refresh and a write-back). A step or run claims the target
    // under it, so a host request that found nothing running finishes its exchanges before
    // the target moves (see claimForHost). Taken before the link's exchange lock.
    std::recursive_mutex registerLock;
    // Guards the record's fields, registerFailure and registersEverRead, and is held only
    // while they are read or written, never across an exchange: the host's register window
    // reads the record under it alone, so it never waits behind a step or a refresh. Every
    // writer also holds registerLock, so a writer may read the fields without it.
    mutable std::mutex recordMutex;

    int comPort = 0;
    int baudRate = 0;
    int optionO = 0;

    T51ProgressRecord progress{};
    RegisterRecord registers{};
    // Why the last refresh did not read the registers, while the record holds what it kept
    // from before (done when they were read). Reads answer from the record with this failure
    // until registersValid is cleared, without asking a silent target again.
    LinkResult registerFailure{};
    // Whether any refresh has read the registers since load: values never read are unknown.
    bool registersEverRead = false;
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
    // Claims the target for one host request that needs it. Empty (owns no lock) when the
    // request is refused: refused at once while a step or run is in progress, without
    // waiting behind it. Otherwise the register lock, under which a step or run must claim
    // the target, is held until the request's last exchange is done.
    std::unique_lock<std::recursive_mutex> claimForHost() {
        return claimUnless([this] { return refusesHost(); });
    }
    // The same for the register window's setter, which asks for no host window.
    std::unique_lock<std::recursive_mutex> claimForRegisterWindow() {
        return claimUnless([this] { return executing || !connected; });
    }

    // The record with what is known of it, read under recordMutex.
    struct RegisterSnapshot {
        RegisterRecord record;
        LinkResult failure;
        bool everRead = false;
    };
    RegisterSnapshot registerSnapshot() const;
    // Changes the record's fields under recordMutex; the caller holds registerLock.
    template <typename Edit> void editRegisters(Edit edit) {
        std::lock_guard guard(recordMutex);
        edit(registers);
    }
    // Writes the record's program counter into the host's variable, when it gave one.
    void handPcToHost();
    // Puts the record back to its values at load: closes the port, frees the cache.
    void reset();

private:
    template <typename Refuses> std::unique_lock<std::recursive_mutex> claimUnless(Refuses refuses) {
        // The test before the lock keeps a host thread from queueing behind a step-off
        // that holds it; the test under the lock closes the gap in which a run may begin.
        if (refuses()) return {};
        std::unique_lock claim(registerLock);
        if (refuses()) return {};
        return claim;
    }
};

} // namespace t51
