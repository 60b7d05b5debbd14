#include "target/code_cache.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "driver/driver_state.h"
#include "driver/host_link.h"

namespace t51 {
namespace {

constexpr uint32_t kEntries = CodeCacheBlocks::kEntries;

uint32_t indexOf(uint32_t address) { return address & 0xFFFF; }

// An exit on one host thread and the closing checkLink of a run it interrupted can both
// release the blocks, and a memory export on another thread may be reading or filling
// them meanwhile: lookups and stores hold the lock too, so a release waits for them and
// nothing frees twice.
std::mutex &blocksLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

void resetCodeCache() {
    std::lock_guard lock(blocksLock());
    CodeCacheBlocks &c = driverState().codeCache;
    if (c.image == nullptr) {
        // Allocation failure leaves the cache unallocated; lookups then miss and stores do nothing.
        c.image = new (std::nothrow) uint8_t[kEntries]();
        c.attributes = c.image ? new (std::nothrow) uint16_t[kEntries]() : nullptr;
        if (c.attributes == nullptr) {
            delete[] c.image;
            c.image = nullptr;
            return;
        }
    }
    std::fill_n(c.attributes, kEntries, kAttrReset);
}

void releaseCodeCache() {
    std::lock_guard lock(blocksLock());
    CodeCacheBlocks &c = driverState().codeCache;
    if (c.image == nullptr) return;
    delete[] c.image;
    delete[] c.attributes;
    c.image = nullptr;
    c.attributes = nullptr;
}

void storeCodeBytes(const uint8_t *source, uint32_t address, uint32_t count) {
    std::lock_guard lock(blocksLock());
    CodeCacheBlocks &c = driverState().codeCache;
    if (source == nullptr || count == 0 || c.image == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = indexOf(address + i);
        c.image[at] = source[i];
        c.attributes[at] |= kAttrCached;
    }
}

bool lookupCodeBytes(uint8_t *destination, uint32_t address, uint32_t count) {
    std::lock_guard lock(blocksLock());
    const CodeCacheBlocks &c = driverState().codeCache;
    if (destination == nullptr || c.image == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = indexOf(address + i);
        if ((c.attributes[at] & kAttrCached) == 0) return false;
        destination[i] = c.image[at];
    }
    return true;
}

void forgetCodeBytes(uint32_t address, uint32_t count) {
    std::lock_guard lock(blocksLock());
    CodeCacheBlocks &c = driverState().codeCache;
    if (c.attributes == nullptr) return;
    for (uint32_t i = 0; i < std::min(count, kCodeSpaceBytes); ++i)
        c.attributes[indexOf(address + i)] &= static_cast<uint16_t>(~kAttrCached);
}

uint16_t *attributeWordFor(uint32_t address) {
    CodeCacheBlocks &c = driverState().codeCache;
    return c.attributes ? &c.attributes[indexOf(address)] : nullptr;
}

uint32_t memAttExport(uint32_t code, uint32_t, uintptr_t *inOut) {
    DriverState &s = driverState();
    if (s.executing || !s.connected || s.hostWindow == nullptr) return T51_REFUSED;
    if ((code & 0xFFFF) != 2) {
        checkLink();
        return T51_NOT_HANDLED;
    }
    // Without the host's word there is no address to read and nowhere to put the pointer.
    if (inOut == nullptr) return T51_REFUSED;
    const auto address = static_cast<uint32_t>(*inOut);
    *inOut = reinterpret_cast<uintptr_t>(attributeWordFor(address));
    checkLink();
    return T51_DONE;
}

} // namespace t51
