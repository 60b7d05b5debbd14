// The host's breakpoint list: records laid out as the driver reads them, linked forward
// through `next` and back through `backLink` (the first record's backLink designates the
// head variable). The driver walks it in place and may unlink a record it refuses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "harness/driver_library.h"
#include "tether51/host.h"

namespace t51::host {

struct Breakpoint {
    int id = 0;
    uint32_t address = 0; // host address, code class
    bool enabled = false;
    uint32_t passCount = 0; // as the driver leaves it
    std::string command;
};

enum class BreakpointOutcome {
    Done,
    NoSuchBreakpoint,
    Duplicate,      // a breakpoint holds that address already
    Refused,        // the driver took it out of the list: it keeps at most ten
    DriverInactive, // the driver answered that it has no code cache (not started)
};

class BreakpointList {
public:
    explicit BreakpointList(const DriverExports &driver) : driver_(driver) {}
    ~BreakpointList();
    BreakpointList(const BreakpointList &) = delete;
    BreakpointList &operator=(const BreakpointList &) = delete;

    // The head variable handed over with AG_Init 0x030E.
    T51BreakpointRecord **head() { return &head_; }

    // Appends a record, tells the driver (AG_BpInfo 11, then AG_BreakFunc 1) and notices
    // a refusal. `id` receives the new breakpoint's number.
    BreakpointOutcome add(uint32_t address, uint32_t passCount, const std::string &command, int &id);
    BreakpointOutcome enable(int id);
    BreakpointOutcome disable(int id);
    BreakpointOutcome remove(int id);
    // Puts every record's mark back (AG_BreakFunc 1) after a start reset the driver's
    // attribute words.
    void remark();

    // Looks a breakpoint up by its address; 0 when none holds it.
    int idAt(uint32_t address) const;
    std::vector<Breakpoint> list() const;
    // The enabled breakpoint at this address, or 0.
    int enabledAt(uint32_t address) const;

private:
    struct Node {
        T51BreakpointRecord record{}; // first, so the driver's pointer is the node's
        int id = 0;
        std::string command;
    };

    Node *find(int id) const;
    bool linked(const Node *node) const;
    void unlink(Node *node);
    BreakpointOutcome setEnabled(int id, bool enabled);

    const DriverExports &driver_;
    T51BreakpointRecord *head_ = nullptr;
    std::vector<std::unique_ptr<Node>> nodes_; // list order
    int nextId_ = 1;
};

} // namespace t51::host
