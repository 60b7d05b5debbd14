#include "harness/breakpoint_list.h"

#include <algorithm>

namespace t51::host {
namespace {
constexpr uint32_t kNoCodeCache = 0x80000000u;
enum : uint32_t { BpEnable = 8, BpDisable = 9, BpRemove = 10, BpAdd = 11 };
enum : uint32_t { BreakSetMark = 1, BreakClearMarks = 2, BreakChanged = 4 };
} // namespace

BreakpointList::~BreakpointList() = default;

BreakpointList::Node *BreakpointList::find(int id) const {
    for (const auto &node : nodes_)
        if (node->id == id) return node.get();
    return nullptr;
}

bool BreakpointList::linked(const Node *node) const {
    for (const T51BreakpointRecord *r = head_; r != nullptr; r = r->next)
        if (r == &node->record) return true;
    return false;
}

void BreakpointList::unlink(Node *node) {
    T51BreakpointRecord &r = node->record;
    if (linked(node)) {
        if (r.backLink) *r.backLink = r.next;
        if (r.next) r.next->backLink = r.backLink;
    }
    nodes_.erase(std::find_if(nodes_.begin(), nodes_.end(), [node](const auto &n) { return n.get() == node; }));
}

BreakpointOutcome BreakpointList::add(uint32_t address, uint32_t passCount, const std::string &command, int &id) {
    if (idAt(address) != 0) return BreakpointOutcome::Duplicate;
    auto owned = std::make_unique<Node>();
    Node *node = owned.get();
    node->command = command;
    T51BreakpointRecord &r = node->record;
    r.flags = T51_BP_ENABLED;
    r.address = address;
    r.passCount = passCount;
    r.command = node->command.empty() ? nullptr : node->command.c_str();
    r.next = nullptr;
    if (nodes_.empty()) {
        r.backLink = &head_;
        head_ = &r;
    } else {
        T51BreakpointRecord &last = nodes_.back()->record;
        r.backLink = &last.next;
        last.next = &r;
    }
    nodes_.push_back(std::move(owned));

    uint32_t at = address;
    const uint32_t answer = driver_.bpInfo(BpAdd, &at);
    if (answer == kNoCodeCache) {
        unlink(node);
        return BreakpointOutcome::DriverInactive;
    }
    // The driver refuses an eleventh breakpoint by clearing its enable bit and taking
    // the record out of our list.
    if (!(r.flags & T51_BP_ENABLED) || !linked(node)) {
        unlink(node);
        return BreakpointOutcome::Refused;
    }
    driver_.breakFunc(BreakSetMark, 0, &at, &r);
    id = node->id = nextId_++;
    return BreakpointOutcome::Done;
}

BreakpointOutcome BreakpointList::setEnabled(int id, bool enabled) {
    Node *node = find(id);
    if (node == nullptr) return BreakpointOutcome::NoSuchBreakpoint;
    T51BreakpointRecord &r = node->record;
    r.flags = enabled ? (r.flags | T51_BP_ENABLED) : (r.flags & ~static_cast<uint32_t>(T51_BP_ENABLED));
    uint32_t at = r.address;
    driver_.bpInfo(enabled ? BpEnable : BpDisable, &at);
    driver_.breakFunc(BreakChanged, 0, &at, &r);
    return BreakpointOutcome::Done;
}

BreakpointOutcome BreakpointList::enable(int id) { return setEnabled(id, true); }
BreakpointOutcome BreakpointList::disable(int id) { return setEnabled(id, false); }

BreakpointOutcome BreakpointList::remove(int id) {
    Node *node = find(id);
    if (node == nullptr) return BreakpointOutcome::NoSuchBreakpoint;
    uint32_t at = node->record.address;
    driver_.bpInfo(BpRemove, &at);
    driver_.breakFunc(BreakClearMarks, 0, &at, &node->record);
    unlink(node);
    return BreakpointOutcome::Done;
}

void BreakpointList::remark() {
    for (const auto &node : nodes_) {
        uint32_t at = node->record.address;
        driver_.breakFunc(BreakSetMark, 0, &at, &node->record);
    }
}

int BreakpointList::idAt(uint32_t address) const {
    for (const auto &node : nodes_)
        if (node->record.address == address) return node->id;
    return 0;
}

int BreakpointList::enabledAt(uint32_t address) const {
    for (const auto &node : nodes_)
        if (node->record.address == address && (node->record.flags & T51_BP_ENABLED)) return node->id;
    return 0;
}

std::vector<Breakpoint> BreakpointList::list() const {
    std::vector<Breakpoint> out;
    for (const auto &node : nodes_) {
        const T51BreakpointRecord &r = node->record;
        out.push_back({node->id, r.address, (r.flags & T51_BP_ENABLED) != 0, r.passCount, node->command});
    }
    return out;
}

} // namespace t51::host
