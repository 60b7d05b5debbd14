#include "harness/breakpoint_list.h"

namespace t51::host {
namespace {
constexpr uint32_t kNoCodeCache = 0x80000000u;
enum : uint32_t { BpEnable = 8, BpDisable = 9, BpRemove = 10, BpAdd = 11 };
enum : uint32_t { BreakSetMark = 1, BreakClearMarks = 2, BreakChanged = 4 };
} // namespace

BreakpointList::~BreakpointList() = default;

BreakpointList::Numbered *BreakpointList::find(int id) {
    for (Numbered &n : numbered_)
        if (n.id == id) return &n;
    return nullptr;
}

T51BreakpointRecord *BreakpointList::attach(uint32_t address, uint32_t passCount, const std::string &command,
                                            BreakpointOutcome &outcome) {
    T51BreakpointRecord &r =
        chain_.append(address, BreakpointState::Enabled, passCount, command.empty() ? nullptr : command.c_str());
    uint32_t at = address;
    const uint32_t answer = driver_.bpInfo(BpAdd, &at);
    if (answer == kNoCodeCache) {
        chain_.release(r);
        outcome = BreakpointOutcome::DriverInactive;
        return nullptr;
    }
    // The driver refuses an eleventh breakpoint by clearing its enable bit and taking
    // the record out of our list.
    if (!(r.flags & T51_BP_ENABLED) || !chain_.linked(r)) {
        chain_.release(r);
        outcome = BreakpointOutcome::Refused;
        return nullptr;
    }
    driver_.breakFunc(BreakSetMark, 0, &at, &r);
    outcome = BreakpointOutcome::Done;
    return &r;
}

BreakpointOutcome BreakpointList::add(uint32_t address, uint32_t passCount, const std::string &command, int &id) {
    if (idAt(address) != 0) return BreakpointOutcome::Duplicate;
    BreakpointOutcome outcome = BreakpointOutcome::Done;
    T51BreakpointRecord *r = attach(address, passCount, command, outcome);
    if (r == nullptr) return outcome;
    id = nextId_++;
    numbered_.push_back({id, r});
    return BreakpointOutcome::Done;
}

bool BreakpointList::setTemporary(const std::vector<uint32_t> &addresses) {
    for (uint32_t address : addresses) {
        if (enabledAt(address) != 0) continue;
        BreakpointOutcome outcome = BreakpointOutcome::Done;
        T51BreakpointRecord *r = idAt(address) == 0 ? attach(address, 1, {}, outcome) : nullptr;
        if (r == nullptr) {
            clearTemporary();
            return false;
        }
        temporary_.push_back(r);
    }
    return true;
}

void BreakpointList::clearTemporary() {
    for (T51BreakpointRecord *r : temporary_) {
        uint32_t at = r->address;
        driver_.bpInfo(BpRemove, &at);
        driver_.breakFunc(BreakClearMarks, 0, &at, r);
        chain_.release(*r);
    }
    temporary_.clear();
}

BreakpointOutcome BreakpointList::setEnabled(int id, BreakpointState state) {
    Numbered *n = find(id);
    if (n == nullptr) return BreakpointOutcome::NoSuchBreakpoint;
    T51BreakpointRecord &r = *n->record;
    const bool enable = state == BreakpointState::Enabled;
    r.flags = enable ? (r.flags | T51_BP_ENABLED) : (r.flags & ~static_cast<uint32_t>(T51_BP_ENABLED));
    uint32_t at = r.address;
    driver_.bpInfo(enable ? BpEnable : BpDisable, &at);
    driver_.breakFunc(BreakChanged, 0, &at, &r);
    return BreakpointOutcome::Done;
}

BreakpointOutcome BreakpointList::enable(int id) { return setEnabled(id, BreakpointState::Enabled); }
BreakpointOutcome BreakpointList::disable(int id) { return setEnabled(id, BreakpointState::Disabled); }

BreakpointOutcome BreakpointList::remove(int id) {
    Numbered *n = find(id);
    if (n == nullptr) return BreakpointOutcome::NoSuchBreakpoint;
    T51BreakpointRecord &r = *n->record;
    uint32_t at = r.address;
    driver_.bpInfo(BpRemove, &at);
    driver_.breakFunc(BreakClearMarks, 0, &at, &r);
    chain_.release(r);
    numbered_.erase(numbered_.begin() + (n - numbered_.data()));
    return BreakpointOutcome::Done;
}

void BreakpointList::remark() {
    for (const Numbered &n : numbered_) {
        uint32_t at = n.record->address;
        driver_.breakFunc(BreakSetMark, 0, &at, n.record);
    }
}

int BreakpointList::idAt(uint32_t address) const {
    for (const Numbered &n : numbered_)
        if (n.record->address == address) return n.id;
    return 0;
}

int BreakpointList::enabledAt(uint32_t address) const {
    for (const Numbered &n : numbered_)
        if (n.record->address == address && (n.record->flags & T51_BP_ENABLED)) return n.id;
    return 0;
}

std::vector<Breakpoint> BreakpointList::list() const {
    std::vector<Breakpoint> out;
    for (const Numbered &n : numbered_) {
        const T51BreakpointRecord &r = *n.record;
        out.push_back({n.id, r.address, (r.flags & T51_BP_ENABLED) != 0, r.passCount, r.command ? r.command : ""});
    }
    return out;
}

} // namespace t51::host
