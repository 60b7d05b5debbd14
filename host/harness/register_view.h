// What the host keeps of the driver's register view (HostService 3): the groups, the
// items, the getter and the setter. Reading works as a register window redraws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tether51/host.h"

namespace t51::host {

struct RegisterValue {
    std::string group;
    std::string name; // trimmed: "PC" for the item the driver calls "PC  $"
    std::string text;
    bool changed = false;
    bool isPc = false;
};

// NotTaken: the setter answered 0 (the target runs, the driver is not connected, or the
// target did not acknowledge the write).
enum class RegisterSetOutcome { Done, NoView, NoSuchRegister, NotTaken };

class RegisterView {
public:
    // Request 3: copies the registration record, which lives only for that call.
    void announce(const T51RegisterView *view);
    bool available() const { return items_ != nullptr && getter_ != nullptr; }

    // Asks for a refresh (which also hands the PC to the host's variable), then for each
    // present item's text and change mark. current() then says whether the refresh worked.
    std::vector<RegisterValue> read();
    // Only the refresh: the PC reaches the host's variable, and the change marks stay
    // those of the last read, as a register window that was not redrawn keeps them. False
    // when the driver could not read the registers.
    bool refresh();
    // Whether the last refresh read the registers (the driver answers a failed one with 2).
    bool current() const { return current_; }

    // Finds the item by name (case does not matter) and hands the value to the setter:
    // two bytes, low first, for DPTR and PC, one byte otherwise.
    RegisterSetOutcome set(const std::string &name, uint32_t value);

    // The item numbers the driver gives DPTR and PC, which take 16-bit values.
    static bool isWide(uint16_t number) { return number == T51_ITEM_DPTR || number == T51_ITEM_PC; }
    // The largest value the named item takes, or -1 when no item has that name.
    long maximum(const std::string &name) const;

private:
    T51RegisterItem *find(const std::string &name) const;

    std::vector<std::string> groupNames_;
    T51RegisterItem *items_ = nullptr;
    uint32_t itemCount_ = 0;
    T51RegisterGetter getter_ = nullptr;
    T51RegisterSetter setter_ = nullptr;
    bool current_ = true;
};

std::string registerItemName(const T51RegisterItem &item);

} // namespace t51::host
