#include "target_access/code_cache.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "state/driver_state.h"

namespace t51 {
namespace {

constexpr uint32_t kEntries = CodeCacheBlocks::kEntries;

uint32_t indexOf(uint32_t address) { return address & 0xFFFF; }

} // namespace

void resetCodeCache(DriverState &s) {
    CodeCacheBlocks &c = s.codeCache;
    std::lock_guard lock(c.lock);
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

void storeCodeBytes(DriverState &s, const uint8_t *source, uint32_t address, uint32_t count) {
    CodeCacheBlocks &c = s.codeCache;
    std::lock_guard lock(c.lock);
    if (source == nullptr || count == 0 || c.image == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = indexOf(address + i);
        c.image[at] = source[i];
        c.attributes[at] |= kAttrCached;
    }
}

bool lookupCodeBytes(DriverState &s, uint8_t *destination, uint32_t address, uint32_t count) {
    CodeCacheBlocks &c = s.codeCache;
    std::lock_guard lock(c.lock);
    if (destination == nullptr || c.image == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = indexOf(address + i);
        if ((c.attributes[at] & kAttrCached) == 0) return false;
        destination[i] = c.image[at];
    }
    return true;
}

void forgetCodeBytes(DriverState &s, uint32_t address, uint32_t count) {
    CodeCacheBlocks &c = s.codeCache;
    std::lock_guard lock(c.lock);
    if (c.attributes == nullptr) return;
    for (uint32_t i = 0; i < std::min(count, kCodeSpaceBytes); ++i)
        c.attributes[indexOf(address + i)] &= static_cast<uint16_t>(~kAttrCached);
}

uint16_t *attributeWordFor(DriverState &s, uint32_t address) {
    CodeCacheBlocks &c = s.codeCache;
    return c.attributes ? &c.attributes[indexOf(address)] : nullptr;
}

} // namespace t51
