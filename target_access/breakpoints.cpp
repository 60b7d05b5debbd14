// The host's breakpoints: marks in the attribute words, the monitor's slots, and the
// decision at a stop from pass count and command. The list belongs to the host; the
// driver reads and writes its records in place and never allocates or frees them.
#include "target_access/breakpoints.h"

#include "state/driver_state.h"
#include "state/host_link.h"
#include "target_access/code_cache.h"

namespace t51 {
namespace {

constexpr uint32_t kNoCache = 0x80000000u;
constexpr uint32_t kQueryBits = kAttrBreakEnabled | kAttrBreakQuery | kAttrBreakDisabled; // 0x58

enum class BpInfoCode : uint32_t {
    Query = 1,
    DisableAll = 5,
    RemoveAll = 6,
    Query7 = 7,
    Enable = 8,
    Disable = 9,
    Remove = 10,
    Add = 11,
};

enum class BreakFuncCode : uint32_t { Set = 1, Clear = 2, Update = 4, NoAddress = 5 };

T51BreakpointRecord *firstRecord(const DriverState &s) {
    T51BreakpointRecord **head = s.hostBreakpointList;
    return head ? *head : nullptr;
}

bool isEnabled(const T51BreakpointRecord &record) { return (record.flags & T51_BP_ENABLED) != 0; }

void setEnabledMark(uint16_t &word) { word = static_cast<uint16_t>((word & ~kAttrBreakDisabled) | kAttrBreakEnabled); }
void setDisabledMark(uint16_t &word) { word = static_cast<uint16_t>((word & ~kAttrBreakEnabled) | kAttrBreakDisabled); }
void clearMarks(uint16_t &word) { word = static_cast<uint16_t>(word & ~(kAttrBreakEnabled | kAttrBreakDisabled)); }

T51BreakpointRecord *firstEnabledAt(const DriverState &s, uint32_t address) {
    for (T51BreakpointRecord *r = firstRecord(s); r; r = r->next)
        if (isEnabled(*r) && r->address == address) return r;
    return nullptr;
}

// Takes the record out of the host's list: its predecessor's link skips it and its
// successor's backLink designates that link. The record keeps its own links.
void unlink(T51BreakpointRecord &record) {
    if (record.backLink) *record.backLink = record.next;
    if (record.next) record.next->backLink = record.backLink;
}

// A breakpoint past the monitor's slots (T51_MONITOR_BREAKPOINTS): the host's record is
// disabled and taken out of its list. The host sees the refusal in the list itself.
void refuseBreakpoint(const DriverState &s, uint32_t address, uint16_t &word) {
    clearMarks(word);
    for (T51BreakpointRecord *r = firstRecord(s); r; r = r->next) {
        if (r->address != address) continue;
        r->flags &= ~static_cast<uint32_t>(T51_BP_ENABLED);
        unlink(*r);
        return;
    }
}

uint32_t disableAll(DriverState &s) {
    uint32_t enabled = 0;
    for (T51BreakpointRecord *r = firstRecord(s); r; r = r->next) {
        if (!isEnabled(*r)) continue;
        ++enabled;
        if (uint16_t *word = attributeWordFor(s, r->address); word && (*word & kAttrBreakEnabled)) setDisabledMark(*word);
    }
    return enabled;
}

uint32_t removeAll(DriverState &s) {
    uint32_t count = 0;
    for (T51BreakpointRecord *r = firstRecord(s); r; r = r->next) {
        ++count;
        if (uint16_t *word = attributeWordFor(s, r->address)) clearMarks(*word);
    }
    s.activeBreakpoints = 0;
    return count;
}

} // namespace

BreakpointAnswer<uint32_t> answerBreakpointInfo(DriverState &s, uint32_t code, const uint32_t *addressPointer) {
    const auto request = static_cast<BpInfoCode>(code & 0xFFFF);
    uint32_t result = 0;
    if (request == BpInfoCode::DisableAll) {
        result = disableAll(s);
    } else if (request == BpInfoCode::RemoveAll) {
        result = removeAll(s);
    } else {
        // Without the address there is no attribute word to be had, as without a cache.
        if (addressPointer == nullptr) return {kNoCache, true};
        const uint32_t address = *addressPointer;
        uint16_t *word = attributeWordFor(s, address);
        if (word == nullptr) return {kNoCache, true};
        switch (request) {
        case BpInfoCode::Query:
        case BpInfoCode::Query7: result = *word & kQueryBits; break;
        case BpInfoCode::Enable:
            if (*word & kAttrBreakDisabled) setEnabledMark(*word);
            break;
        case BpInfoCode::Disable:
            if (*word & kAttrBreakEnabled) setDisabledMark(*word);
            break;
        case BpInfoCode::Remove:
            clearMarks(*word);
            --s.activeBreakpoints; // the host removes only breakpoints that were accepted
            break;
        case BpInfoCode::Add:
            if (s.activeBreakpoints < kBreakpointSlots) {
                setEnabledMark(*word);
                ++s.activeBreakpoints;
            } else {
                refuseBreakpoint(s, address, *word);
            }
            break;
        default: break; // 2, 3, 4 and unknown codes: nothing
        }
    }
    return {result};
}

BreakpointAnswer<T51BreakpointRecord *> markBreakpoint(DriverState &s, uint32_t code, const uint32_t *addressPointer,
                                                       T51BreakpointRecord *record) {
    const auto request = static_cast<BreakFuncCode>(code & 0xFFFF);
    if (request != BreakFuncCode::NoAddress) {
        if (addressPointer == nullptr) return {nullptr, true};
        // Setting and updating the mark read the record's enabled flag.
        const bool needsRecord = request == BreakFuncCode::Set || request == BreakFuncCode::Update;
        if (needsRecord && record == nullptr) return {nullptr, true};
        uint16_t *word = attributeWordFor(s, *addressPointer);
        if (word == nullptr) return {nullptr, true};
        if (request == BreakFuncCode::Set || request == BreakFuncCode::Update) {
            if (isEnabled(*record))
                setEnabledMark(*word);
            else
                setDisabledMark(*word);
        } else if (request == BreakFuncCode::Clear) {
            clearMarks(*word);
        }
    }
    return {record};
}

LinkResult loadBreakpointSlots(DriverState &s, BreakpointMode mode) {
    // A record's slot is its position in the list, enabled or not; past the last there is none.
    uint32_t position = 0;
    for (T51BreakpointRecord *r = firstRecord(s); r && position < kBreakpointSlots; r = r->next, ++position) {
        if (!isEnabled(*r)) continue;
        if (const LinkResult why = s.link.setBreakpointSlot(r->address, position, mode); !why) return why;
    }
    return LinkResult::ok();
}

bool isEnabledBreakpointAt(DriverState &s, uint32_t address) { return firstEnabledAt(s, address) != nullptr; }

BreakpointHit checkBreakpointHit(DriverState &s, uint32_t address) {
    T51BreakpointRecord *r = firstEnabledAt(s, address);
    if (r == nullptr) return BreakpointHit::NotABreakpoint;
    if (r->passCount == 1) {
        if (r->command == nullptr) return BreakpointHit::Stop;
        // A breakpoint with a command never stops the run: the host runs the command.
        hostServiceRequest(s, T51_SERVICE_COMMAND, reinterpret_cast<uintptr_t>(r->command));
        return BreakpointHit::GoOn;
    }
    --r->passCount; // a count of 0 wraps and moves away from 1: such a breakpoint never fires
    return BreakpointHit::GoOn;
}

} // namespace t51
