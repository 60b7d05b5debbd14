// AG_MemAcc: host memory classes onto monitor spaces, in pieces that fit one frame.
#include "target_access/memory_access.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "state/driver_state.h"
#include "target_access/code_cache.h"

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

Transfer outcome(LinkResult why, uint32_t address, uint32_t tag) {
    return why ? Transfer::done() : Transfer{address | tag, why};
}

// One monitor read or write of the whole count; a failure names the address tagged with its class.
Transfer readSpace(DriverState &s, uint8_t *buffer, uint32_t address, uint32_t count, MonitorSpace space,
                   uint32_t tag) {
    return outcome(s.link.readMemory(buffer, address, count, space), address, tag);
}
Transfer writeSpace(DriverState &s, const uint8_t *buffer, uint32_t address, uint32_t count, MonitorSpace space,
                    uint32_t tag) {
    return outcome(s.link.writeMemory(buffer, address, count, space), address, tag);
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

Transfer readPiece(DriverState &s, uint8_t *buffer, uint32_t address, uint32_t piece) {
    switch (classOf(address)) {
    case T51_CLASS_EXTERNAL_DATA: return readExternalData(s, buffer, address, piece);
    case T51_CLASS_DIRECT_DATA: {
        const InternalPiece p = internalPiece(address, piece);
        return readDirectData(s, buffer, p.address, p.count);
    }
    case T51_CLASS_INDIRECT_DATA: {
        const InternalPiece p = internalPiece(address, piece);
        return readIndirectData(s, buffer, p.address, p.count);
    }
    default: return readCode(s, buffer, address, piece); // the only class left once served
    }
}

Transfer writePiece(DriverState &s, const uint8_t *buffer, uint32_t address, uint32_t piece) {
    switch (classOf(address)) {
    case T51_CLASS_EXTERNAL_DATA: return writeExternalData(s, buffer, address, piece);
    case T51_CLASS_DIRECT_DATA: {
        const InternalPiece p = internalPiece(address, piece);
        // These spaces hold the working registers and the SFRs the register record copies,
        // so the record is stale from here on, whether or not the write goes through.
        s.registersValid = 0;
        return writeDirectData(s, buffer, p.address, p.count);
    }
    case T51_CLASS_INDIRECT_DATA: {
        const InternalPiece p = internalPiece(address, piece);
        s.registersValid = 0;
        return writeIndirectData(s, buffer, p.address, p.count);
    }
    default: return writeCode(s, buffer, address, piece);
    }
}

// A transfer that cannot be made fails at its first piece, and nothing goes on the wire.
Transfer refusedAt(uint32_t address) { return {firstPieceAddress(address), LinkResult::failed(LinkError::BadRequest)}; }

// Cuts a transfer into pieces of at most 128 bytes and hands them to `piece` in order. The first piece that fails
// ends the transfer: later pieces are not sent (they would only cost time-outs on a link
// that has just failed), and its address is the one reported.
template <typename PieceFn> Transfer forEachPiece(uint32_t address, uint32_t length, PieceFn piece) {
    // The class stays the one the request named: the offset steps on within bits 0 to 23
    // and never carries into the tag, where it would turn into a class nobody serves.
    const uint32_t tag = address & kTagMask;
    uint32_t offset = address & kOffsetMask;
    for (uint32_t done = 0; done < length;) {
        const uint32_t size = std::min(length - done, kPieceSize);
        if (const Transfer t = piece(done, tag | offset, size); !t) return t;
        // Step by the whole piece even where an internal space cut it short: the bytes past
        // offset 0xFF are skipped, and the next piece starts again at the bottom of the space.
        done += size;
        offset = (offset + size) & kOffsetMask;
    }
    return Transfer::done();
}

} // namespace

Transfer readTargetMemory(DriverState &s, uint8_t *buffer, uint32_t address, uint32_t length) {
    // Memory no monitor space holds is read as nothing: a host that polls such a class is
    // answered as done, with nothing sent and its buffer as it was.
    if (!isServedClass(address)) return Transfer::done();
    // Stepping a null buffer on by pieces would hand the link addresses near null.
    if (length != 0 && buffer == nullptr) return refusedAt(address);
    return forEachPiece(address, length, [&s, buffer](uint32_t done, uint32_t at, uint32_t size) {
        return readPiece(s, buffer + done, at, size);
    });
}

Transfer writeTargetMemory(DriverState &s, const uint8_t *buffer, uint32_t address, uint32_t length) {
    // A write to memory no monitor space holds writes nothing and is not reported as done;
    // without its bytes nothing is sent either.
    if (length != 0 && (buffer == nullptr || !isServedClass(address))) return refusedAt(address);
    return forEachPiece(address, length, [&s, buffer](uint32_t done, uint32_t at, uint32_t size) {
        return writePiece(s, buffer + done, at, size);
    });
}

Transfer readExternalData(DriverState &s, uint8_t *buffer, uint32_t address, uint32_t count) {
    return readSpace(s, buffer, address, count, MonitorSpace::ExternalRam, kExternalTag);
}
Transfer writeExternalData(DriverState &s, const uint8_t *buffer, uint32_t address, uint32_t count) {
    return writeSpace(s, buffer, address, count, MonitorSpace::ExternalRam, kExternalTag);
}
Transfer readDirectData(DriverState &s, uint8_t *buffer, uint32_t address, uint32_t count) {
    return readSpace(s, buffer, address, count, MonitorSpace::DirectRam, kDirectTag);
}
Transfer writeDirectData(DriverState &s, const uint8_t *buffer, uint32_t address, uint32_t count) {
    return writeSpace(s, buffer, address, count, MonitorSpace::DirectRam, kDirectTag);
}
Transfer readIndirectData(DriverState &s, uint8_t *buffer, uint32_t address, uint32_t count) {
    return readSpace(s, buffer, address, count, MonitorSpace::IndirectRam, kIndirectTag);
}
Transfer writeIndirectData(DriverState &s, const uint8_t *buffer, uint32_t address, uint32_t count) {
    return writeSpace(s, buffer, address, count, MonitorSpace::IndirectRam, kIndirectTag);
}

Transfer readCode(DriverState &s, uint8_t *buffer, uint32_t address, uint32_t count) {
    if (lookupCodeBytes(s, buffer, address, count)) return Transfer::done();
    // On a miss fetch at least 64 bytes from the requested address, so that the bytes a
    // disassembly reads next are already cached. The read-ahead stops at the top of the
    // code space: a monitor that checks ranges refuses a read running past 0xFFFF, and
    // bytes wrapped round to 0x0000 are not the ones a scrolling window asks for next.
    const uint32_t toTop = kCodeSpaceSize - (address & 0xFFFF);
    const uint32_t fetch = std::max(count, std::min(kMinCodeFetch, toTop));
    std::array<uint8_t, kPieceSize> fetched{};
    if (fetch > fetched.size()) return {address | kCodeTag, LinkResult::failed(LinkError::BadRequest)};
    if (const LinkResult why = s.link.readMemory(fetched.data(), address, fetch, MonitorSpace::Code); !why)
        return {address | kCodeTag, why};
    storeCodeBytes(s, fetched.data(), address, fetch);
    std::memcpy(buffer, fetched.data(), count);
    return Transfer::done();
}

Transfer writeCode(DriverState &s, const uint8_t *buffer, uint32_t address, uint32_t count) {
    if (const LinkResult why = s.link.writeMemory(buffer, address, count, MonitorSpace::Code); !why)
        return {address | kCodeTag, why};
    storeCodeBytes(s, buffer, address, count); // write-through: later reads need no exchange
    return Transfer::done();
}

} // namespace t51
