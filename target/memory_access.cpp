// AG_MemAcc: host memory classes onto monitor spaces, in pieces that fit one frame.
#include "target/memory_access.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "driver/driver_state.h"
#include "driver/host_link.h"
#include "link/monitor_link.h"
#include "target/code_cache.h"

namespace t51 {
namespace {

constexpr uint32_t kTagMask = 0xFF000000u;
constexpr uint32_t kOffsetMask = 0x00FFFFFFu;
constexpr uint32_t kExternalTag = uint32_t{T51_CLASS_EXTERNAL_DATA} << 24;
constexpr uint32_t kDirectTag = uint32_t{T51_CLASS_DIRECT_DATA} << 24;
constexpr uint32_t kIndirectTag = uint32_t{T51_CLASS_INDIRECT_DATA} << 24;
constexpr uint32_t kCodeTag = uint32_t{T51_CLASS_CODE} << 24;
constexpr uint32_t kInternalSpaceSize = 256;
constexpr uint32_t kCodeSpaceSize = 0x10000;

uint8_t classOf(uint32_t address) { return static_cast<uint8_t>(address >> 24); }

// One monitor read or write of the whole count; 0 or the address tagged with its class.
uint32_t readSpace(uint8_t *buffer, uint32_t address, uint32_t count, MonitorSpace space, uint32_t tag) {
    return readMemory(buffer, address, count, space) ? 0 : (address | tag);
}
uint32_t writeSpace(const uint8_t *buffer, uint32_t address, uint32_t count, MonitorSpace space, uint32_t tag) {
    return writeMemory(buffer, address, count, space) ? 0 : (address | tag);
}

// The part of a piece that an internal (direct or indirect) space can take: it stops at
// the end of the 256-byte space, and bits 8 to 23 of the address are cleared.
struct InternalPiece {
    uint32_t address;
    uint32_t count;
};
InternalPiece internalPiece(uint32_t address, uint32_t piece) {
    return {address & 0xFF0000FFu, std::min(piece, kInternalSpaceSize - (address & 0xFF))};
}

bool isServedClass(uint32_t address) {
    switch (classOf(address)) {
    case T51_CLASS_EXTERNAL_DATA:
    case T51_CLASS_DIRECT_DATA:
    case T51_CLASS_INDIRECT_DATA:
    case T51_CLASS_CODE: return true;
    default: return false;
    }
}

// The address a failure of the first piece reports: internal spaces keep only the offset.
uint32_t firstPieceAddress(uint32_t address) {
    const uint8_t tag = classOf(address);
    const bool internal = tag == T51_CLASS_DIRECT_DATA || tag == T51_CLASS_INDIRECT_DATA;
    return internal ? internalPiece(address, kPieceSize).address : address;
}

uint32_t readPiece(uint8_t *buffer, uint32_t address, uint32_t piece) {
    switch (classOf(address)) {
    case T51_CLASS_EXTERNAL_DATA: return readExternalData(buffer, address, piece);
    case T51_CLASS_DIRECT_DATA: {
        const InternalPiece p = internalPiece(address, piece);
        return readDirectData(buffer, p.address, p.count);
    }
    case T51_CLASS_INDIRECT_DATA: {
        const InternalPiece p = internalPiece(address, piece);
        return readIndirectData(buffer, p.address, p.count);
    }
    case T51_CLASS_CODE: return readCode(buffer, address, piece);
    default: return 0; // a class the driver does not serve: nothing is sent
    }
}

uint32_t writePiece(const uint8_t *buffer, uint32_t address, uint32_t piece) {
    switch (classOf(address)) {
    case T51_CLASS_EXTERNAL_DATA: return writeExternalData(buffer, address, piece);
    case T51_CLASS_DIRECT_DATA: {
        const InternalPiece p = internalPiece(address, piece);
        // These spaces hold the working registers and the SFRs the register record copies,
        // so the record is stale from here on, whether or not the write goes through.
        driverState().registersValid = 0;
        return writeDirectData(buffer, p.address, p.count);
    }
    case T51_CLASS_INDIRECT_DATA: {
        const InternalPiece p = internalPiece(address, piece);
        driverState().registersValid = 0;
        return writeIndirectData(buffer, p.address, p.count);
    }
    case T51_CLASS_CODE: return writeCode(buffer, address, piece);
    default: return 0;
    }
}

// Cuts a transfer into pieces of at most 128 bytes and hands them to `piece` in order,
// which returns 0 or the host address of a piece that failed. The first piece that fails
// ends the transfer: later pieces are not sent (they would only cost time-outs on a link
// that has just failed), and its address is the one reported.
template <typename PieceFn> uint32_t forEachPiece(uint32_t address, uint32_t length, PieceFn piece) {
    // The class stays the one the request named: the offset steps on within bits 0 to 23
    // and never carries into the tag, where it would turn into a class nobody serves.
    const uint32_t tag = address & kTagMask;
    uint32_t offset = address & kOffsetMask;
    for (uint32_t done = 0; done < length;) {
        const uint32_t size = std::min(length - done, kPieceSize);
        if (const uint32_t failed = piece(done, tag | offset, size); failed != 0) return failed;
        // Step by the whole piece even where an internal space cut it short: the bytes past
        // offset 0xFF are skipped, and the next piece starts again at the bottom of the space.
        done += size;
        offset = (offset + size) & kOffsetMask;
    }
    return 0;
}

} // namespace

uint32_t readTargetMemory(uint8_t *buffer, uint32_t address, uint32_t length) {
    // Stepping a null buffer on by pieces would hand the link addresses near null.
    if (buffer == nullptr && length != 0) return firstPieceAddress(address);
    return forEachPiece(address, length, [buffer](uint32_t done, uint32_t at, uint32_t size) {
        return readPiece(buffer + done, at, size);
    });
}

uint32_t writeTargetMemory(const uint8_t *buffer, uint32_t address, uint32_t length) {
    if (buffer == nullptr && length != 0) return firstPieceAddress(address);
    return forEachPiece(address, length, [buffer](uint32_t done, uint32_t at, uint32_t size) {
        return writePiece(buffer + done, at, size);
    });
}

uint32_t readExternalData(uint8_t *buffer, uint32_t address, uint32_t count) {
    return readSpace(buffer, address, count, MonitorSpace::ExternalRam, kExternalTag);
}
uint32_t writeExternalData(const uint8_t *buffer, uint32_t address, uint32_t count) {
    return writeSpace(buffer, address, count, MonitorSpace::ExternalRam, kExternalTag);
}
uint32_t readDirectData(uint8_t *buffer, uint32_t address, uint32_t count) {
    return readSpace(buffer, address, count, MonitorSpace::DirectRam, kDirectTag);
}
uint32_t writeDirectData(const uint8_t *buffer, uint32_t address, uint32_t count) {
    return writeSpace(buffer, address, count, MonitorSpace::DirectRam, kDirectTag);
}
uint32_t readIndirectData(uint8_t *buffer, uint32_t address, uint32_t count) {
    return readSpace(buffer, address, count, MonitorSpace::IndirectRam, kIndirectTag);
}
uint32_t writeIndirectData(const uint8_t *buffer, uint32_t address, uint32_t count) {
    return writeSpace(buffer, address, count, MonitorSpace::IndirectRam, kIndirectTag);
}

uint32_t readCode(uint8_t *buffer, uint32_t address, uint32_t count) {
    if (lookupCodeBytes(buffer, address, count)) return 0;
    // On a miss fetch at least 64 bytes from the requested address, so that the bytes a
    // disassembly reads next are already cached. The read-ahead stops at the top of the
    // code space: a monitor that checks ranges refuses a read running past 0xFFFF, and
    // bytes wrapped round to 0x0000 are not the ones a scrolling window asks for next.
    const uint32_t toTop = kCodeSpaceSize - (address & 0xFFFF);
    const uint32_t fetch = std::max(count, std::min(kMinCodeFetch, toTop));
    std::array<uint8_t, kPieceSize> fetched{};
    if (fetch > fetched.size() || !readMemory(fetched.data(), address, fetch, MonitorSpace::Code))
        return address | kCodeTag;
    storeCodeBytes(fetched.data(), address, fetch);
    std::memcpy(buffer, fetched.data(), count);
    return 0;
}

uint32_t writeCode(const uint8_t *buffer, uint32_t address, uint32_t count) {
    if (!writeMemory(buffer, address, count, MonitorSpace::Code)) return address | kCodeTag;
    storeCodeBytes(buffer, address, count); // write-through: later reads need no exchange
    return 0;
}

uint32_t memAccExport(uint32_t code, uint8_t *buffer, T51AccessAddress *access, uint32_t length) {
    const DriverState &s = driverState();
    if (s.executing || !s.connected || s.hostWindow == nullptr) return T51_REFUSED;

    const uint32_t request = code & 0xFFFF;
    const bool write = request == T51_MEM_WRITE || request == T51_MEM_WRITE_CODE;
    if (!write && request != T51_MEM_READ && request != T51_MEM_READ_CODE) {
        checkLink();
        return T51_NOT_HANDLED;
    }
    // Without the host's record there is no address to start from and nowhere to report.
    if (access == nullptr) return T51_REFUSED;
    const bool forcedCode = request == T51_MEM_READ_CODE || request == T51_MEM_WRITE_CODE;
    const uint32_t address = forcedCode ? (access->address | kCodeTag) : access->address;

    uint32_t outcome = 0;
    bool failed = false;
    if (length != 0 && (buffer == nullptr || !isServedClass(address))) {
        // No bytes to send or nowhere to put them, or memory no monitor space holds: the
        // transfer fails at its first piece and nothing goes on the wire.
        outcome = firstPieceAddress(address);
        failed = true;
    } else {
        outcome = write ? writeTargetMemory(buffer, address, length) : readTargetMemory(buffer, address, length);
        failed = outcome != 0;
    }
    access->errorAddress = outcome;
    checkLink();
    if (!failed) return T51_DONE;
    return write ? T51_WRITE_FAILED : T51_READ_FAILED;
}

} // namespace t51
