// The host's breakpoint list as the driver reads it: records in the host's memory, linked
// forward through `next` and back through `backLink`, the first record's backLink being
// the head variable handed over with AG_Init 0x030E. The driver walks the records in place
// and unlinks one it refuses, so what is linked is what the driver left.
//
// Only the list: telling the driver is up to its owner (BreakpointList for the harness;
// tests hand records to the driver their own way). Header-only, so that tests of the
// driver core build their lists without linking the rest of the harness.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "tether51/host.h"

namespace t51::host {

enum class BreakpointState { Enabled, Disabled };

struct BreakpointChain {
    // A record and the command text it points at.
    struct Record : T51BreakpointRecord {
        std::string commandText;
        bool released = false; // its room goes to the next append
    };

    // Every record appended, in that order; a deque keeps their addresses while it grows.
    // A record stays here when it is unlinked.
    std::deque<Record> records;
    // The head variable.
    T51BreakpointRecord *head = nullptr;

    BreakpointChain() = default;
    BreakpointChain(const BreakpointChain &) = delete;
    BreakpointChain &operator=(const BreakpointChain &) = delete;
    // The records stay where they are; only the first one's backLink moves with the head.
    // Whoever was handed the old head variable must be handed the new one.
    BreakpointChain(BreakpointChain &&other) { take(other); }
    BreakpointChain &operator=(BreakpointChain &&other) {
        if (this != &other) take(other);
        return *this;
    }

    // Links a new record at the end.
    T51BreakpointRecord &append(uint32_t address, BreakpointState state = BreakpointState::Enabled,
                                uint32_t passCount = 1, const char *command = nullptr) {
        Record &r = freshRecord();
        r.commandText = command ? command : "";
        r.flags = state == BreakpointState::Enabled ? T51_BP_ENABLED : 0;
        r.address = address;
        r.passCount = passCount;
        r.command = command ? r.commandText.c_str() : nullptr;
        T51BreakpointRecord **link = &head;
        while (*link) link = &(*link)->next;
        *link = &r;
        r.backLink = link;
        return r;
    }

    bool linked(const T51BreakpointRecord &record) const {
        for (const T51BreakpointRecord *r = head; r; r = r->next)
            if (r == &record) return true;
        return false;
    }

    // Takes a record out, as a host does when its breakpoint is deleted. One the driver has
    // taken out already is left as it is.
    void unlink(T51BreakpointRecord &record) {
        if (!linked(record)) return;
        *record.backLink = record.next;
        if (record.next) record.next->backLink = record.backLink;
        record.next = nullptr;
        record.backLink = nullptr;
    }

    // Unlinks a record of this list for good: the next append may reuse its room.
    void release(T51BreakpointRecord &record) {
        unlink(record);
        static_cast<Record &>(record).released = true;
    }

    // The addresses of the linked records, in list order.
    std::vector<uint32_t> addresses() const {
        std::vector<uint32_t> out;
        for (const T51BreakpointRecord *r = head; r; r = r->next) out.push_back(r->address);
        return out;
    }

private:
    Record &freshRecord() {
        for (Record &r : records)
            if (r.released) return r = Record{};
        return records.emplace_back();
    }

    void take(BreakpointChain &other) {
        records = std::move(other.records);
        head = std::exchange(other.head, nullptr);
        other.records.clear();
        if (head) head->backLink = &head;
    }
};

} // namespace t51::host
