// The host's breakpoints: the list the driver walks (BreakpointChain), numbered for the
// user, and every change told to the driver as a host debugger tells it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "harness/breakpoint_chain.h"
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
    T51BreakpointRecord **head() { return &chain_.head; }

    // Appends a record, tells the driver (AG_BpInfo 11, then AG_BreakFunc 1) and notices
    // a refusal. `id` receives the new breakpoint's number.
    BreakpointOutcome add(uint32_t address, uint32_t passCount, const std::string &command, int &id);
    BreakpointOutcome enable(int id);
    BreakpointOutcome disable(int id);
    BreakpointOutcome remove(int id);
    // Puts every record's mark back (AG_BreakFunc 1) after a start reset the driver's
    // attribute words.
    void remark();

    // Breakpoints a line step sets for one run (each stops at its first hit) and takes away
    // after it: not numbered, not listed. An address that an enabled breakpoint holds needs
    // none. False, with none left set, when the driver refuses one (it keeps at most ten)
    // or a disabled breakpoint holds the address.
    bool setTemporary(const std::vector<uint32_t> &addresses);
    void clearTemporary();

    // Looks a breakpoint up by its address; 0 when none holds it.
    int idAt(uint32_t address) const;
    std::vector<Breakpoint> list() const;
    // The enabled breakpoint at this address, or 0.
    int enabledAt(uint32_t address) const;

private:
    struct Numbered {
        int id = 0;
        T51BreakpointRecord *record = nullptr;
    };

    Numbered *find(int id);
    // Appends a record and tells the driver; null (the record gone) when it refused it.
    T51BreakpointRecord *attach(uint32_t address, uint32_t passCount, const std::string &command,
                                BreakpointOutcome &outcome);
    BreakpointOutcome setEnabled(int id, BreakpointState state);

    const DriverExports &driver_;
    BreakpointChain chain_;
    std::vector<Numbered> numbered_; // list order
    std::vector<T51BreakpointRecord *> temporary_;
    int nextId_ = 1;
};

} // namespace t51::host
